// The help-authoring window's "Help Page" tab and link row: the page list, loading or creating a
// page, its link areas (added, realigned, marked on the picture), saving and viewing the page and
// its picture.
#include "ui/windows/screen_shot_form.h"

#include "engine/corva.h"
#include "platform/atomic_file.h"
#include "platform/regex.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "toolkit/button.h"
#include "toolkit/combo_box.h"
#include "toolkit/edit.h"
#include "toolkit/group_box.h"
#include "toolkit/memo.h"
#include "toolkit/page_control.h"
#include "toolkit/paint_box.h"
#include "ui/main/corva_form.h"
#include "ui/windows/help_form.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The placeholders double as "nothing entered". Handlers compare a control's text with them before
// using it as a title or file name, so the strings shown by BuildPageTab and those tested
// elsewhere must stay the same constants.
const char* const TitlePlaceholder = "Enter Title Here...";
const char* const TextPlaceholder = "Enter text here...";
const char* const PagePlaceholder = "Help Page Filename...";
const char* const MapImagePlaceholder = "<map> Image Filename...";
const char* const CrLf = "\r\n";
const char* const LoadCaption = "Unable to Load Help Page";

// The page's expressions. The runtime matches greedily, so each one that relies on the shortest
// match says so with lazy repeats; a control name put into one is quoted, and an area's name is
// taken from just after the quote that opens it, so a name matches only itself.
//   title     "<\s*title\s*>(.+)<\s*/\s*title\s*>"                              (.+?)
//   content   "<\s*div\s+id\s*=\s*"pagecontent"\s*>\s*\n(.+)<\s*/\s*div\s*>"   \s*?\n(.+?)
//   map       "<\s*map\s+.+>(.+)<\s*/\s*map\s*>"                               [^>]+? and (.*?): an empty map is empty
//   own area  "^(\s*<area [^\n]+" name "\.html[^/|>]+/>\s*\n)"                 [^\n]+?' name, \s*?\n
//   map end   "(<map.+)([ |\t]*</map)"                                          (<map.+?)
//   link      "<area [^/|>]+ coords="(n),(n),(n),(n)"[^\n]+'([^\.]+)\.html[^/|>]+/>"   lazy throughout
//   realign   "(<area [^/|>]+ coords=")\s*(n)\s*,...\s*("[^\n]+')([^\.]+)(\.html[^/|>]+/>)"  lazy throughout
//   map block "(<map[^>]+>).+(</map)"                                          .+?
const char* const TitleExpression = R"re(<\s*title\s*>(.+?)<\s*/\s*title\s*>)re";
const char* const ContentExpression = R"re(<\s*div\s+id\s*=\s*"pagecontent"\s*>\s*?\n(.+?)<\s*/\s*div\s*>)re";
const char* const MapExpression = R"re(<\s*map\s+[^>]+?>(.*?)<\s*/\s*map\s*>)re";
// Group 2 takes in the blanks before the closing tag because group 1 is lazy. AddAreaButtonClick
// inserts at the start of group 2, so a new area line goes in ahead of the closing tag's own
// indentation.
const char* const MapEndExpression = R"re((<map.+?)([ |\t]*</map))re";
// Groups 1 to 4 are left, top, right and bottom, and group 5 is the area's name. RebuildLinkList
// reads them by number, so a bracket added here shifts its indexes. Coordinates must be plain
// digits directly between the commas.
const char* const LinkExpression =
    R"re(<area [^/|>]+? coords="([0-9]+),([0-9]+),([0-9]+),([0-9]+)"[^\n]+?'([^\.']+?)\.html[^/|>]+?/>)re";
// Group 1 runs up to the opening quote of coords, 2 to 5 are the numbers, 6 runs from the closing
// quote to the quote before the name, 7 is the name and 8 the rest of the tag. Joining 1, new
// numbers, 6, 7 and 8 gives the same tag with only its coordinates changed.
const char* const RealignExpression =
    R"re((<area [^/|>]+? coords=")\s*([0-9]+)\s*,\s*([0-9]+)\s*,\s*([0-9]+)\s*,\s*([0-9]+)\s*("[^\n]+?')([^\.']+?)(\.html[^/|>]+?/>))re";
// The lazy part needs at least one character between the tags, so a page whose only map is empty
// doesn't match and RealignAreasButtonClick leaves its text alone.
const char* const MapBlockExpression = R"re((<map[^>]+>).+?(</map))re";

// The pages of the shipped help that are never offered for editing.
const char* const FixedPages[] = {"index.html", "menu.html", "Overview.html", "Installation.html", "NoHelp.html"};

bool SameNoCase(const std::string& a, const std::string& b)
{
    // The sizes are compared first because this form of std::equal trusts the second range to be
    // as long as the first. The unsigned char parameters keep negative char values away from
    // tolower, which isn't defined for them.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Strips the folders and the last extension only: "images/Main.v2.html" gives "Main.v2". A dot in
// first place isn't taken as an extension, so ".html" stays ".html" instead of becoming empty.
std::string BaseName(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Drops spaces only, not tabs or other white space. It turns a title into a page name, "Main Menu"
// into "MainMenu".
std::string WithoutBlanks(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

// The text with the whole match of the last search replaced.
std::string ReplaceMatch(const std::string& subject, const TRegex& regex, const std::string& by)
{
    // MatchPositions counts from 1, so 1 is taken off to get a string offset. The search must have
    // succeeded on this very subject, as the position and length are applied to it unchecked. The
    // replacement goes in literally, so signs such as $ or a backslash in a title have no special
    // effect.
    const std::size_t at = static_cast<std::size_t>(regex.MatchPositions[0] - 1);
    return subject.substr(0, at) + by + subject.substr(at + regex.Matches[0].size());
}

bool WriteJpeg(const QImage& image, const std::string& path)
{
    // The picture is encoded in memory first and the file is written only when that worked, so a
    // null image or a failed encoding leaves an existing file as it was.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "JPG"))
        return false;
    return WriteFileAtomic(path, bytes.toStdString(), 0600) == TWriteResult::Written;
}

} // namespace

// ---- Formats ----

std::string TScreenShotForm::AreaLine(const TSelection& r, const std::string& title, const std::string& name, bool withIndent)
{
    // The attribute order matters: LinkExpression and RealignExpression expect coords first and
    // then, on the same line, the single-quoted name ending in .html. A rectangle 10, 20, 110, 45
    // for OkButton gives coords="10,20,110,45" and 'OkButton.html'. The title is put in as it
    // comes, so callers escape it beforehand.
    return std::string(withIndent ? "     " : "") + "<area shape=\"rect\" alt=\"\" href=\"\" coords=\"" +
           std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom) + "\" title=\"" + title + "\" onClick=\"return showPopup(event, '" + name +
           ".html')\"/>" + CrLf;
}

std::string TScreenShotForm::HelpPage(const std::string& title, const std::string& text, const std::string& baseName,
                                      const std::string& areas)
{
    // The title and areas must arrive as finished HTML, while the text goes in unescaped and may
    // therefore hold markup of its own. Line ends are first reduced to a bare \n and then written
    // back as \r\n, so text with either kind, or a mixture, comes out uniform. A lone \r is kept.
    std::string textBlock;
    std::size_t start = 0;
    const std::string plain = [&] {
        std::string t;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                t += text[i];
        return t;
    }();
    // Running while start is at most the size lets the part after a final line break count as a
    // line: "a\n" gives "a" and an empty line, each with its own \r\n. Empty text skips the loop
    // and adds nothing.
    while (start <= plain.size() && !plain.empty()) {
        std::size_t end = plain.find('\n', start);
        if (end == std::string::npos)
            end = plain.size();
        textBlock += plain.substr(start, end - start) + CrLf;
        start = end + 1;
    }
    // The pagecontent tag has to stay the last entry and end its line, because ContentExpression
    // wants a line break straight after it and takes the text from there to the first closing div.
    const std::string lines[] = {
        "<html>",
        " <head>",
        "  <title>" + title + "</title>",
        "  <link rel=\"stylesheet\" type=\"text/css\" href=\"./css/Popup.css\" media=\"screen\">",
        "  <link rel=\"stylesheet\" type=\"text/css\" href=\"./css/help.css\" media=\"screen\">",
        "  <script type=\"text/javascript\" src=\"./js/Popup.js\"></script>",
        " </head>",
        "",
        " <body id=\"idBody\" class=\"pagebody\" onload=\"hidePopup();\">",
        "  <div id=\"popupDiv\">",
        "   <div id=\"closeDiv\">",
        "    <table id=\"popupTitlebar\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\">",
        "     <tr>",
        "      <td valign=\"middle\" nowrap><span id=\"popupTitle\"></span></td>",
        "      <td align=\"right\" nowrap><img id=\"closePopupHoverImage\" src=\"./images/closePopupHover.gif\" "
        "border=\"0\" title=\"Close Window\" onmouseout=\"this.style.display = 'none'; "
        "el('closePopupImage').style.display = 'block';\" onclick=\"hidePopup();\"/><img id=\"closePopupImage\" "
        "src=\"./images/closePopup.gif\" border=\"0\" title=\"Close Window\" style=\"cursor: pointer;\" "
        "onmouseover=\"this.style.display = 'none'; el('closePopupHoverImage').style.display = 'block';\"/></td>",
        "     </tr>",
        "    </table>",
        "   </div>",
        "",
        "   <div id=\"contentDiv\"></div>",
        "",
        "   <iframe id=\"popupFrame\" name=\"popupFrame\" src=\"#\" scrolling=\"no\" marginwidth=\"0\" "
        "marginheight=\"0\" frameborder=\"0\" vspace=\"0\" hspace=\"0\" onload=\"movePopup();\"></iframe>",
        "  </div>",
        "",
        "  <table cellpadding=\"0\" cellspacing=\"0\" border=\"0\" class=\"pageheader\">",
        "   <tr>",
        "    <td class=\"pageheaderleft\">",
        "     <a href=\"./Overview.html\" title=\"return to the Overview page...\" class=\"headerlink\"/>",
        "      <table cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td class=\"pagetitle\">" + title +
            "</td></tr></table>",
        "     </a>",
        "    </td>",
        "    <td class=\"pageheaderright\">&nbsp;</td>",
        "   </tr>",
        "  </table>",
        "",
        "  <div class=\"pagefont pagehints\">",
        "   <img src=\"./images/BulletArrowMauve.gif\" border=\"0\"> Images with <span style=\"color: "
        "#DF8040;\"><b>orange</b></span> borders are <b>clickable</b>. Simply click anywhere the cursor changes to a "
        "<b>hand pointer to see popup help.</b>",
        "   <hr>",
        "  </div>",
        "",
        "  <div class=\"pagefont pagecontent\">",
        "   <div id=\"pagecontent\">",
    };
    std::string page;
    for (const std::string& line : lines)
        page += line + CrLf;
    page += textBlock + CrLf;
    // The base name is used for the picture file, the usemap reference and the map's id and name,
    // which must agree for the browser to link picture and areas. The areas stand directly between
    // the map tags, so what MapExpression reads from a page can be passed back in unchanged.
    const std::string tail[] = {
        "   </div>",
        "",
        "   <br/><br/><br/>",
        "",
        "   <table cellpadding=\"0\" cellspacing=\"0\" border=\"0\" align=\"center\">",
        "    <tr>",
        "     <td class=\"imagemap\">",
        "      <img src=\"./images/" + baseName + ".jpg\" alt=\"\" usemap=\"#" + baseName + "\" border=\"0\"/>",
        "     </td>",
        "    </tr>",
        "   </table>",
        "",
        "   <div>",
        "    <map id=\"" + baseName + "\" name=\"" + baseName + "\">" + areas + "</map>",
        "   </div>",
        "  </div>",
        " </body>",
    };
    for (const std::string& line : tail)
        page += line + CrLf;
    return page + "</html>";
}

// ---- The tab's controls ----

void TScreenShotForm::BuildPageTab()
{
    // Creates the tab's controls first and connects their handlers at the end, once the controls
    // the handlers use exist. The small S buttons beside the file names do the same work as the
    // large save buttons.
    TTabSheet* sheet = PageSheet;
    const auto button = [sheet](const char* name, const char* caption, const char* hint, int left, int top, int width) {
        auto* b = new TButton(sheet, name, caption);
        b->SetHint(hint);
        b->SetBounds(left, top, width, 24);
        return b;
    };
    const char* saveHint = "Save Help Page HTML File\n(together with captured image and <map> tag )";
    EditHelpHTMLButton = button("EditHelpHTMLButton", " View HTML", "Edit the Help Page HTML code directly", 8, 8, 104);
    LoadPageButton = button("LoadPageButton", "Load Page",
                            "Attempt to load HTML Help Page file containing the <map> tag\nElse create an HTML File and "
                            "add a <map> tag from the screenshot\nFinally copy all file contents to clipboard",
                            8, 36, 104);
    SavePageButton = button("SavePageButton", "Save Page", saveHint, 8, 64, 104);
    SaveMapImageButton = button("SaveMapImageButton", "Save Image", "Save <map> Image File", 8, 92, 104);
    PreviewMapButton = button("PreviewMapButton", "View Page", "View the Help Page in the help browser window", 8, 120, 104);
    RealignAreasButton = button("RealignAreasButton", "Realign",
                                "Realign all of the links to the actual control dimensions on the screenshot\n(useful "
                                "for updating help documentation)",
                                8, 148, 104);
    MakeAreaButton = button("MakeAreaButton", "Make Link",
                            "Create an HTML link from the selected image region and copy to clipboard", 8, 176, 104);
    // The button stays hidden, yet its handler is still in use: AddAreaButtonClick calls it when
    // there is no page to add the link to.
    MakeAreaButton->SetVisible(false);
    MapFileComboBox = new TComboBox(sheet, "MapFileComboBox", TComboBoxStyle::csDropDown);
    MapFileComboBox->SetDropDownCount(12);
    MapFileComboBox->SetText(PagePlaceholder);
    MapFileComboBox->SetHint("Help page HTML filename");
    MapFileComboBox->SetBounds(148, 8, 520, 22);
    SaveMapFileButton = button("SaveMapFileButton", "S", saveHint, 672, 7, 24);
    DeleteMapFileButton = button("DeleteMapFileButton", "X", "Delete the Help Page HTML File", 700, 7, 24);
    MapImageFileEdit = new TEdit(sheet, "MapImageFileEdit");
    MapImageFileEdit->SetText(MapImagePlaceholder);
    MapImageFileEdit->SetHint("Help page image filename\n(used in the clickable HTML <map> tag)");
    MapImageFileEdit->SetBounds(148, 36, 520, 22);
    SaveMapImageButton1 = button("SaveMapImageButton1", "S", "Save <map> Image File", 672, 35, 24);
    DeleteMapImageButton = button("DeleteMapImageButton", "X", "Delete the <map> Image File", 700, 35, 24);
    GroupBox1 = new TGroupBox(sheet, "GroupBox1", " Help Page Title ");
    GroupBox1->SetBounds(148, 62, 576, 48);
    PageTitleEdit = new TEdit(GroupBox1, "PageTitleEdit");
    PageTitleEdit->SetText(TitlePlaceholder);
    PageTitleEdit->SetHint("Title text of HTML help page\n(displayed at top of page and in <title> tag)");
    PageTitleEdit->SetBounds(6, GroupBox1->CaptionHeight() + 2, 562, 22);
    GroupBox2 = new TGroupBox(sheet, "GroupBox2", " Help Page Text ");
    GroupBox2->SetBounds(148, 112, 576, 90);
    PageTextMemo = new TMemo(GroupBox2, "PageTextMemo");
    PageTextMemo->SetHint("Content text of HTML help page\n(displayed above clickable image <map> tag)");
    PageTextMemo->SetBounds(6, GroupBox2->CaptionHeight() + 2, 562, 90 - GroupBox2->CaptionHeight() - 8);
    PageTextMemo->SetText(TextPlaceholder);

    EditHelpHTMLButton->OnClick = [this](TObject* s) { EditHelpHTMLButtonClick(s); };
    LoadPageButton->OnClick = [this](TObject* s) { LoadPageButtonClick(s); };
    SavePageButton->OnClick = [this](TObject* s) { SaveMapFileButtonClick(s); };
    // Copies the handler assigned on the line before, so the order of the two assignments matters.
    // The same goes for the image save buttons.
    SaveMapFileButton->OnClick = SavePageButton->OnClick;
    SaveMapImageButton->OnClick = [this](TObject* s) { SaveMapImageButtonClick(s); };
    SaveMapImageButton1->OnClick = SaveMapImageButton->OnClick;
    PreviewMapButton->OnClick = [this](TObject* s) { PreviewMapButtonClick(s); };
    RealignAreasButton->OnClick = [this](TObject* s) { RealignAreasButtonClick(s); };
    MakeAreaButton->OnClick = [this](TObject* s) { MakeAreaButtonClick(s); };
    DeleteMapFileButton->OnClick = [this](TObject* s) { DeleteMapFileButtonClick(s); };
    DeleteMapImageButton->OnClick = [this](TObject* s) { DeleteMapImageButtonClick(s); };
    PageTextMemo->OnChange = [this](TObject* s) { TextMemoChange(s); };
    // Entering a field clears it only while it still shows its placeholder, so typed text
    // survives. Nothing here puts the placeholder back on leaving, which is why handlers have to
    // reckon with an empty field as well as with the placeholder.
    PageTitleEdit->OnEnter = [this](TObject*) {
        if (PageTitleEdit->Text() == TitlePlaceholder)
            PageTitleEdit->SetText("");
    };
    PageTextMemo->OnEnter = [this](TObject*) {
        if (TrimText(PageTextMemo->Text()) == TextPlaceholder)
            PageTextMemo->SetText("");
    };
    MapImageFileEdit->OnEnter = [this](TObject*) {
        if (MapImageFileEdit->Text() == MapImagePlaceholder)
            MapImageFileEdit->SetText("");
    };
    MapFileComboBox->OnEnter = [this](TObject*) {
        if (MapFileComboBox->Text() == PagePlaceholder)
            MapFileComboBox->SetText("");
    };
}

void TScreenShotForm::ShowPageViewState()
{
    // The caption names the view a click would switch to, not the one on show.
    EditHelpHTMLButton->SetCaption(PageHtmlView ? " View Text" : " View HTML");
    EditHelpHTMLButton->SetHint(PageHtmlView ? "Edit the Help Page Text only" : "Edit the Help Page HTML code directly");
}

// ---- Page list ----

void TScreenShotForm::FillPageList()
{
    std::vector<std::string> pages;
    std::error_code error;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop doesn't
    // start, or ends with the pages found so far, and the list is still filled from those.
    for (fs::directory_iterator it(HelpFolder(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Six characters is the shortest usable name, such as "a.html"; a file called just ".html"
        // is passed over. The ending is compared without regard to case, so "A.HTML" counts too.
        if (name.size() < 6 || !SameNoCase(name.substr(name.size() - 5), ".html"))
            continue;
        // A separate error variable is used here so that one entry whose kind can't be read is
        // skipped without ending the whole walk. is_regular_file follows symbolic links, hence the
        // second test to leave links out.
        std::error_code kind;
        if (!it->is_regular_file(kind) || it->is_symlink(kind))
            continue;
        if (std::any_of(std::begin(FixedPages), std::end(FixedPages), [&](const char* f) { return SameNoCase(f, name); }))
            continue;
        pages.push_back(name);
    }
    MapFileComboBox->SetItems(pages);
    MapFileComboBox->SetText(PagePlaceholder);
    PageHtmlView = false;
    ShowPageViewState();
}

// ---- Loading and saving a page ----

bool TScreenShotForm::ShowPagePicture(const std::string& baseName)
{
    // The picture is loaded into a local image and each check comes before the first change to the
    // form. A false result therefore means that the picture and selection on show are untouched,
    // which LoadPageButtonClick and ShowLinksButtonClick rely on.
    const std::string path = Confined(HelpFolder() + "images/", baseName + ".jpg");
    QImage image;
    if (path.empty() || !IsRegularFile(path) || !LoadPicture(path, image))
        return false;
    // SourceBitmap keeps the picture as loaded, and it is what SaveMapImageButtonClick writes.
    // Link marks are painted on picture_ instead, so they don't end up in the saved image.
    SourceBitmap = image;
    SetPicture(image);
    Marks.clear();
    // Fitted as a screenshot is: a page's picture of a main window that fills the work area put
    // the tabs and the link row below the screen's edge.
    SizeToPicture(Widget()->width() - WidthMargin, image.height());
    // The selection and drag state belonged to the previous picture, so they are dropped before a
    // control is selected on the new one.
    ImageLoaded = SelectionDrawn = bandDrawn_ = false;
    DragHandle = 0;
    SelectControl(true);
    return true;
}

// A null Sender is the call from SaveMapFileButtonClick: the page name must then come from the
// file name box, and a name not yet listed is added. With a Sender, the name is worked out from
// the title and the box together. Both ways then share the code that opens the file and rebuilds
// PageHtml.
void TScreenShotForm::LoadPageButtonClick(TObject* Sender)
{
    Handler("TScreenShotForm::LoadPageButtonClick", [&] {
        if (!ImageShown())
            ShowHideImageButtonClick(this);
        // The memo must hold the page text from here on. In the HTML view it holds the whole page,
        // which would otherwise be embedded in the new page as its text.
        if (PageHtmlView)
            EditHelpHTMLButtonClick(this);
        std::string baseName;
        std::string pagePath;
        const std::string title = TrimText(PageTitleEdit->Text());
        PageTitleEdit->SetText(title);
        const std::string box = TrimText(MapFileComboBox->Text());
        MapFileComboBox->SetText(box);
        const bool boxEmpty = box.empty() || box == PagePlaceholder;
        // Every name given must stay a page of the help folder.
        if (!boxEmpty && Confined(HelpFolder(), box).empty()) {
            Box("Invalid Help Page Filename.", LoadCaption, false);
            return;
        }
        const std::vector<std::string> listed = MapFileComboBox->Items();
        if (Sender) {
            // Without a title the box supplies everything: "Main Menu.html" gives the path of
            // "MainMenu.html", the base name "MainMenu" and the same word as the title. This is
            // the one branch that sets pagePath itself.
            if (title.empty() || title == TitlePlaceholder) {
                if (boxEmpty) {
                    Box("Help Page Title has not been specified.", LoadCaption, false);
                    return;
                }
                pagePath = HelpFolder() + WithoutBlanks(box);
                baseName = BaseName(pagePath);
                PageTitleEdit->SetText(baseName);
            } else if (!boxEmpty && std::find(listed.begin(), listed.end(), box) != listed.end()) {
                // A page picked from the list is opened whatever the title field says.
                baseName = BaseName(box);
            } else {
                // Otherwise the title gives the name, unless the box holds a name that doesn't
                // contain it. Title "Main Menu" with an empty box gives "MainMenu"; with
                // "Other.html" in the box it gives "Other".
                baseName = WithoutBlanks(title);
                if (!boxEmpty && box.find(baseName) == std::string::npos)
                    baseName = BaseName(box);
            }
        } else {
            if (boxEmpty) {
                Box("Help Page Filename has not been specified.", LoadCaption, false);
                return;
            }
            if (!utility_->IsValidFileName(box, false)) {
                Box("Invalid Help Page Filename.", LoadCaption, false);
                return;
            }
            // The new name joins the list in sorted order before the file is opened, and only if
            // it isn't there yet, so no entry is doubled.
            if (std::find(listed.begin(), listed.end(), box) == listed.end()) {
                std::vector<std::string> items = listed;
                items.push_back(box);
                std::sort(items.begin(), items.end());
                MapFileComboBox->SetItems(items);
            }
            baseName = BaseName(box);
        }
        if (pagePath.empty())
            pagePath = HelpFolder() + baseName + ".html";
        // The check further up covered only the box. A name made from the title is tested for the
        // first time here, so this must stay ahead of any use of the path.
        pagePath = Confined(HelpFolder(), pagePath);
        if (pagePath.empty() || baseName.empty()) {
            Box("Invalid Help Page Filename.", LoadCaption, false);
            return;
        }
        SetCaption(baseName + ":  Loaded Help Page");
        MapFileComboBox->SetText(baseName + ".html");
        MapImageFileEdit->SetText(baseName + ".jpg");
        // The result is ignored on purpose of flow: a page without a picture keeps the one on
        // show, for instance the screenshot it is being made from, and the image name set above
        // lets that be saved as the page's picture.
        ShowPagePicture(baseName);
        // The box goes back to the placeholder until the file has been opened and read. After a
        // failure no page name is left in it that a later save or delete would act on.
        MapFileComboBox->SetText(PagePlaceholder);
        if (utility_->CreateFileEx(pagePath, false)) {
            std::string html;
            if (!ReadWholeFile(pagePath, html, MaxHelpFileSize)) {
                Report("TScreenShotForm::LoadPageButtonClick", "help page unreadable or too large: " + baseName + ".html");
                return;
            }
            // Keeps the text before the first zero byte. Without one, find returns npos and the
            // whole text stays.
            html = html.substr(0, html.find('\0'));
            MapFileComboBox->SetText(fs::path(pagePath).filename().string());
            std::string areas;
            // An empty file is treated as a new page: the title and text already in the form go
            // into it, and only empty fields get their placeholders.
            if (html.empty()) {
                if (PageTitleEdit->Text().empty())
                    PageTitleEdit->SetText(TitlePlaceholder);
                if (TrimText(PageTextMemo->Text()).empty())
                    PageTextMemo->SetText(TextPlaceholder);
            } else {
                // This regex object is shared by the methods of the form, and Subject and
                // Expression stay set between searches. Set both before searching, and take what
                // is needed from Matches before calling another method that searches, such as
                // RebuildLinkList.
                TRegex& regex = *utility_->Regex;
                regex.Subject = html;
                regex.Expression = TitleExpression;
                // If the page has no title, the one in the form stays. Titles are unescaped for
                // the field here and escaped again when the page is built, so repeated loading
                // doesn't pile up entities.
                if (regex.Search())
                    PageTitleEdit->SetText(UnescapeHtml(TrimText(regex.Matches[1])));
                regex.Expression = ContentExpression;
                PageTextMemo->SetText(regex.Search() ? TrimText(regex.Matches[1]) : std::string(TextPlaceholder));
                regex.Expression = MapExpression;
                if (regex.Search())
                    areas = regex.Matches[1];
            }
            // The page is built anew from the template with just the title, text and areas taken
            // over, so other hand-made changes in the file aren't carried into PageHtml. The file
            // itself keeps them until the page is saved.
            PageHtml = HelpPage(EscapeHtml(TrimText(PageTitleEdit->Text()), false), PageTextMemo->Text(), baseName, areas);
        }
        // Must follow the setting of the file name box, since rebuilding the list also reloads the
        // picture, and that takes its name from the box.
        RebuildLinkList();
        Clipboard()->setText(QString::fromStdString(PageHtml));
        PlaceWindow();
    });
}

void TScreenShotForm::SaveMapFileButtonClick(TObject*)
{
    Handler("TScreenShotForm::SaveMapFileButtonClick", [&] {
        const char* caption = "Save Help Page";
        // In the HTML view the memo is the page and replaces PageHtml whole. In the text view
        // PageHtml stays the master copy and only its title and text are exchanged further down.
        if (PageHtmlView)
            PageHtml = PageTextMemo->Text();
        // With nothing to save, the user may have a page made, but the method returns without
        // writing it. That lets the new page be looked over first; saving takes another click.
        if (PageHtml.empty() || PageHtml == TextPlaceholder) {
            if (Ask("Help page content undefined\r\nDo you wish to create a new page?", caption))
                LoadPageButtonClick(nullptr);
            return;
        }
        const std::string box = TrimText(MapFileComboBox->Text());
        if (box.empty() || box == PagePlaceholder) {
            Box("Help page filename undefined", caption, false);
            return;
        }
        const std::string path = Confined(HelpFolder(), box);
        if (path.empty() || !utility_->IsValidFileName(box, false)) {
            Box("Invalid Help page filename", caption, false);
            return;
        }
        // For a file that isn't there yet, loading with a null Sender opens it and builds
        // PageHtml, and saving then goes on. It also leaves the HTML view, so the title and text
        // are taken from the form below. The test that follows covers a load that produced no
        // page.
        if (!IsRegularFile(path)) {
            if (!Ask("Help page filename does not exist\r\nDo you wish to create a new page?", caption))
                return;
            LoadPageButtonClick(nullptr);
        }
        if (PageHtml.empty())
            return;
        if (!PageHtmlView) {
            TRegex& regex = *utility_->Regex;
            regex.Subject = PageHtml;
            regex.Expression = TitleExpression;
            if (regex.Search())
                PageHtml = ReplaceMatch(PageHtml, regex,
                                        "<title>" + EscapeHtml(TrimText(PageTitleEdit->Text()), false) + "</title>");
            // The subject has to be set again, as the title replacement may have moved everything
            // after it. Positions found in the old text would cut the new one in the wrong place.
            regex.Subject = PageHtml;
            regex.Expression = ContentExpression;
            // The match starts at the div tag, so that line keeps its indentation, but it swallows
            // the blanks before the closing tag, which the replacement therefore writes back. The
            // text goes in unescaped, as in HelpPage, while the title above is escaped.
            if (regex.Search())
                PageHtml = ReplaceMatch(PageHtml, regex,
                                        std::string("<div id=\"pagecontent\">") + CrLf + TrimText(PageTextMemo->Text()) +
                                            CrLf + "   </div>");
        }
        // The clipboard gets the page only once it has been written, so its content matches the
        // file.
        if (utility_->WriteStrToFile(path, PageHtml))
            Clipboard()->setText(QString::fromStdString(PageHtml));
    });
}

// ---- Link areas ----

void TScreenShotForm::MakeAreaButtonClick(TObject*)
{
    Handler("TScreenShotForm::MakeAreaButtonClick", [&] {
        if (!SelectionDrawn) {
            Box("No Area Selected", "Area Create Error", false);
            return;
        }
        // The coordinates come from the edit fields, in the order left, top, right, bottom, so
        // values corrected by hand count. The title is escaped with true, and not false as for the
        // title tag, because it goes inside a quoted attribute.
        const TSelection r{utility_->StrToIntSafe(StartXEdit->Text()), utility_->StrToIntSafe(StartYEdit->Text()),
                           utility_->StrToIntSafe(EndXEdit->Text()), utility_->StrToIntSafe(EndYEdit->Text())};
        Clipboard()->setText(QString::fromStdString(AreaLine(r, EscapeHtml(PopupTitleEdit->Text(), true), CurrentName(), false)));
    });
}

void TScreenShotForm::AddAreaButtonClick(TObject*)
{
    Handler("TScreenShotForm::AddAreaButtonClick", [&] {
        // Without a loaded page there is no map to change, so the link is only put on the
        // clipboard.
        if (PageHtml.empty()) {
            MakeAreaButtonClick(this);
            return;
        }
        if (!SelectionDrawn) {
            Box("No Area Selected", "Area Create Error", false);
            return;
        }
        const std::string title = TrimText(PopupTitleEdit->Text());
        PopupTitleEdit->SetText(title);
        if (title.empty() || title == TitlePlaceholder) {
            Box("Help File Title has not been specified.", "Unable to Add <area> Tag", false);
            return;
        }
        const TSelection r{utility_->StrToIntSafe(StartXEdit->Text()), utility_->StrToIntSafe(StartYEdit->Text()),
                           utility_->StrToIntSafe(EndXEdit->Text()), utility_->StrToIntSafe(EndYEdit->Text())};
        const std::string name = CurrentName();
        const std::string line = AreaLine(r, EscapeHtml(title, true), name, true);
        TRegex& regex = *utility_->Regex;
        regex.Subject = PageHtml;
        // The pattern covers the area's whole line, from its leading blanks to the line break,
        // because the new line brings its own indentation and line end. The quotes and .html
        // around the name keep "Ok" from matching "OkButton". A control that already has a link
        // thus gets it replaced, not doubled.
        regex.Expression = R"re(^(\s*<area [^\n]+?')re" + QuotePattern(name) + R"re(\.html[^/|>]+?/>\s*?\n))re";
        if (!name.empty() && regex.Search()) {
            PageHtml = ReplaceMatch(PageHtml, regex, line);
        } else {
            // Only the expression changes; the subject is still the page set above, and since the
            // failed search altered nothing, the position found fits PageHtml. Positions count
            // from 1, so 501 means inserting at offset 500.
            regex.Expression = MapEndExpression;
            if (regex.Search()) {
                const std::size_t at = static_cast<std::size_t>(regex.MatchPositions[2] - 1);
                PageHtml.insert(at, line);
            }
        }
        // In the HTML view a save takes PageHtml from the memo, so the memo must be brought up to
        // date or the new link would be lost.
        if (PageHtmlView)
            PageTextMemo->SetText(PageHtml);
        RebuildLinkList();
        Clipboard()->setText(QString::fromStdString(PageHtml));
    });
}

void TScreenShotForm::ClearLinks()
{
    links_.clear();
    // The guard lasts to the end of the method, so that emptying the list isn't taken for a choice
    // by the user, which AreaComboBoxChange would answer by switching the control.
    TEventGuard<TNotifyEvent> guard(AreaComboBox->OnChange);
    AreaComboBox->ClearItems();
}

void TScreenShotForm::AddLinkItem(const std::string& name, const TSelection& rect, bool sorted)
{
    // links_ is the master list and the combo box is refilled from it each time, which keeps the
    // two in the same order. The sort compares bytes, so capitals come before small letters, and
    // being stable it keeps areas of the same name in the order they were added.
    links_.emplace_back(name, rect);
    if (sorted)
        std::stable_sort(links_.begin(), links_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    TEventGuard<TNotifyEvent> guard(AreaComboBox->OnChange);
    std::vector<std::string> names;
    for (const auto& link : links_)
        names.push_back(link.first);
    AreaComboBox->SetItems(names);
}

std::vector<TScreenShotForm::TSelection> TScreenShotForm::LinkRects() const
{
    std::vector<TSelection> rects;
    for (const auto& link : links_)
        rects.push_back(link.second);
    return rects;
}

void TScreenShotForm::SelectLinkName()
{
    TEventGuard<TNotifyEvent> guard(AreaComboBox->OnChange);
    // With no control chosen, index -1 leaves the box without a selection.
    AreaComboBox->SetItemIndex(HelpControl ? AreaComboBox->IndexOf(CurrentName()) : -1);
}

void TScreenShotForm::RebuildLinkList()
{
    // The list is derived wholly from PageHtml, so this has to be called after the page's areas
    // change. It also reloads the page's picture, which discards marks and the current selection.
    ClearLinks();
    TRegex& regex = *utility_->Regex;
    regex.Subject = PageHtml;
    regex.Expression = LinkExpression;
    regex.ForEachMatch([this](const std::vector<std::string>& m) {
        links_.emplace_back(m[5], TSelection{utility_->StrToIntSafe(m[1]), utility_->StrToIntSafe(m[2]),
                                             utility_->StrToIntSafe(m[3]), utility_->StrToIntSafe(m[4])});
    });
    // The matches went straight into links_. Taking the last one off and adding it through
    // AddLinkItem sorts the list and fills the combo box once instead of once for each link. With
    // no links the box stays empty, as ClearLinks left it.
    if (!links_.empty()) {
        const auto last = links_.back();
        links_.pop_back();
        AddLinkItem(last.first, last.second, true);
    }
    SelectLinkName();
    // The button's caption is the state that its handler reads. Setting it to "Unmark Links" makes
    // the call below take the branch that reloads the clean picture, whatever was shown before.
    ShowLinksButton->SetCaption("Unmark Links");
    ShowLinksButtonClick(this);
}

void TScreenShotForm::ShowLinksButtonClick(TObject*)
{
    Handler("TScreenShotForm::ShowLinksButtonClick", [&] {
        // The caption tells which way to go: "Mark Links" paints the areas, anything else removes
        // them. Changing the wording in one place only would break the switch.
        if (ShowLinksButton->Caption() == "Mark Links") {
            if (SelectionDrawn)
                DrawSelection(false);
            QPainter painter(&picture_);
            painter.setPen(Qt::white);
            painter.setBrush(Qt::black);
            for (const auto& [name, r] : links_) {
                // The right and bottom edges lie just outside the area. Qt's one-pixel outline
                // makes a rectangle one pixel larger than the size given, hence the minus 1: from
                // 10 to 110 the width is 100, and drawing 99 covers pixels 10 to 109. Empty or
                // reversed rectangles are skipped.
                const int w = r.Right - r.Left;
                const int h = r.Bottom - r.Top;
                if (w > 0 && h > 0)
                    painter.drawRect(r.Left, r.Top, w - 1, h - 1);
            }
            // Painting on the picture has to be finished before the picture is used for the
            // repaint.
            painter.end();
            RepaintPicture();
            ShowLinksButton->SetCaption("Unmark Links");
            return;
        }
        // Marks aren't taken off one by one: the picture is loaded afresh from its file. If that
        // fails, the marks are still there, and so the caption stays as it is.
        if (ShowPagePicture(BaseName(TrimText(MapFileComboBox->Text()))))
            ShowLinksButton->SetCaption("Mark Links");
    });
}

void TScreenShotForm::AreaComboBoxChange(TObject*)
{
    Handler("TScreenShotForm::AreaComboBoxChange", [&] {
        const int index = AreaComboBox->ItemIndex();
        if (index < 0 || !mainForm_)
            return;
        // HelpControl becomes null when the main window has no component of that name or it isn't
        // a control, and SwitchToControl is called in that case too.
        HelpControl = dynamic_cast<TControl*>(mainForm_->FindComponent(AreaComboBox->Item(index)));
        SwitchToControl();
    });
}

void TScreenShotForm::RealignAreasButtonClick(TObject*)
{
    Handler("TScreenShotForm::RealignAreasButtonClick", [&] {
        if (PageHtml.empty() || PageHtml == TextPlaceholder) {
            Box("Help Page has not been loaded.", "Realign Links Error", false);
            return;
        }
        ClearLinks();
        TRegex& regex = *utility_->Regex;
        regex.Subject = PageHtml;
        regex.Expression = RealignExpression;
        std::string areas;
        std::vector<std::pair<std::string, TSelection>> found;
        // Each area is looked up by name among the main window's components. If the control is
        // found and its rectangle can be worked out, that replaces the old coordinates; otherwise
        // the area keeps its own. HelpControl ends up as the last control found.
        regex.ForEachMatch([&](const std::vector<std::string>& m) {
            const std::string name = m[7];
            TSelection r{utility_->StrToIntSafe(m[2]), utility_->StrToIntSafe(m[3]), utility_->StrToIntSafe(m[4]),
                         utility_->StrToIntSafe(m[5])};
            auto* control = mainForm_ ? dynamic_cast<TControl*>(mainForm_->FindComponent(name)) : nullptr;
            TSelection current;
            if (control && ControlRect(control, current)) {
                HelpControl = control;
                r = current;
            }
            found.emplace_back(name, r);
            // Only the numbers change: with the control now at 12, 20, 130, 45,
            // coords="10,20,110,45" becomes coords="12,20,130,45" and the title and name stay. The
            // match begins at the tag itself, so the indentation and line end are added here.
            areas += "     " + m[1] + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
                     std::to_string(r.Right) + "," + std::to_string(r.Bottom) + m[6] + m[7] + m[8] + CrLf;
        });
        links_ = std::move(found);
        if (!links_.empty()) {
            const auto last = links_.back();
            links_.pop_back();
            AddLinkItem(last.first, last.second, true);
        }
        // Runs after all areas have been collected, since it uses the same regex object.
        // Everything between the map tags is replaced in one go by the collected lines, while the
        // opening tag and the start of the closing one are put back from groups 1 and 2.
        regex.Subject = PageHtml;
        regex.Expression = MapBlockExpression;
        if (regex.Search()) {
            const std::size_t at = static_cast<std::size_t>(regex.MatchPositions[0] - 1);
            PageHtml = PageHtml.substr(0, at) + regex.Matches[1] + areas + regex.Matches[2] +
                       PageHtml.substr(at + regex.Matches[0].size());
        }
        // As when adding a link, the HTML view has to show the changed page, because saving from
        // that view reads the memo.
        if (PageHtmlView)
            PageTextMemo->SetText(PageHtml);
    });
}

// ---- Page picture, deleting and viewing ----

void TScreenShotForm::SaveMapImageButtonClick(TObject*)
{
    Handler("TScreenShotForm::SaveMapImageButtonClick", [&] {
        const std::string box = TrimText(MapImageFileEdit->Text());
        // The placeholder counts as no name. Any other entry must stay inside the images folder,
        // or the path comes back empty and is refused.
        const std::string path = box == MapImagePlaceholder ? std::string() : Confined(HelpFolder() + "images/", box);
        if (path.empty()) {
            Box("Map Image filename undefined", "Save Map Image Warning", true);
            return;
        }
        WriteJpeg(SourceBitmap, path);
    });
}

void TScreenShotForm::DeleteMapImageButtonClick(TObject*)
{
    Handler("TScreenShotForm::DeleteMapImageButtonClick", [&] {
        DeleteNamedFile("TScreenShotForm::DeleteMapImageButtonClick", MapImageFileEdit->Text(), MapImagePlaceholder,
                        HelpFolder() + "images/", "Map Image filename undefined", "Delete Map Image Warning");
    });
}

void TScreenShotForm::DeleteMapFileButtonClick(TObject*)
{
    Handler("TScreenShotForm::DeleteMapFileButtonClick", [&] {
        const char* refusal = "Help page filename undefined";
        const char* caption = "Delete Help File Warning";
        const std::string box = TrimText(MapFileComboBox->Text());
        if (!utility_->IsValidFileName(box, false)) {
            Box(refusal, caption, true);
            return;
        }
        // The list and fields are reset only after the file was deleted. A refusal or failure
        // returns here with the form unchanged, so the user can try again.
        if (!DeleteNamedFile("TScreenShotForm::DeleteMapFileButtonClick", box, PagePlaceholder, HelpFolder(), refusal,
                             caption))
            return;
        std::vector<std::string> items = MapFileComboBox->Items();
        items.erase(std::remove(items.begin(), items.end(), box), items.end());
        MapFileComboBox->SetItems(items);
        MapFileComboBox->SetText(PagePlaceholder);
        MapImageFileEdit->SetText(MapImagePlaceholder);
        PageTitleEdit->SetText(TitlePlaceholder);
        PageTextMemo->SetText(TextPlaceholder);
    });
}

void TScreenShotForm::PreviewMapButtonClick(TObject*)
{
    Handler("TScreenShotForm::PreviewMapButtonClick", [&] {
        const char* caption = "View Help Page";
        const std::string box = TrimText(MapFileComboBox->Text());
        const std::string path = box == PagePlaceholder ? std::string() : Confined(HelpFolder(), box);
        if (path.empty() || !IsRegularFile(path) || !utility_->IsValidFileName(box, false)) {
            Box("Help page filename undefined", caption, true);
            return;
        }
        std::error_code error;
        // A size that can't be read sets the error and is not reported as an empty page. The call
        // stands left of the test of error, so error is filled in before it is looked at.
        if (fs::file_size(path, error) == 0 && !error) {
            Box("Help page file empty", caption, true);
            return;
        }
        if (!mainForm_)
            return;
        THelpForm* help = mainForm_->HelpWindow();
        // A help window already open is hidden and the pending events are run, so that the hiding
        // has been dealt with before it is shown again with the new page.
        if (help->Widget()->isVisible()) {
            help->Hide();
            QCoreApplication::processEvents();
        }
        // The address is set before the window is shown, and context help is switched off first as
        // well, so the window opens with both already in place.
        help->PageUrl = "file://" + path;
        if (mainForm_->Corva)
            mainForm_->Corva->ContextHelp = false;
        help->Show();
        if (help->Maximised() || help->Widget()->isMinimized())
            help->SysMaxButtonClick(help);
        // The sums give the right and lower edge of the work area, not its size, and the window is
        // centred between those edges and zero. It is 1024 by 768 where that fits, else 100 less
        // than the edge: edges at 1920 and 1040 give a position of 448, 136, while a right edge at
        // 1000 gives a width of 900 starting at 50.
        const QRect area = WorkArea();
        const int areaWidth = area.x() + area.width();
        const int areaHeight = area.y() + area.height();
        const int width = areaWidth < 1024 ? areaWidth - 100 : 1024;
        const int height = areaHeight < 768 ? areaHeight - 100 : 768;
        help->Widget()->setGeometry((areaWidth - width) / 2, (areaHeight - height) / 2, width, height);
    });
}

void TScreenShotForm::EditHelpHTMLButtonClick(TObject*)
{
    Handler("TScreenShotForm::EditHelpHTMLButtonClick", [&] {
        // One memo serves both views, and PageText keeps the page text while the HTML is on show.
        // The flag is turned over before the memo is filled, so whatever reacts to the memo's
        // change already sees the new view.
        PageHtmlView = !PageHtmlView;
        if (PageHtmlView) {
            PageText = PageTextMemo->Text();
            PageTextMemo->SetText(PageHtml);
        } else {
            PageTextMemo->SetText(PageText);
        }
        EditHelpHTMLButton->SetCaption(PageHtmlView ? " View Text" : " View HTML");
        // The two texts of the text view differ as the window has always had them.
        EditHelpHTMLButton->SetHint(PageHtmlView ? "Edit the Help Page Text only" : "Edit the Help page HTML code directly");
    });
}
