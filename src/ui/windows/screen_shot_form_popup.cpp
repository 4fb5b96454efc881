// The help-authoring window's "Help Popup" tab: opening a control's popup, switching controls,
// the text and HTML views, saving, previewing and deleting the popup and its picture.
#include "ui/windows/screen_shot_form.h"

#include "engine/corva.h"
#include "platform/atomic_file.h"
#include "platform/regex.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "toolkit/button.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"
#include "toolkit/dialog_service.h"
#include "toolkit/edit.h"
#include "toolkit/group_box.h"
#include "toolkit/memo.h"
#include "toolkit/page_control.h"
#include "toolkit/radio_button.h"
#include "ui/main/corva_form.h"
#include "ui/windows/help_form.h"

#include <QBuffer>
#include <QCoreApplication>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The four placeholders are both what an untouched field shows and the mark that it is untouched.
// Saving, deleting and the OnEnter handlers compare field text with them, so a changed wording
// must stay in this one place.
const char* const TitlePlaceholder = "Enter Title Here...";
const char* const TextPlaceholder = "Enter text here...";
const char* const PopupFilePlaceholder = "Help Popup Filename...";
const char* const ImageFilePlaceholder = "Popup Image Filename...";
const char* const CrLf = "\r\n";

// The popup's expressions. The runtime matches greedily, so each one that relies on the shortest
// match says so with a lazy repeat.
//   save marker    "<!\-\-SAVE\-\->"                                  as written
//   image block    "<!\-\-IMAGE\-\->(.+)<!\-\-/IMAGE\-\->"            (.+?)
//   picture        "src\s*=\s*"([^"]+)""                               as written
//   title          "<title>(.+)</title>"                               (.+?)
//   text block     "<!\-\-TEXT\-\->(.+)<!\-\-/TEXT\-\->"              (.+?)
//   layout         "<td nowrap style="border\-([^:]+):"                as written
const char* const SaveExpression = R"re(<!\-\-SAVE\-\->)re";
const char* const ImageExpression = R"re(<!\-\-IMAGE\-\->(.+?)<!\-\-/IMAGE\-\->)re";
const char* const SourceExpression = R"re(src\s*=\s*"([^"]+)")re";
const char* const TitleExpression = R"re(<title>(.+?)</title>)re";
const char* const TextExpression = R"re(<!\-\-TEXT\-\->(.+?)<!\-\-/TEXT\-\->)re";
// Group 1 is the name of the bordered side: `<td nowrap style="border-bottom:` gives "bottom",
// which ReadPopupPage turns into a layout.
const char* const LayoutExpression = R"re(<td nowrap style="border\-([^:]+):)re";

// Replaces from left to right and resumes the search after the inserted text. A replacement that
// contains the searched text, such as "\n" to "\r\n", therefore ends instead of finding its own
// output again.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    // An empty search text would match at every position and the loop would not end.
    if (from.empty())
        return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Every line trimmed, then the whole.
std::string TrimLines(const std::string& text)
{
    std::string result;
    std::size_t start = 0;
    // The bound is inclusive so that a text ending in "\n" still gives its last, empty line and an
    // empty text passes through once. When no further "\n" is found, end becomes the size and
    // start lands one past it, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = TrimText(text.substr(start, end - start));
        // A break goes before each line but the first. The test on start keeps the breaks right
        // while result is still empty, as after leading blank lines; the final trim then takes
        // those off.
        if (!result.empty() || start > 0)
            result += CrLf;
        result += line;
        start = end + 1;
    }
    return TrimText(result);
}

// A hint's line breaks (written "\n" in the designer's texts, or real ones) as CR LF.
std::string HintText(const std::string& hint)
{
    // The order matters. Written "\n" pairs become real breaks, then CR LF is reduced to LF, and
    // only then does each LF become CR LF. Without the middle step an existing "\r\n" would come
    // out as "\r\r\n".
    std::string text = ReplaceAll(hint, "\\n", "\n");
    text = ReplaceAll(text, "\r\n", "\n");
    return ReplaceAll(text, "\n", CrLf);
}

// Accepts both kinds of slash, so "images\Door.jpg" and "images/Door.jpg" both give "Door.jpg". A
// path that ends in a slash gives an empty name.
std::string LastComponent(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Looks for the dot in the last component, so a dot in a folder name is not taken for an
// extension: "a.b/pic" gives an empty string and "x.y.bmp" gives "BMP".
std::string UpperExtension(const std::string& path)
{
    const std::string name = LastComponent(path);
    const std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    // toupper is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast to unsigned char.
    for (char& c : extension)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension;
}

} // namespace

// ---- Formats ----

std::string TScreenShotForm::EscapeHtml(const std::string& text, bool quoteToo)
{
    // One pass over the source characters, so the "&" of an entity just written is not escaped a
    // second time. An apostrophe stays as it is unless quoteToo is set.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += quoteToo ? "&#39;" : "'"; break;
        default: out += c;
        }
    }
    return out;
}

std::string TScreenShotForm::UnescapeHtml(const std::string& text)
{
    std::string out = text;
    // "&amp;" has to come last. The text "&amp;lt;" stands for the literal "&lt;"; were the
    // ampersand decoded first, the later step would turn it into "<".
    for (const auto& [from, to] : {std::pair<const char*, const char*>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                   {"&#39;", "'"}, {"&amp;", "&"}})
        out = ReplaceAll(out, from, to);
    return out;
}

// Puts a backslash before each character with a meaning in an expression, so that the text matches
// itself: "Door(1).html" becomes "Door\(1\)\.html".
std::string TScreenShotForm::QuotePattern(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (std::string_view(R"re(\^$.|?*+()[]{})re").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::string TScreenShotForm::PopupPage(const std::string& title, bool saveMarker, const std::string& imageName,
                                       const std::string& body, TLayout layout)
{
    return HelpPopupPage(title, saveMarker, imageName, body, layout);
}

// ---- The tab's controls ----

void TScreenShotForm::BuildPopupTab()
{
    TTabSheet* sheet = PopupSheet;
    // The sheet is captured by value because the pointer is all the helper needs; each button made
    // here is a child of the sheet and 24 pixels high.
    const auto button = [sheet](const char* name, const char* caption, const char* hint, int left, int top, int width) {
        auto* b = new TButton(sheet, name, caption);
        b->SetHint(hint);
        b->SetBounds(left, top, width, 24);
        return b;
    };
    EditHtmlButton = button("EditHtmlButton", " View HTML", "Edit the HTML code directly", 8, 8, 104);
    PreviewButton = button("PreviewButton", "Preview", "Preview the popup context help file", 8, 36, 104);
    SavePopupButton = button("SavePopupButton", "Save Page", "Save popup help file", 8, 64, 104);
    const auto radio = [sheet](const char* name, const char* caption, const char* hint, int top) {
        auto* r = new TRadioButton(sheet, name, caption);
        r->SetHint(hint);
        r->SetBounds(8, top, 130, 20);
        return r;
    };
    TextBesideImageRadioButton = radio("TextBesideImageRadioButton", "Text Beside Image", "Show text beside image in help file", 96);
    TextAboveImageRadioButton = radio("TextAboveImageRadioButton", "Text Above Image", "Show text above image in help file", 116);
    TextBelowImageRadioButton = radio("TextBelowImageRadioButton", "Text Below Image", "Show text below image in help file", 136);
    // The starting choice agrees with CheckedLayout, which also answers Beside when neither of the
    // other two buttons is checked.
    TextBesideImageRadioButton->SetChecked(true);
    SaveImageCheckBox = new TCheckBox(sheet, "SaveImageCheckBox", "Save Image");
    SaveImageCheckBox->SetHint("Save selected image with text");
    SaveImageCheckBox->SetBounds(8, 160, 130, 20);
    PopupFileEdit = new TEdit(sheet, "PopupFileEdit");
    PopupFileEdit->SetText(PopupFilePlaceholder);
    PopupFileEdit->SetHint("Popup context help HTML filename");
    PopupFileEdit->SetBounds(148, 8, 520, 22);
    SaveButton = button("SaveButton", "S", "Save popup help file", 672, 7, 24);
    DeletePopupFileButton = button("DeletePopupFileButton", "X", "Delete the selected popup help file", 700, 7, 24);
    ImageFileEdit = new TEdit(sheet, "ImageFileEdit");
    ImageFileEdit->SetText(ImageFilePlaceholder);
    ImageFileEdit->SetHint("Popup context help image filename\n(displayed in the popup box)");
    ImageFileEdit->SetBounds(148, 36, 520, 22);
    SaveImageButton = button("SaveImageButton", "S", "Save Image File", 672, 35, 24);
    DeletePopupImageButton = button("DeletePopupImageButton", "X", "Delete the selected popup image file", 700, 35, 24);
    TitleGroupBox = new TGroupBox(sheet, "TitleGroupBox", "Popup Title ");
    TitleGroupBox->SetBounds(148, 62, 576, 48);
    PopupTitleEdit = new TEdit(TitleGroupBox, "PopupTitleEdit");
    PopupTitleEdit->SetText(TitlePlaceholder);
    PopupTitleEdit->SetHint("Popup context help title\n(displayed in title bar of popup window)");
    PopupTitleEdit->SetBounds(6, TitleGroupBox->CaptionHeight() + 2, 562, 22);
    TextGroupBox = new TGroupBox(sheet, "TextGroupBox", " Popup Text ");
    TextGroupBox->SetBounds(148, 112, 576, 90);
    PopupTextMemo = new TMemo(TextGroupBox, "PopupTextMemo");
    PopupTextMemo->SetHint("Content text of popup context help window\n(optionally displayed beside, above or below image)");
    // The memo starts 2 pixels below the caption, and its height is 82 less the caption height.
    // Its lower edge is thus at 84, which leaves 6 pixels inside the box's 90 whatever the
    // caption's height. A change to the box's height must be made here too.
    PopupTextMemo->SetBounds(6, TextGroupBox->CaptionHeight() + 2, 562, 90 - TextGroupBox->CaptionHeight() - 8);

    EditHtmlButton->OnClick = [this](TObject* s) { EditHtmlButtonClick(s); };
    PreviewButton->OnClick = [this](TObject* s) { PreviewButtonClick(s); };
    SavePopupButton->OnClick = [this](TObject* s) { SaveButtonClick(s); };
    // Copies the handler, so it must follow the assignment to SavePopupButton; both buttons then
    // run the same save.
    SaveButton->OnClick = SavePopupButton->OnClick;
    DeletePopupFileButton->OnClick = [this](TObject* s) { DeletePopupFileButtonClick(s); };
    SaveImageButton->OnClick = [this](TObject* s) { SaveImageButtonClick(s); };
    DeletePopupImageButton->OnClick = [this](TObject* s) { DeletePopupImageButtonClick(s); };
    PopupTextMemo->OnChange = [this](TObject* s) { TextMemoChange(s); };
    // The placeholder fields empty themselves on entry while they hold their placeholder.
    PopupTitleEdit->OnEnter = [this](TObject*) {
        if (PopupTitleEdit->Text() == TitlePlaceholder)
            PopupTitleEdit->SetText("");
    };
    PopupTextMemo->OnEnter = [this](TObject*) {
        if (TrimText(PopupTextMemo->Text()) == TextPlaceholder)
            PopupTextMemo->SetText("");
    };
    ImageFileEdit->OnEnter = [this](TObject*) {
        if (ImageFileEdit->Text() == ImageFilePlaceholder)
            ImageFileEdit->SetText("");
    };
}

TScreenShotForm::TLayout TScreenShotForm::CheckedLayout() const
{
    if (TextAboveImageRadioButton->Checked())
        return TLayout::Above;
    if (TextBelowImageRadioButton->Checked())
        return TLayout::Below;
    return TLayout::Beside;
}

// Puts the controls in step with PopupHtmlView and leaves the memo's content to the caller. The
// caption names the view a click leads to, not the one on show. The layout buttons are off in the
// HTML view because an existing page is then saved exactly as the memo holds it, and a layout
// choice would not reach the file.
void TScreenShotForm::ShowPopupViewState()
{
    EditHtmlButton->SetCaption(PopupHtmlView ? " View Text" : " View HTML");
    EditHtmlButton->SetHint(PopupHtmlView ? "Edit the Text only" : "Edit the HTML code directly");
    for (TRadioButton* r : {TextBesideImageRadioButton, TextAboveImageRadioButton, TextBelowImageRadioButton})
        r->SetEnabled(!PopupHtmlView);
}

// ---- Reading a popup ----

// The title, text, layout and save marker of a page read; with loadPicture also its picture.
void TScreenShotForm::ReadPopupPage(const std::string& html, bool loadPicture)
{
    // This is the utility object's own expression object, not a private one: its subject and
    // expression stay changed after the call.
    TRegex& regex = *utility_->Regex;
    regex.Subject = html;
    // Returns a copy of the matches, with the whole match at 0 and the group at 1. An empty vector
    // means no match, so callers test for that before they index.
    const auto search = [&regex](const char* expression) {
        regex.Expression = expression;
        return regex.Search() ? regex.Matches : std::vector<std::string>();
    };
    // The marker's absence clears the tick, but its presence sets nothing. OpenPopup therefore
    // ticks the box before it calls.
    if (search(SaveExpression).empty())
        SaveImageCheckBox->SetChecked(false);
    if (loadPicture) {
        bool loaded = false;
        const std::vector<std::string> block = search(ImageExpression);
        if (!block.empty()) {
            // A second expression object searches inside the image block, so the shared one keeps
            // the page as its subject here.
            TRegex source;
            source.Subject = TrimText(block[1]);
            source.Expression = SourceExpression;
            if (source.Search()) {
                // The page's folder part is dropped and the bare name looked up in the images
                // folder: "images/Door.jpg" is sought as Popups/images/Door.jpg. An empty result
                // from Confined counts as no picture.
                const std::string picture = Confined(HelpFolder() + "Popups/images/", LastComponent(TrimText(source.Matches[1])));
                if (!picture.empty() && IsRegularFile(picture)) {
                    OpenFileDialog->FileName = picture;
                    ImageFileEdit->SetText(picture);
                    // Runs the same handler as the select button, with the file name already put
                    // in the dialog. It returns nothing, so ImageLoaded is read afterwards to
                    // learn whether the picture came in.
                    SelectImageButtonClick(nullptr);
                    loaded = ImageLoaded;
                }
            }
        }
        // A missing block, a block without a source, an absent file and a failed load all end
        // here, with a new screenshot in place of the page's picture.
        if (!loaded)
            TakeScreenshot();
    }
    // The subject is set again because the picture steps above call other methods of the form,
    // which may have used the shared expression object.
    regex.Subject = html;
    const std::vector<std::string> title = search(TitleExpression);
    if (!title.empty())
        PopupTitleEdit->SetText(UnescapeHtml(TrimText(title[1])));
    const std::vector<std::string> text = search(TextExpression);
    if (!text.empty()) {
        // A saved page holds "<br>" and CR LF for each line break, so dropping the tag leaves the
        // plain break: "One<br>\r\nTwo" reads back as "One\r\nTwo".
        PopupText = TrimLines(ReplaceAll(TrimText(text[1]), "<br>", ""));
    } else {
        // No text block to edit: the page's own HTML, so that a save cannot replace it with the hint.
        PopupHtmlView = true;
    }
    const std::vector<std::string> layout = search(LayoutExpression);
    const std::string side = layout.empty() ? std::string() : TrimText(layout[1]);
    // The border lies between text and picture, so "bottom" means the text is above and "top"
    // means it is below. Another side, or no match at all, gives Beside.
    TRadioButton* chosen = TextBesideImageRadioButton;
    if (side == "bottom")
        chosen = TextAboveImageRadioButton;
    else if (side == "top")
        chosen = TextBelowImageRadioButton;
    chosen->SetChecked(true);
}

// Fills the tab for the current control, or with placeholders when there is none. The defaults go
// in first and a readable page file then overrides what it contains, so a page that lacks a title
// keeps the control's name.
void TScreenShotForm::OpenPopup()
{
    const std::string name = CurrentName();
    PopupTitleEdit->SetText(HelpControl ? name : TitlePlaceholder);
    PopupText = HelpControl ? HintText(HelpControl->Hint()) : TextPlaceholder;
    PopupHtml = PopupText;
    PopupFileEdit->SetText(PopupFileName);
    ImageFileEdit->SetText(ImageFilePlaceholder);
    // Both flags are cleared before the page is read, since ReadPopupPage sets PopupHtmlView for a
    // page without a text block. Clearing them later would lose that.
    PopupHtmlView = PageHtmlView = false;
    SaveImageCheckBox->SetChecked(true);
    const std::string path = Confined(HelpFolder() + "Popups/", PopupFileName);
    std::string html;
    if (!path.empty() && IsRegularFile(path) && ReadWholeFile(path, html, MaxHelpFileSize)) {
        PopupHtml = html;
        ReadPopupPage(html, true);
    } else {
        // With no readable page there is no picture to look for, so the screenshot is taken
        // directly; in the other branch ReadPopupPage sees to the picture.
        TakeScreenshot();
    }
    ShowPopupViewState();
    ShowPageViewState();
    PopupTextMemo->SetText(PopupHtmlView ? PopupHtml : PopupText);
    Initialised = true;
}

// Does for another control what OpenPopup does at the start, but keeps the picture already loaded:
// it moves the selection to the new control's rectangle and has ReadPopupPage leave pictures
// alone. Without a control it changes nothing.
void TScreenShotForm::SwitchToControl()
{
    Handler("TScreenShotForm::SwitchToControl", [&] {
        if (!HelpControl)
            return;
        // The old selection is taken off before Selection is overwritten, while its rectangle is
        // still known.
        if (SelectionDrawn)
            DrawSelection(false);
        TSelection rect;
        Selection = ControlRect(HelpControl, rect) ? rect : TSelection();
        DrawSelection(true);
        const std::string name = CurrentName();
        // Must be set before the path is built further down, which reads PopupFileName to find the
        // new control's page.
        PopupFileName = PopupPathFor(name);
        SetCaption(name + ":  Creating Context Help File");
        PopupFileEdit->SetText(PopupFileName);
        ImageFileEdit->SetText(PopupImagePathFor(name));
        PopupTitleEdit->SetText(name);
        PopupText = HintText(HelpControl->Hint());
        PopupHtml = PopupText;
        PopupHtmlView = false;
        const std::string path = Confined(HelpFolder() + "Popups/", PopupFileName);
        std::string html;
        if (!path.empty() && IsRegularFile(path) && ReadWholeFile(path, html, MaxHelpFileSize)) {
            PopupHtml = html;
            ReadPopupPage(html, false);
        }
        ShowPopupViewState();
        PopupTextMemo->SetText(PopupHtmlView ? PopupHtml : PopupText);
        SelectLinkName();
    });
}

// ---- Buttons ----

void TScreenShotForm::EditHtmlButtonClick(TObject*)
{
    Handler("TScreenShotForm::EditHtmlButtonClick", [&] {
        // Each view has its own buffer: the memo's text is kept for the view being left and the
        // other buffer is shown. Nothing here converts between them, so an edit to the text does
        // not appear in the HTML until a save has built the page anew.
        const std::string kept = PopupTextMemo->Text();
        PopupHtmlView = !PopupHtmlView;
        if (PopupHtmlView) {
            PopupTextMemo->SetText(PopupHtml);
            PopupText = kept;
        } else {
            PopupTextMemo->SetText(PopupText);
            PopupHtml = kept;
        }
        ShowPopupViewState();
    });
}

namespace {

// Writes the picture under a temporary name in its folder and renames it into place.
bool WritePicture(const QImage& image, const std::string& path, const char* format)
{
    // The picture is encoded in memory first, so a failed encoding returns before the file is
    // touched and an earlier picture survives.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        return false;
    // Mode 0600 lets the owner alone read and write the file.
    return WriteFileAtomic(path, bytes.toStdString(), 0600) == TWriteResult::Written;
}

} // namespace

// Writes the page, then the picture, then makes sure the control has a link. With PreviewMode set
// the same steps go to Preview.html and Preview.jpg, so the popup's own files stay as they are.
// Each early return leaves the steps after it undone.
void TScreenShotForm::SaveButtonClick(TObject*)
{
    Handler("TScreenShotForm::SaveButtonClick", [&] {
        const std::string fileBox = TrimText(PopupFileEdit->Text());
        PopupFileEdit->SetText(fileBox);
        // The field is checked here, but the page's path is built from PopupFileName further down.
        if (fileBox.empty() || fileBox == PopupFilePlaceholder) {
            Box("Help Filename has not been specified.", "File Save Error", false);
            return;
        }
        const std::string imageBox = TrimText(ImageFileEdit->Text());
        ImageFileEdit->SetText(imageBox);
        if (imageBox.empty() || imageBox == ImageFilePlaceholder) {
            Box("Popup Image  Filename has not been specified.", "File Save Error", false);
            return;
        }
        const std::string popupFolder = HelpFolder() + "Popups/";
        const std::string imageFolder = popupFolder + "images/";
        const std::string imageName = LastComponent(imageBox);
        const std::string pagePath = Confined(popupFolder, PreviewMode ? std::string("Preview.html") : PopupFileName);
        const std::string imagePath = Confined(imageFolder, PreviewMode ? std::string("Preview.jpg") : imageName);
        // Both paths are settled before anything is written, so a bad picture name cannot leave a
        // page saved without its picture.
        if (pagePath.empty()) {
            Box("Help Filename has not been specified.", "File Save Error", false);
            return;
        }
        if (imagePath.empty()) {
            Box("Image filename undefined", "File Save Error", false);
            return;
        }
        std::string page;
        // The memo is written as it stands only when a page file already exists. Without one, even
        // in the HTML view, the page is built from the fields.
        if (PopupHtmlView && IsRegularFile(Confined(popupFolder, PopupFileName))) {
            page = PopupTextMemo->Text();
        } else {
            std::string title = TrimText(PopupTitleEdit->Text());
            if (title.empty() || title == TitlePlaceholder) {
                // A real save insists on a title, while a preview goes on with the placeholder in
                // its place.
                if (!PreviewMode) {
                    Box("Help File Title has not been specified.", "File Save Error", false);
                    return;
                }
                title = TitlePlaceholder;
            }
            // A "<br>" typed by hand becomes a line break here, and each break becomes "<br>" plus
            // CR LF in the body below. "One<br>Two" thus shows as two lines in the memo and is
            // saved as "One<br>\r\nTwo", the form ReadPopupPage takes apart.
            const std::string text = TrimLines(TrimText(ReplaceAll(TrimText(PopupTextMemo->Text()), "<br>", CrLf)));
            PopupTextMemo->SetText(text);
            if (!PreviewMode)
                PopupText = text;
            std::string body = ReplaceAll(TrimText(PopupText), CrLf, std::string("<br>") + CrLf);
            if (PreviewMode && body.empty())
                body = TextPlaceholder;
            // The title is escaped here and unescaped in ReadPopupPage, whereas the body is passed
            // on unescaped. The tick goes in as the save marker, which is how the next reading
            // knows it.
            page = PopupPage(EscapeHtml(title, false), SaveImageCheckBox->Checked(),
                             PreviewMode ? std::string("Preview.jpg") : imageName, body, CheckedLayout());
            if (!PreviewMode)
                PopupHtml = page;
        }
        // If the page cannot be written, neither the picture nor the link is touched.
        if (!utility_->WriteStrToFile(pagePath, page))
            return;
        const std::string ownPicture = Confined(imageFolder, imageName);
        // A preview prefers the picture already saved for this popup and copies its bytes
        // unchanged; the current selection is used only when there is no such file.
        if (PreviewMode && !ownPicture.empty() && IsRegularFile(ownPicture)) {
            std::string bytes;
            if (ReadWholeFile(ownPicture, bytes))
                WriteFileAtomic(imagePath, bytes, 0600);
        } else if (PreviewMode || SaveImageCheckBox->Checked()) {
            if (CopySelection()) {
                // The extension picks the encoder. BMP and JPG in either case are known; a name
                // with another extension gets no picture file here.
                const std::string extension = UpperExtension(imagePath);
                if (extension == "BMP")
                    WritePicture(SelectionBitmap, imagePath, "BMP");
                else if (extension == "JPG")
                    WritePicture(SelectionBitmap, imagePath, "JPG");
            }
        }
        if (HelpControl) {
            const std::string name = CurrentName();
            // The link list is searched by name first, so saving the same control again does not
            // add a second link.
            const bool listed = std::any_of(links_.begin(), links_.end(), [&](const auto& l) { return l.first == name; });
            if (!listed) {
                TSelection rect;
                ControlRect(HelpControl, rect);
                AddLinkItem(name, rect, true);
            }
            SelectLinkName();
        }
    });
}

void TScreenShotForm::PreviewButtonClick(TObject*)
{
    Handler("TScreenShotForm::PreviewButtonClick", [&] {
        if (!mainForm_ || !mainForm_->Corva)
            return;
        mainForm_->Corva->ContextHelp = true;
        PreviewMode = true;
        // The destructor clears PreviewMode on each way out, a thrown exception included. A flag
        // left set would send the next real save to the preview files.
        struct TPreviewEnds
        {
            bool& flag;
            ~TPreviewEnds() { flag = false; }
        } ends{PreviewMode};
        SaveButtonClick(this);
        // Cleared by hand as well, because the guard lives until the end of the lambda and the
        // help window should be opened with the flag already off.
        PreviewMode = false;
        THelpForm* help = mainForm_->HelpWindow();
        if (help->Widget()->isVisible()) {
            // Events are processed after hiding so that the window system has dealt with it before
            // the window is shown again with the new page.
            help->Hide();
            QCoreApplication::processEvents();
        }
        const std::string preview = Confined(HelpFolder() + "Popups/", "Preview.html");
        if (preview.empty() || !IsRegularFile(preview))
            return;
        help->PageUrl = "file://" + preview;
        // A maximised or minimised window is switched back first, so that the move below applies
        // to a window of normal size.
        if (help->Maximised() || help->Widget()->isMinimized())
            help->SysMaxButtonClick(help);
        help->Show();
        help->Widget()->move(Widget()->x() + 100, Widget()->y() + 100);
    });
}

void TScreenShotForm::SaveImageButtonClick(TObject*)
{
    Handler("TScreenShotForm::SaveImageButtonClick", [&] {
        const std::string box = TrimText(ImageFileEdit->Text());
        // The placeholder is turned into an empty path, so an untouched field and a name Confined
        // rejects end in the same warning.
        const std::string path = box == ImageFilePlaceholder ? std::string() : Confined(HelpFolder() + "Popups/images/", box);
        if (path.empty()) {
            Box("Image filename undefined", "Save Image Warning", true);
            return;
        }
        if (SelectionDrawn) {
            TSelection s = Selection;
            // Right and Bottom are exclusive: Left 10 and Right 110 give a width of 100. Without a
            // drawn selection the whole source picture is written instead.
            SelectionBitmap = SourceBitmap.copy(s.Left, s.Top, s.Right - s.Left, s.Bottom - s.Top);
            WritePicture(SelectionBitmap, path, "JPG");
        } else {
            WritePicture(SourceBitmap, path, "JPG");
        }
    });
}

void TScreenShotForm::DeletePopupFileButtonClick(TObject*)
{
    Handler("TScreenShotForm::DeletePopupFileButtonClick", [&] {
        // The name comes from the field, not from PopupFileName as in a save, so an edited field
        // changes which file is meant. The placeholder goes along so that an untouched field can
        // be told from a real name.
        DeleteNamedFile("TScreenShotForm::DeletePopupFileButtonClick", PopupFileEdit->Text(), PopupFilePlaceholder,
                        HelpFolder() + "Popups/", "Popup filename undefined", "Delete Popup File Warning");
    });
}

void TScreenShotForm::DeletePopupImageButtonClick(TObject*)
{
    Handler("TScreenShotForm::DeletePopupImageButtonClick", [&] {
        DeleteNamedFile("TScreenShotForm::DeletePopupImageButtonClick", ImageFileEdit->Text(), ImageFilePlaceholder,
                        HelpFolder() + "Popups/images/", "Image filename undefined", "Delete Image Warning");
    });
}
