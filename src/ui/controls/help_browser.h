// The help viewer's page view: local help pages shown with Qt's rich-text browser, confined to the
// help folder. Pages are the program's own HTML: tables, colours, fonts and borders are drawn; their
// scripts are for a real browser and never run here. Image maps work as in a browser: over an area
// the hand cursor and the area's title, a click on an area that calls showPopup(event, 'Name.html')
// shows Popups/Name.html in a small popup over the page.
//
// Nothing outside the help folder is read once links are resolved (symbolic links included), pages
// over MaxPageSize are refused, pictures decode only within MaxPicturePixels, nothing remote is
// fetched, and web links go to the dialog service's opener.
#pragma once

#include "ui/controls/help_popup_page.h"

#include <QRect>
#include <QTextBrowser>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QFrame;
class QLabel;
class QToolButton;
struct TFileStamp;
struct TFoundFile;

// One area of an image map as written in the page: its rectangle in picture pixels, its title, the
// popup page its showPopup names ("" for none) and its href.
struct THelpMapArea
{
    QRect Coords;
    std::string Title;
    std::string Popup;
    std::string Href;
};

// The maps of a page by name. An area whose coordinates are not four numbers from 0 to MaxCoord, or
// a map without its end tag, is passed over; a map keeps at most MaxAreas areas.
std::map<std::string, std::vector<THelpMapArea>> ParseHelpMaps(const std::string& html);
// What a page costs the document's parser: its elements, pictures, deepest nesting of elements
// left open and of tables.
struct THelpPageShape
{
    int Elements = 0;
    int Pictures = 0;
    int Depth = 0;
    int TableDepth = 0;
    // Characters of text outside tags and comments.
    long long Text = 0;
};
THelpPageShape HelpPageShape(const std::string& html);

class THelpBrowser : public QTextBrowser
{
public:
    static constexpr long long MaxPageSize = 4LL * 1024 * 1024;
    static constexpr int MaxTableDepth = 64;
    static constexpr int MaxDepth = 256;
    static constexpr int MaxElements = 5000;
    static constexpr int MaxPictures = 256;
    // Text the document shapes and lays out on the window's thread: 4 MB of it held the thread for
    // seconds; this much stays within a fraction of one. The program's pages hold a few kB.
    static constexpr long long MaxText = 128LL * 1024;
    static constexpr long long MaxPicturePixels = 4096LL * 4096;
    static constexpr int MaxAreas = 4096;
    static constexpr int MaxCoord = 100000;
    // Pages kept built (parsed, their pictures loaded): the program shows the same pages and
    // popups again and again.
    static constexpr size_t KeptPages = 8;

    // A popup view lays its page out without wrapping, at its natural size, with no scroll bars.
    explicit THelpBrowser(QWidget* parent, bool popupView = false);
    ~THelpBrowser() override;

    // The help folder; nothing outside it is shown or read.
    void SetRoot(const std::string& folder);
    const std::string& Root() const { return root_; }

    // Shows the page of a "file://" address or a path ("#..." ignored). A page outside the help
    // folder or missing is refused: false, the page shown stays. A page over the size limit or
    // nested too deeply shows NoHelp.html instead.
    bool Navigate(const std::string& address);
    bool Back();
    bool Forward();
    bool CanGoBack() const { return index_ > 0; }
    bool CanGoForward() const { return index_ + 1 < static_cast<int>(history_.size()); }
    // A popup's look: laid out at its natural size, without scroll bars.
    void SetPopupLook(bool on);
    // With a popup's look, a popup page written exactly in the program's own format (picture beside
    // one or more lines of plain text) is drawn by the view itself, as the document draws it, without
    // parsing it as HTML; any other page goes through the document. Off: every page does.
    void SetPaintsPlainPopups(bool on);
    // The page shown is such a popup, drawn by the view.
    bool PaintsPlainPopup() const;
    bool HasDocument() const { return !location_.empty(); }
    // The page's <title>, "" when it has none.
    std::string Title() const;
    // The page's text as shown, lines parted by line ends.
    std::string Text() const;
    // The page's file name ("index.html") and full path.
    std::string LocationName() const;
    const std::string& Location() const { return location_; }

    // The page's content size as it lays itself out: what its "idBody" element reports as
    // contentWidth and contentHeight. False while the page has no such element or no size.
    bool ContentSize(int& width, int& height) const;
    using TMeasure = std::function<bool(int& width, int& height)>;
    void SetMeasureForTesting(TMeasure measure) { measure_ = std::move(measure); }

    // Prints the page through the dialog service's print dialog.
    bool Print(const std::string& title);

    // The map areas of the page in viewport coordinates.
    std::vector<THelpMapArea> Areas() const;
    // Shows Popups/<popup> in the small popup with its top left at point (viewport coordinates),
    // kept inside the view. False when the page is refused.
    bool ShowPopup(const std::string& popup, QPoint point);
    void HidePopup();
    QFrame* Popup() const { return popup_; }
    THelpBrowser* PopupView() const { return popupView_; }
    QLabel* PopupTitle() const { return popupTitle_; }

    // After every page shown.
    std::function<void()> OnDocumentComplete;
    // Something on a page was refused; called at most once per page shown.
    std::function<void(const std::string& message)> OnRefused;

    // One page as built for showing.
    struct TBuiltPage;
    // The confined loader behind the document's resources: for the page shown, or for the page
    // whose document asks.
    QVariant LoadConfined(int type, const QUrl& name);
    QVariant LoadConfined(TBuiltPage* page, int type, const QUrl& name);
    // How many pages were parsed since the view was made: a page shown again while its file and
    // everything it loaded are unchanged is not parsed again.
    int PagesBuilt() const { return pagesBuilt_; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // The path that a reference from the page shown means, and the file's stamp as it was found;
    // false (with why) when it is not a file inside the help folder. The file may come back opened
    // for reading (found.File), the same file that was stamped.
    // fromPage: an address written in a page (percent-decoded, its scheme read); else a path.
    bool Resolve(const std::string& reference, bool fromPage, std::string& path, TFoundFile& found,
                 std::string& why) const;
    bool Open(const std::string& reference, bool fromPage);
    // complete: OnDocumentComplete is called; found: the page as it was found (its stamp taken
    // before it is read, so that a change while it is read shows as a change).
    bool Load(const std::string& path, bool record, bool complete = true, const TFoundFile* found = nullptr);
    // A popup drawn by the view is shown again through the document.
    void ShowThroughDocument();
    void Refused(const std::string& message);
    void AnchorClicked(const QUrl& url);
    QVariant LoadConfinedOnce(TBuiltPage* page, int type, const QUrl& name);
    TBuiltPage* Kept(const std::string& path);
    // A page's text as the document is given it, and its maps.
    struct TPageText
    {
        std::string Html;
        std::map<std::string, std::vector<THelpMapArea>> Maps;
        // A popup the view draws itself; Html is then the page as written.
        bool Plain = false;
        THelpPopupParts Popup;
    };
    // Reads and rewrites the page (from found's open file when there is one); false (with why) for a
    // page refused.
    bool Prepare(const std::string& path, const TFoundFile* found, TPageText& text, std::string& why) const;
    // A page's text rewritten for the document; false (with why) for a page too costly to parse.
    static bool Rewrite(std::string html, TPageText& text, std::string& why);
    bool PlainPopup(const TPageText& text) const;
    TBuiltPage* Build(const std::string& path, TPageText text, const TFileStamp* found);
    // Lays out a plain popup whose picture is loaded; false leaves the page to the document.
    bool LayOutPlainPopup(TBuiltPage& page, const THelpPopupParts& parts);
    void ShowPage(TBuiltPage* page);
    void Prune();
    void Forget();
    const THelpMapArea* AreaAt(QPoint point, std::vector<THelpMapArea>& areas) const;
    void BuildPopup();

    bool popupMode_;
    bool paintsPlainPopups_ = true;
    // The view's document while no page's document is shown (before any page, or a plain popup).
    QTextDocument* blank_ = nullptr;
    std::string root_;      // canonical, ends without "/"
    std::string location_;  // the page shown
    std::vector<std::string> history_;
    int index_ = -1;
    bool reported_ = false;
    // The pages kept built, the one shown last; page_ is the one shown (null before any).
    std::vector<std::unique_ptr<TBuiltPage>> built_;
    TBuiltPage* page_ = nullptr;
    int pagesBuilt_ = 0;
    TMeasure measure_;
    QFrame* popup_ = nullptr;
    QLabel* popupTitle_ = nullptr;
    QToolButton* popupClose_ = nullptr;
    THelpBrowser* popupView_ = nullptr;
};
