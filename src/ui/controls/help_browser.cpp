#include "ui/controls/help_browser.h"

#include "platform/atomic_file.h"
#include "toolkit/dialog_service.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <span>

#include <climits>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Marks a mapped picture's address so that the laid-out picture can be found again.
const char* const MapMark = "#qvmap=";

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The attributes of one tag ("<area a=\"1\" b='2' c=3>"), names lower-cased.
std::map<std::string, std::string> TagAttributes(const std::string& tag)
{
    std::map<std::string, std::string> attributes;
    size_t i = tag.find_first_of(" \t\r\n");
    while (i != std::string::npos && i < tag.size()) {
        while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/'))
            ++i;
        const size_t nameStart = i;
        while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '=' && tag[i] != '>' &&
               tag[i] != '/')
            ++i;
        if (i == nameStart)
            break;
        const std::string name = Lower(tag.substr(nameStart, i - nameStart));
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i])))
            ++i;
        std::string value;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i])))
                ++i;
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                const char quote = tag[i++];
                const size_t end = tag.find(quote, i);
                value = tag.substr(i, end == std::string::npos ? std::string::npos : end - i);
                i = end == std::string::npos ? tag.size() : end + 1;
            } else {
                const size_t start = i;
                while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '>')
                    ++i;
                value = tag.substr(start, i - start);
            }
        }
        attributes.emplace(name, value);
    }
    return attributes;
}

// Four numbers from 0 to THelpBrowser::MaxCoord, "left,top,right,bottom".
bool ParseCoords(const std::string& text, QRect& rect)
{
    int values[4];
    int count = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(start, end - start);
        part.erase(0, part.find_first_not_of(" \t"));
        part.erase(part.find_last_not_of(" \t") + 1);
        if (count == 4 || part.empty() || part.size() > 6 ||
            !std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); }))
            return false;
        values[count] = std::stoi(part);
        if (values[count++] > THelpBrowser::MaxCoord)
            return false;
        start = end + 1;
    }
    if (count != 4 || values[2] < values[0] || values[3] < values[1])
        return false;
    rect = QRect(QPoint(values[0], values[1]), QPoint(values[2], values[3]));
    return true;
}

std::string PopupOf(const std::string& onClick)
{
    static const QRegularExpression call(R"(showPopup\s*\(\s*event\s*,\s*'([^']+)')",
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = call.match(QString::fromStdString(onClick));
    return match.hasMatch() ? match.captured(1).toStdString() : std::string();
}

// The tags named tag ("<img", lower case) from position from; each call gives the next one.
bool NextTag(const std::string& html, const std::string& lowerHtml, const std::string& tag, size_t& from,
             size_t& start, size_t& end)
{
    for (;;) {
        start = lowerHtml.find(tag, from);
        if (start == std::string::npos)
            return false;
        const size_t after = start + tag.size();
        if (after < html.size() && !std::isspace(static_cast<unsigned char>(html[after])) && html[after] != '>' &&
            html[after] != '/') {
            from = after;
            continue;
        }
        end = html.find('>', after);
        if (end == std::string::npos)
            return false;
        from = end + 1;
        return true;
    }
}

std::string SafeMapName(const std::string& name)
{
    std::string safe;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')
            safe += c;
    return safe;
}

// Each picture with a usemap gets the map's name appended to its address.
std::string MarkMappedPictures(const std::string& html)
{
    const std::string lower = Lower(html);
    std::string out;
    size_t copied = 0;
    size_t from = 0;
    size_t start = 0;
    size_t end = 0;
    static const QRegularExpression source(R"((src\s*=\s*")([^"]*)("))", QRegularExpression::CaseInsensitiveOption);
    while (NextTag(html, lower, "<img", from, start, end)) {
        const std::string tag = html.substr(start, end - start + 1);
        const auto attributes = TagAttributes(tag);
        const auto usemap = attributes.find("usemap");
        if (usemap == attributes.end() || usemap->second.empty() || usemap->second[0] != '#')
            continue;
        QString marked = QString::fromStdString(tag);
        marked.replace(source, QStringLiteral("\\1\\2") + MapMark +
                                   QString::fromStdString(SafeMapName(usemap->second.substr(1))) + QStringLiteral("\\3"));
        out += html.substr(copied, start - copied) + marked.toStdString();
        copied = end + 1;
    }
    return out + html.substr(copied);
}

// Scripts never run here. A script left open runs to the page's end, as in a browser.
std::string WithoutScripts(const std::string& html)
{
    const std::string lower = Lower(html);
    std::string out;
    size_t copied = 0;
    for (size_t start = lower.find("<script"); start != std::string::npos; start = lower.find("<script", copied)) {
        out.append(html, copied, start - copied);
        const size_t close = lower.find("</script", start);
        const size_t end = close == std::string::npos ? std::string::npos : lower.find('>', close);
        if (end == std::string::npos)
            return out;
        copied = end + 1;
    }
    return out.append(html, copied, std::string::npos);
}

// The tag that starts at html[at] ('<'): its lower-case name ("" for none: text, a comment), whether
// it closes, and the position of its '>' (npos when it never ends).
struct TTagAt
{
    std::string Name;
    bool Closing = false;
    size_t End = std::string::npos;
};

TTagAt TagAt(const std::string& lower, size_t at)
{
    TTagAt tag;
    tag.Closing = at + 1 < lower.size() && lower[at + 1] == '/';
    const size_t nameStart = at + (tag.Closing ? 2 : 1);
    size_t nameEnd = nameStart;
    while (nameEnd < lower.size() && std::isalnum(static_cast<unsigned char>(lower[nameEnd])))
        ++nameEnd;
    tag.Name = lower.substr(nameStart, nameEnd - nameStart);
    if (!tag.Name.empty())
        tag.End = lower.find('>', nameEnd);
    return tag;
}

// A map page carries the popup box its scripts fill in a real browser ("popupDiv": a title bar with
// close pictures and a frame). Scripts never run here and the view draws its own popup, so the box
// would only show as stray pictures above the page: it is left out, nested blocks and all. Each
// tag is looked at once, so a hostile page costs no more than its length.
std::string WithoutScriptedPopup(const std::string& html)
{
    const std::string lower = Lower(html);
    size_t box = std::string::npos;
    int depth = 0;
    for (size_t at = lower.find('<'); at != std::string::npos; at = lower.find('<', at + 1)) {
        const TTagAt tag = TagAt(lower, at);
        if (tag.Name != "div")
            continue;
        if (tag.End == std::string::npos)
            break;
        if (tag.Closing) {
            if (box != std::string::npos && --depth == 0)
                return html.substr(0, box) + html.substr(tag.End + 1);
        } else if (box != std::string::npos) {
            ++depth;
        } else {
            const auto attributes = TagAttributes(html.substr(at, tag.End - at + 1));
            const auto id = attributes.find("id");
            if (id != attributes.end() && id->second == "popupDiv") {
                box = at;
                depth = 1;
            }
        }
        at = tag.End;
    }
    return html;  // never found, or never closed: the page stays as written
}

// The page's maps are read by the view itself; their areas would only cost the document's parser,
// which nests each <area> in the one before (100,000 of them take minutes).
std::string WithoutMaps(const std::string& html)
{
    const std::string lower = Lower(html);
    std::string out;
    size_t copied = 0;
    for (size_t at = lower.find('<'); at != std::string::npos; at = lower.find('<', at + 1)) {
        const TTagAt tag = TagAt(lower, at);
        if (tag.Name != "map" && tag.Name != "area")
            continue;
        if (tag.End == std::string::npos)
            break;
        out.append(html, copied, at - copied);
        copied = tag.End + 1;
        at = tag.End;
    }
    return out.append(html, copied, std::string::npos);
}

// Reads an open file of at most limit bytes, found with foundSize bytes; tooBig when it holds more.
bool ReadLimited(int file, long long limit, long long foundSize, std::string& text, bool& tooBig)
{
    text.clear();
    const auto room = [&text](std::size_t bytes, std::size_t) {
        text.resize(std::max(bytes, text.size()));
        return std::span<char>(text.data(), text.size());
    };
    std::size_t got = 0;
    int error = 0;
    const TOpenFileRead read = ReadOpenFile(file, static_cast<std::uint64_t>(std::max(foundSize, 0LL)),
                                            static_cast<std::uint64_t>(limit), room, got, error);
    tooBig = read == TOpenFileRead::TooLarge;
    text.resize(read == TOpenFileRead::Whole ? got : 0);
    return read == TOpenFileRead::Whole;
}

// The same by path. Opened without waiting, so that a pipe put in a file's place cannot hold the
// window's thread.
bool ReadLimited(const std::string& path, long long limit, std::string& text, bool& tooBig)
{
    tooBig = false;
    text.clear();
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return false;
    struct stat status {};
    const bool read = ::fstat(file, &status) == 0 && ReadLimited(file, limit, status.st_size, text, tooBig);
    ::close(file);
    return read;
}

// A JPEG cut short decodes to a grey remainder without an error: it must end with its end marker.
bool CompleteJpeg(const QByteArray& bytes)
{
    if (!bytes.startsWith(QByteArray("\xFF\xD8", 2)))
        return bytes.size() >= 4;  // not a JPEG
    return bytes.size() >= 4 && bytes.endsWith(QByteArray("\xFF\xD9", 2));
}

// How a JPEG picture was taken by DecodeJpeg.
enum class TJpegDecode { Decoded, LeftToReader, TooLarge };

// A JPEG picture decoded by the library the image reader decodes it with, with the reader's
// settings (the accurate transform, smooth upsampling, no turn by its orientation tag), straight
// into the form the painter draws. The reader's plug-in decodes to 24-bit rows and widens each,
// which for a popup's small picture costs as much as the decode itself. Only a picture decoded
// without a word from the library is taken, and only YCbCr, RGB and grey pictures, which the
// reader decodes to the same pixels; any other (CMYK, damaged data the reader may still show,
// a header the library refuses) is left to the reader, which then decides as before.
TJpegDecode DecodeJpeg(const std::string& bytes, long long maxPixels, QImage& image)
{
    // A fresh one for each picture: after an error in a header the library refuses every later one.
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), &tjDestroy);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto size = static_cast<unsigned long>(bytes.size());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colours = 0;
    if (!handle || tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colours) != 0 ||
        (colours != TJCS_YCbCr && colours != TJCS_RGB && colours != TJCS_GRAY))
        return TJpegDecode::LeftToReader;
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > maxPixels)
        return TJpegDecode::TooLarge;
    image = QImage(width, height, QImage::Format_RGB32);
    if (image.isNull() || tjDecompress2(handle.get(), data, size, image.bits(), width,
                                        static_cast<int>(image.bytesPerLine()), height, TJPF_BGRX, 0) != 0) {
        image = QImage();
        return TJpegDecode::LeftToReader;
    }
    return TJpegDecode::Decoded;
}

// A page's document: every resource goes through the confined loader and never falls back to the
// document's own loading (which would read any local file and decode "data:" addresses).
class TConfinedDocument : public QTextDocument
{
public:
    TConfinedDocument(THelpBrowser* browser, THelpBrowser::TBuiltPage* page)
        : QTextDocument(browser), browser_(browser), page_(page)
    {
        setUndoRedoEnabled(false);
    }

protected:
    QVariant loadResource(int type, const QUrl& name) override { return browser_->LoadConfined(page_, type, name); }

private:
    THelpBrowser* browser_;
    THelpBrowser::TBuiltPage* page_;
};

} // namespace

// What tells a file's bytes changed without reading them.
struct TFileStamp
{
    std::uintmax_t Size = 0;
    long long WrittenSeconds = 0;
    long long WrittenNanoseconds = 0;
    bool operator==(const TFileStamp&) const = default;
};

// A file as Resolve found it: its stamp, and the file itself opened for reading when it was found
// by its plain path (-1 when not).
struct TFoundFile
{
    TFileStamp Stamp;
    int File = -1;

    TFoundFile() = default;
    TFoundFile(const TFoundFile&) = delete;
    TFoundFile& operator=(const TFoundFile&) = delete;
    ~TFoundFile()
    {
        if (File >= 0)
            ::close(File);
    }
};

namespace {

TFileStamp StampOf(const struct stat& status)
{
    TFileStamp stamp;
    stamp.Size = static_cast<std::uintmax_t>(status.st_size);
    stamp.WrittenSeconds = status.st_mtim.tv_sec;
    stamp.WrittenNanoseconds = status.st_mtim.tv_nsec;
    return stamp;
}

// One look at the file, links followed: a page's first show stamps each file it loads.
bool StampOf(const std::string& path, TFileStamp& stamp)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    stamp = StampOf(status);
    return true;
}

// The real path of an existing file, links followed, as the kernel names what it opened, and the
// file's status: three calls where walking the path asks about each of its folders in turn. False
// when the file cannot be opened so, or /proc does not name it; the caller then walks the path.
bool RealPathOf(const std::string& path, std::string& real, struct stat& status)
{
    const int file = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (file < 0)
        return false;
    char name[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(file);
    const ssize_t length = ::readlink(self.c_str(), name, sizeof name);
    const bool named = length > 0 && static_cast<size_t>(length) < sizeof name && name[0] == '/' &&
                       ::fstat(file, &status) == 0;
    ::close(file);
    if (named)
        real.assign(name, static_cast<size_t>(length));
    return named;
}

// A path inside the help folder with no symbolic link anywhere along it is its own real path, so it
// needs no asking after. Opened for reading without waiting (the open refuses a link in any folder
// of the path, so only an entry of the help folder itself is ever opened; a pipe opens at once and
// is never read) and looked at through what was opened: two calls where finding the real path
// takes five more. -1 for anything else (a link, not a regular file, missing, a kernel without
// openat2): the caller then finds the real path the long way.
int OpenPlainPath(const std::string& path, struct stat& status)
{
    open_how how {};
    how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const int file = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
    if (file >= 0 && (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(file);
        return -1;
    }
    return file;
}

// The style fills a vertical scroll bar's whole height with gradients, row by row. A fill that many
// rows long is split across Qt's thread pool and the painter waits for the pieces, which costs
// several times the drawing itself. The bar is drawn in bands short enough to be filled on the
// window's thread, each into a picture of its own (the style replaces the painter's clip while it
// draws, so a clip could not hold it to the band); the bar is opaque, so the pixels are the same.
// A horizontal bar is as many rows as it is thick and is drawn whole.
class TBandedScrollBarStyle : public QProxyStyle
{
public:
    // Rows of one band: the raster engine fills fewer than 96 rows on the calling thread.
    static constexpr int BandRows = 64;

    explicit TBandedScrollBarStyle(QStyle* base) : QProxyStyle(base) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        const QRect& whole = option->rect;
        // On a scaled screen a band's edge may fall between device pixels: the bar is drawn whole.
        const bool scaled = painter->device()->devicePixelRatio() != 1.0;
        if (control != CC_ScrollBar || !bar || bar->orientation != Qt::Vertical || whole.height() <= BandRows || scaled) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        for (int from = 0; from < whole.height(); from += BandRows) {
            const QRect band(whole.left(), whole.top() + from, whole.width(), std::min(BandRows, whole.height() - from));
            QImage drawn(band.size(), QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::transparent);
            QPainter bandPainter(&drawn);
            bandPainter.setRenderHints(painter->renderHints());
            bandPainter.translate(-band.topLeft());
            QProxyStyle::drawComplexControl(control, option, &bandPainter, widget);
            bandPainter.end();
            painter->drawImage(band.topLeft(), drawn);
        }
    }
};

// One for all views, made from the application's style as the scroll bars would have it.
QStyle* BandedScrollBarStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new TBandedScrollBarStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(qApp);
    }
    return style;
}

// How the document lays out a popup of the program's own format, the text beside the picture: the
// page's margin is the document's own (the body's "margin: 0px" is not read), the table's "3px"
// cell spacing reads as no number and stays the document's 2, the text cell has a 1-pixel border at
// its left and 3 pixels of padding at each side, and text and picture sit at the top of their cells.
constexpr int PopupSpacing = 2;
constexpr int PopupRule = 1;
constexpr int PopupPadding = 3;
const QColor PopupBackground(0xFF, 0xFF, 0xE7);
const QColor PopupRuleColour(0x0A, 0x24, 0x6A);
const QColor PopupTextColour(0x00, 0x36, 0x75);

// The table's font: the families it names and 12 pixels, the rest the view's.
QFont PopupFont(QFont font)
{
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("verdana"), QStringLiteral("arial"),
                      QStringLiteral("helvetica")});
    font.setPixelSize(12);
    return font;
}

// Text the document shows as written: printable ASCII without markup, entities or runs of blanks
// (which it would fold), neither starting nor ending with a blank.
bool AsWritten(const std::string& text)
{
    if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.find("  ") != std::string::npos)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c >= ' ' && c <= '~' && c != '<' && c != '>' && c != '&';
    });
}

// The lines of a popup's text block, split at its line breaks; empty when a line is not plain text.
std::vector<std::string> PlainLines(const std::string& body)
{
    static const std::string Break = "<br>\r\n";
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t end = body.find(Break, start);
        lines.push_back(body.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!AsWritten(lines.back()))
            return {};
        if (end == std::string::npos)
            return lines;
        start = end + Break.size();
    }
}

} // namespace

// A popup drawn by the view itself, each part where the document would place it.
struct TPlainPopupPage
{
    std::string Title;
    QImage Picture;
    QPoint PictureAt;
    QRect Table;  // the table's background
    QRect Rule;   // the text cell's left border
    QPointF TextAt;
    QTextLayout Text;
    QSize Content;
};

// A page parsed, its pictures and style sheets loaded and converted, its maps read; kept while its
// file and every file it loaded are unchanged. A page that had something refused is built afresh
// each time (a missing picture may arrive).
struct THelpBrowser::TBuiltPage
{
    std::string Path;
    std::vector<std::pair<std::string, TFileStamp>> Files;
    QTextDocument* Document = nullptr;  // a child of the view, deleted when the page is forgotten
    std::unique_ptr<TPlainPopupPage> Plain;  // instead of a document
    std::map<std::string, std::vector<THelpMapArea>> Maps;
    bool HasBody = false;
    bool Stale = false;  // changed since: never shown again, gone once no longer shown
    std::set<QString> Refused;
    // What the page has loaded: the document asks for a picture at every layout and paint.
    std::map<std::pair<int, QString>, QVariant> Loaded;
};

std::map<std::string, std::vector<THelpMapArea>> ParseHelpMaps(const std::string& html)
{
    std::map<std::string, std::vector<THelpMapArea>> maps;
    const std::string lower = Lower(html);
    size_t from = 0;
    size_t start = 0;
    size_t end = 0;
    while (NextTag(html, lower, "<map", from, start, end)) {
        const auto attributes = TagAttributes(html.substr(start, end - start + 1));
        auto name = attributes.find("name");
        if (name == attributes.end())
            name = attributes.find("id");
        const size_t close = lower.find("</map", end);
        if (close == std::string::npos)
            break;  // a map never closed is no map
        if (name == attributes.end() || name->second.empty()) {
            from = close;
            continue;
        }
        std::vector<THelpMapArea>& areas = maps[SafeMapName(name->second)];
        const std::string body = html.substr(end + 1, close - end - 1);
        const std::string lowerBody = lower.substr(end + 1, close - end - 1);
        size_t at = 0;
        size_t areaStart = 0;
        size_t areaEnd = 0;
        while (areas.size() < THelpBrowser::MaxAreas && NextTag(body, lowerBody, "<area", at, areaStart, areaEnd)) {
            const auto area = TagAttributes(body.substr(areaStart, areaEnd - areaStart + 1));
            const auto shape = area.find("shape");
            const auto coords = area.find("coords");
            THelpMapArea parsed;
            if ((shape != area.end() && Lower(shape->second) != "rect") || coords == area.end() ||
                !ParseCoords(coords->second, parsed.Coords))
                continue;
            if (const auto title = area.find("title"); title != area.end())
                parsed.Title = title->second;
            if (const auto click = area.find("onclick"); click != area.end())
                parsed.Popup = PopupOf(click->second);
            if (const auto href = area.find("href"); href != area.end())
                parsed.Href = href->second;
            areas.push_back(parsed);
        }
        from = close;
    }
    return maps;
}

THelpPageShape HelpPageShape(const std::string& html)
{
    // Elements that never hold others, and those a browser closes by itself at the next of their kind.
    static const std::set<std::string> empty = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                                "link", "meta", "param", "source", "track", "wbr"};
    static const std::set<std::string> closedBySiblings = {"p", "li", "dt", "dd", "tr", "td", "th", "option"};
    const std::string lower = Lower(html);
    THelpPageShape shape;
    int depth = 0;
    int tables = 0;
    size_t textFrom = 0;  // where the text after the last tag or comment starts
    for (size_t at = lower.find('<'); at != std::string::npos; at = lower.find('<', at + 1)) {
        if (lower.compare(at, 4, "<!--") == 0) {
            shape.Text += static_cast<long long>(at - textFrom);
            at = lower.find("-->", at);
            if (at == std::string::npos)
                return shape;
            at += 2;
            textFrom = at + 1;
            continue;
        }
        const TTagAt tag = TagAt(lower, at);
        if (tag.Name.empty())
            continue;
        shape.Text += static_cast<long long>(at - textFrom);
        if (tag.End == std::string::npos)
            return shape;  // the rest is one tag never ended
        at = tag.End;
        textFrom = at + 1;
        if (tag.Name == "table") {
            tables = tag.Closing ? std::max(0, tables - 1) : tables + 1;
            shape.TableDepth = std::max(shape.TableDepth, tables);
        }
        const bool holds = !empty.count(tag.Name) && !closedBySiblings.count(tag.Name);
        if (tag.Closing) {
            if (holds && depth > 0)
                --depth;
            continue;
        }
        ++shape.Elements;
        if (tag.Name == "img")
            ++shape.Pictures;
        const bool selfClosed = lower[tag.End - 1] == '/';
        if (holds && !selfClosed)
            shape.Depth = std::max(shape.Depth, ++depth);
    }
    shape.Text += static_cast<long long>(lower.size() - std::min(textFrom, lower.size()));
    return shape;
}

THelpBrowser::THelpBrowser(QWidget* parent, bool popupView) : QTextBrowser(parent), popupMode_(popupView)
{
    blank_ = new TConfinedDocument(this, nullptr);
    setDocument(blank_);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFrameShape(QFrame::NoFrame);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setStyle(BandedScrollBarStyle());
    SetPopupLook(popupView);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { AnchorClicked(url); });
}

// The pages' documents are the view's children and go with it.
THelpBrowser::~THelpBrowser() = default;

void THelpBrowser::SetPopupLook(bool on)
{
    popupMode_ = on;
    setLineWrapMode(on ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (!on)
        ShowThroughDocument();
}

void THelpBrowser::SetPaintsPlainPopups(bool on)
{
    paintsPlainPopups_ = on;
    if (!on)
        ShowThroughDocument();
}

bool THelpBrowser::PaintsPlainPopup() const { return page_ && page_->Plain; }

void THelpBrowser::ShowThroughDocument()
{
    if (!PaintsPlainPopup())
        return;
    // Built again, as the document lays it out now; the page shown stays, so nobody is told.
    page_->Stale = true;
    const bool paints = paintsPlainPopups_;
    paintsPlainPopups_ = false;
    Load(location_, false, false);
    paintsPlainPopups_ = paints;
}

void THelpBrowser::SetRoot(const std::string& folder)
{
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(fs::path(folder), error);
    std::string root = error ? std::string() : canonical.string();
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    // Pages built under another folder were confined to it, not to this one.
    if (root != root_)
        Forget();
    root_ = root;
    if (popupView_)
        popupView_->SetRoot(folder);
}

std::string THelpBrowser::Title() const
{
    return PaintsPlainPopup() ? page_->Plain->Title : documentTitle().toStdString();
}

std::string THelpBrowser::Text() const
{
    QString text = PaintsPlainPopup() ? page_->Plain->Text.text() : document()->toPlainText();
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text.toStdString();
}

std::string THelpBrowser::LocationName() const { return fs::path(location_).filename().string(); }

bool THelpBrowser::Resolve(const std::string& reference, bool fromPage, std::string& path, TFoundFile& found,
                           std::string& why) const
{
    if (root_.empty()) {
        why = "no help folder";
        return false;
    }
    std::string target = reference;
    const QUrl url(QString::fromStdString(reference));
    const QString scheme = fromPage ? url.scheme().toLower() : QString();
    if (!fromPage) {
        // a path as it stands
    } else if (scheme == "file") {
        target = url.path(QUrl::FullyDecoded).toStdString();
    } else if (!scheme.isEmpty() && scheme.size() > 1) {
        why = "not a help page: " + reference.substr(0, 80);
        return false;
    } else {
        target = QUrl::fromPercentEncoding(QByteArray::fromStdString(reference)).toStdString();
        const size_t cut = target.find_first_of("#?");
        if (cut != std::string::npos)
            target.erase(cut);
    }
    if (target.empty()) {
        why = "empty address";
        return false;
    }
    fs::path joined(target);
    if (joined.is_relative())
        joined = (location_.empty() ? fs::path(root_) : fs::path(location_).parent_path()) / joined;
    const std::string normal = joined.lexically_normal().string();
    std::string resolved;
    struct stat status {};
    bool regular = false;
    // The help folder is held by its real path, and an absolute path made normal has no "..": below
    // it, a path without links names the file itself.
    if (normal.compare(0, root_.size() + 1, root_ + "/") == 0 &&
        (found.File = OpenPlainPath(normal, status)) >= 0) {
        resolved = normal;
        regular = true;
        found.Stamp = StampOf(status);
    } else if (RealPathOf(normal, resolved, status)) {
        regular = S_ISREG(status.st_mode);
        found.Stamp = StampOf(status);
    } else {
        std::error_code error;
        const fs::path canonical = fs::weakly_canonical(normal, error);
        if (error)
            resolved.clear();
        else
            resolved = canonical.string();
        regular = !error && fs::is_regular_file(canonical, error) && StampOf(resolved, found.Stamp);
    }
    if (resolved.compare(0, root_.size() + 1, root_ + "/") != 0) {
        why = "outside the help folder: " + reference.substr(0, 80);
        return false;
    }
    if (!regular) {
        why = "missing: " + reference.substr(0, 80);
        return false;
    }
    path = resolved;
    return true;
}

void THelpBrowser::Refused(const std::string& message)
{
    if (reported_)
        return;
    reported_ = true;
    if (OnRefused)
        OnRefused(message);
}

bool THelpBrowser::Navigate(const std::string& address)
{
    // The viewer's own addresses are "file://" + a path as it stands, blanks and all: not decoded.
    std::string reference = address.compare(0, 7, "file://") == 0 ? address.substr(7) : address;
    const size_t cut = reference.find('#');
    if (cut != std::string::npos)
        reference.erase(cut);
    return Open(reference, false);
}

bool THelpBrowser::Open(const std::string& reference, bool fromPage)
{
    std::string path;
    std::string why;
    TFoundFile found;
    if (!Resolve(reference, fromPage, path, found, why)) {
        reported_ = false;
        Refused("Help page refused, " + why);
        return false;
    }
    return Load(path, true, true, &found);
}

bool THelpBrowser::Back()
{
    if (!CanGoBack())
        return false;
    --index_;
    return Load(history_[index_], false);
}

bool THelpBrowser::Forward()
{
    if (!CanGoForward())
        return false;
    ++index_;
    return Load(history_[index_], false);
}

bool THelpBrowser::Prepare(const std::string& path, const TFoundFile* found, TPageText& text, std::string& why) const
{
    bool tooBig = false;
    std::string html;
    const bool read = found && found->File >= 0
                          ? ReadLimited(found->File, MaxPageSize, static_cast<long long>(found->Stamp.Size), html, tooBig)
                          : ReadLimited(path, MaxPageSize, html, tooBig);
    if (!read) {
        why = tooBig ? "too big" : "unreadable";
        return false;
    }
    if (popupMode_ && paintsPlainPopups_ && ReadHelpPopupPage(html, text.Popup) && PlainPopup(text)) {
        text.Plain = true;
        text.Html = std::move(html);
        return true;
    }
    return Rewrite(std::move(html), text, why);
}

bool THelpBrowser::PlainPopup(const TPageText& text) const
{
    const THelpPopupParts& parts = text.Popup;
    const std::string& picture = parts.ImageName;
    return parts.Layout == THelpPopupLayout::Beside && AsWritten(parts.Title) && !PlainLines(parts.Body).empty() &&
           !picture.empty() && picture[0] != '.' && std::all_of(picture.begin(), picture.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '.' || c == '_' || c == '-';
           });
}

bool THelpBrowser::Rewrite(std::string html, TPageText& text, std::string& why)
{
    text.Plain = false;
    html = WithoutScriptedPopup(WithoutScripts(html));
    text.Maps = ParseHelpMaps(html);
    text.Html = WithoutMaps(html);
    // The document's parser nests each element in the one left open before it and lays out many
    // pictures slowly: beyond these a page would hold the window's thread for seconds.
    const THelpPageShape shape = HelpPageShape(text.Html);
    if (shape.TableDepth > MaxTableDepth || shape.Depth > MaxDepth) {
        why = "nested too deeply";
        return false;
    }
    if (shape.Elements > MaxElements || shape.Pictures > MaxPictures) {
        why = "too many elements";
        return false;
    }
    if (shape.Text > MaxText) {
        why = "too much text";
        return false;
    }
    return true;
}

bool THelpBrowser::Load(const std::string& path, bool record, bool complete, const TFoundFile* found)
{
    reported_ = false;
    std::string shown = path;
    TBuiltPage* page = Kept(path);
    if (!page) {
        TPageText text;
        std::string why;
        if (!Prepare(path, found, text, why)) {
            Refused("Help page refused, " + why + ": " + fs::path(path).filename().string());
            shown = root_ + "/NoHelp.html";
            if (path == shown)
                return false;
            page = Kept(shown);
            if (!page && !Prepare(shown, nullptr, text, why))
                return false;
        }
        location_ = shown;  // the page's own references resolve from its folder
        if (!page)
            page = Build(shown, std::move(text), shown == path && found ? &found->Stamp : nullptr);
    }
    HidePopup();
    location_ = shown;
    ShowPage(page);
    if (record) {
        if (index_ >= 0)
            history_.resize(index_ + 1);
        history_.push_back(shown);
        index_ = static_cast<int>(history_.size()) - 1;
    }
    if (complete && OnDocumentComplete)
        OnDocumentComplete();
    return true;
}

void THelpBrowser::ShowPage(TBuiltPage* page)
{
    page_ = page;
    if (page->Plain) {
        // Drawn by the view over its blank document, which holds nothing to select or scroll.
        if (document() != blank_)
            setDocument(blank_);
        viewport()->update();
    } else if (document() == page->Document) {
        // Shown again as it was first shown: from its top, nothing selected.
        setTextCursor(QTextCursor(document()));
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    } else {
        setDocument(page->Document);
    }
    Prune();
}

THelpBrowser::TBuiltPage* THelpBrowser::Kept(const std::string& path)
{
    const auto at = std::find_if(built_.begin(), built_.end(),
                                 [&](const auto& page) { return !page->Stale && page->Path == path; });
    if (at == built_.end())
        return nullptr;
    TBuiltPage* page = at->get();
    page->Stale = !page->Refused.empty() || !std::all_of(page->Files.begin(), page->Files.end(), [](const auto& file) {
        TFileStamp now;
        return StampOf(file.first, now) && now == file.second;
    });
    if (page->Stale)
        return nullptr;
    std::rotate(at, at + 1, built_.end());  // the one shown last
    return page;
}

THelpBrowser::TBuiltPage* THelpBrowser::Build(const std::string& path, TPageText text, const TFileStamp* found)
{
    auto page = std::make_unique<TBuiltPage>();
    page->Path = path;
    TFileStamp stamp;
    if (found)
        page->Files.emplace_back(path, *found);
    else if (StampOf(path, stamp))
        page->Files.emplace_back(path, stamp);
    if (text.Plain && LayOutPlainPopup(*page, text.Popup)) {
        ++pagesBuilt_;
        built_.push_back(std::move(page));
        return built_.back().get();
    }
    if (text.Plain) {
        // The picture would not load: the document shows the page as it shows a missing picture.
        // The format is small and flat, so the rewriting never refuses it.
        std::string why;
        Rewrite(std::move(text.Html), text, why);
    }
    page->Maps = std::move(text.Maps);
    static const QRegularExpression body(R"(id\s*=\s*"idBody")", QRegularExpression::CaseInsensitiveOption);
    page->HasBody = body.match(QString::fromStdString(text.Html)).hasMatch();
    auto* document = new TConfinedDocument(this, page.get());
    page->Document = document;
    document->setDefaultFont(font());
    // No layout until the view gives the page its width: taking the document, the view sets its
    // wrapping and then its width, and each would lay the whole page out again.
    document->setPageSize(QSizeF(0, 0));
    document->setBaseUrl(QUrl::fromLocalFile(QString::fromStdString(fs::path(path).parent_path().string() + "/")));
    document->setHtml(QString::fromUtf8(MarkMappedPictures(text.Html)));
    ++pagesBuilt_;
    built_.push_back(std::move(page));
    return built_.back().get();
}

void THelpBrowser::Prune()
{
    // Changed pages and the oldest beyond KeptPages go; the page shown never does.
    size_t fresh = std::count_if(built_.begin(), built_.end(), [](const auto& page) { return !page->Stale; });
    for (auto at = built_.begin(); at != built_.end();) {
        TBuiltPage* page = at->get();
        const bool surplus = !page->Stale && fresh > KeptPages;
        if (page == page_ || (!page->Stale && !surplus)) {
            ++at;
            continue;
        }
        if (!page->Stale)
            --fresh;
        delete page->Document;
        at = built_.erase(at);
    }
}

void THelpBrowser::Forget()
{
    if (built_.empty())
        return;
    setDocument(blank_);
    for (const auto& page : built_)
        delete page->Document;
    built_.clear();
    page_ = nullptr;
}

QVariant THelpBrowser::LoadConfined(int type, const QUrl& name) { return LoadConfined(page_, type, name); }

QVariant THelpBrowser::LoadConfined(TBuiltPage* page, int type, const QUrl& name)
{
    if (!page)
        return LoadConfinedOnce(nullptr, type, name);
    const QString key = name.toString();
    if (page->Refused.count(key))
        return {};
    const auto loaded = page->Loaded.find({type, key});
    if (loaded != page->Loaded.end())
        return loaded->second;
    QVariant resource = LoadConfinedOnce(page, type, name);
    if (resource.isValid())
        page->Loaded.emplace(std::make_pair(type, key), resource);
    return resource;
}

QVariant THelpBrowser::LoadConfinedOnce(TBuiltPage* page, int type, const QUrl& name)
{
    const QString key = name.toString();
    std::string reference = key.toStdString();
    const size_t mark = reference.find(MapMark);
    if (mark != std::string::npos)
        reference.erase(mark);
    auto refuse = [&](const std::string& why) {
        if (page)
            page->Refused.insert(key);
        Refused("Help resource refused, " + why);
        return QVariant();
    };
    std::string path;
    std::string why;
    TFoundFile found;
    if (!Resolve(reference, true, path, found, why))
        return refuse(why);
    const TFileStamp& stamp = found.Stamp;
    if (page)
        page->Files.emplace_back(path, stamp);
    // Read once: the checks and the decoder look at the same bytes.
    auto readFound = [&](std::string& text) {
        bool tooBig = false;
        return found.File >= 0 ? ReadLimited(found.File, MaxPageSize, static_cast<long long>(stamp.Size), text, tooBig)
                               : ReadLimited(path, MaxPageSize, text, tooBig);
    };
    if (type == QTextDocument::ImageResource) {
        const std::string file = fs::path(path).filename().string();
        std::string read;
        if (static_cast<long long>(stamp.Size) > MaxPageSize || !readFound(read))
            return refuse("picture unreadable: " + file);
        QByteArray bytes = QByteArray::fromRawData(read.data(), static_cast<qsizetype>(read.size()));
        if (!CompleteJpeg(bytes))
            return refuse("picture unreadable: " + file);
        // The name's suffix hints the format first, as it does when the reader opens the file.
        const QByteArray suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower().toLatin1();
        if (suffix == "jpg" || suffix == "jpeg") {
            QImage image;
            switch (DecodeJpeg(read, MaxPicturePixels, image)) {
            case TJpegDecode::Decoded:
                return image;
            case TJpegDecode::TooLarge:
                return refuse("picture too large: " + file);
            case TJpegDecode::LeftToReader:
                break;
            }
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, suffix);
        const QSize size = reader.size();
        if (!size.isValid() || static_cast<long long>(size.width()) * size.height() > MaxPicturePixels)
            return refuse("picture too large: " + file);
        QImage image;
        if (!reader.read(&image))
            return refuse("picture unreadable: " + file);
        // In the form the painter draws without converting at every paint.
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
    }
    if (type == QTextDocument::StyleSheetResource) {
        std::string text;
        if (!readFound(text))
            return refuse("style sheet unreadable: " + fs::path(path).filename().string());
        return QString::fromUtf8(text);
    }
    return refuse("resource kind not shown");
}

void THelpBrowser::AnchorClicked(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const std::string address = url.toString().toStdString();
    if (scheme == "http" || scheme == "https" || scheme == "mailto") {
        Dialogs().OpenUrl(address);
        return;
    }
    if (address.empty() || address[0] == '#' || (!scheme.isEmpty() && scheme != "file"))
        return;  // "javascript:", "data:" and the like do nothing here
    Open(address, true);
}

bool THelpBrowser::ContentSize(int& width, int& height) const
{
    if (measure_)
        return measure_(width, height);
    if (PaintsPlainPopup()) {
        width = page_->Plain->Content.width();
        height = page_->Plain->Content.height();
        return true;
    }
    if (!page_ || page_->Document != document() || !page_->HasBody || document()->isEmpty())
        return false;
    const QSizeF size = document()->size();
    // A popup's page does not wrap, but it is laid out across the view's width while the view is
    // still as wide as it was before (the viewer reused for a popup): its own width is the ideal one.
    width = static_cast<int>(std::ceil(popupMode_ ? std::min(size.width(), document()->idealWidth())
                                                  : document()->idealWidth()));
    height = static_cast<int>(std::ceil(size.height()));
    return width > 0 && height > 0;
}

bool THelpBrowser::Print(const std::string& title)
{
    // A popup drawn by the view is printed as the document lays it out.
    const bool paints = paintsPlainPopups_;
    SetPaintsPlainPopups(false);
    paintsPlainPopups_ = paints;
    return Dialogs().Print(title, [this](QPagedPaintDevice& device) { document()->print(&device); });
}

std::vector<THelpMapArea> THelpBrowser::Areas() const
{
    std::vector<THelpMapArea> placed;
    if (!page_ || page_->Document != document())
        return placed;
    QTextDocument* doc = document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            const QTextImageFormat image = fragment.charFormat().toImageFormat();
            const QString name = image.name();
            const int mark = name.indexOf(MapMark);
            if (mark < 0)
                continue;
            const auto map = page_->Maps.find(name.mid(mark + static_cast<int>(strlen(MapMark))).toStdString());
            const QTextLayout* text = block.layout();
            if (map == page_->Maps.end() || !text)
                continue;
            const int offset = fragment.position() - block.position();
            const QTextLine line = text->lineForTextPosition(offset);
            if (!line.isValid())
                continue;
            double height = image.height();
            if (height <= 0)
                height = doc->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>().height();
            const QRectF box = layout->blockBoundingRect(block);
            const QPoint origin(static_cast<int>(box.left() + line.cursorToX(offset)),
                                static_cast<int>(box.top() + line.y() + line.ascent() - height));
            for (THelpMapArea area : map->second) {
                area.Coords.translate(origin - scroll);
                placed.push_back(area);
            }
        }
    }
    return placed;
}

const THelpMapArea* THelpBrowser::AreaAt(QPoint point, std::vector<THelpMapArea>& areas) const
{
    areas = Areas();
    for (const THelpMapArea& area : areas)
        if (area.Coords.contains(point))
            return &area;
    return nullptr;
}

void THelpBrowser::mouseMoveEvent(QMouseEvent* event)
{
    QTextBrowser::mouseMoveEvent(event);
    if (!page_ || page_->Maps.empty())
        return;
    std::vector<THelpMapArea> areas;
    const QPoint point = event->position().toPoint();
    if (const THelpMapArea* area = AreaAt(point, areas)) {
        viewport()->setCursor(Qt::PointingHandCursor);
        if (!area->Title.empty())
            QToolTip::showText(viewport()->mapToGlobal(point), QString::fromStdString(area->Title), viewport());
    } else {
        viewport()->unsetCursor();
        QToolTip::hideText();
    }
}

void THelpBrowser::mousePressEvent(QMouseEvent* event)
{
    // A click elsewhere closes the popup.
    if (popup_ && popup_->isVisible() && !popup_->geometry().contains(event->position().toPoint()))
        HidePopup();
    QTextBrowser::mousePressEvent(event);
}

void THelpBrowser::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && page_ && !page_->Maps.empty()) {
        std::vector<THelpMapArea> areas;
        const QPoint point = event->position().toPoint();
        if (const THelpMapArea* area = AreaAt(point, areas)) {
            if (!area->Popup.empty())
                ShowPopup(area->Popup, point);
            else if (!area->Href.empty() && area->Href != "#")
                AnchorClicked(QUrl(QString::fromStdString(area->Href)));
            event->accept();
            return;
        }
    }
    QTextBrowser::mouseReleaseEvent(event);
}

void THelpBrowser::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

bool THelpBrowser::LayOutPlainPopup(TBuiltPage& page, const THelpPopupParts& parts)
{
    const QVariant loaded = LoadConfined(&page, QTextDocument::ImageResource,
                                         QUrl(QString::fromStdString("./images/" + parts.ImageName)));
    if (!loaded.canConvert<QImage>() || loaded.value<QImage>().isNull())
        return false;
    auto plain = std::make_unique<TPlainPopupPage>();
    plain->Title = parts.Title;
    plain->Picture = loaded.value<QImage>();
    // One paragraph, its lines parted by line separators, as the document makes of the breaks.
    QString text;
    for (const std::string& line : PlainLines(parts.Body)) {
        if (!text.isEmpty())
            text += QChar::LineSeparator;
        text += QString::fromLatin1(line);
    }
    text += QLatin1Char(' ');
    QTextLayout& layout = plain->Text;
    layout.setText(text);
    layout.setFont(PopupFont(font()));
    QTextOption option = blank_->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    // The document gives the first character a format of its own (the anchor of the body's id), so
    // it is shaped apart from the rest.
    QTextCharFormat first;
    first.setAnchor(true);
    first.setAnchorNames({QStringLiteral("idBody")});
    layout.setFormats({{0, 1, first}, {1, static_cast<int>(text.size()) - 1, QTextCharFormat()}});
    qreal textWidth = 0;
    int textHeight = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, textHeight));
        // Each line starts at a whole pixel below the one before.
        textHeight += static_cast<int>(std::ceil(line.ascent() + line.descent() + line.leading()));
        textWidth = std::max(textWidth, line.naturalTextWidth());
    }
    layout.endLayout();
    const int margin = static_cast<int>(blank_->documentMargin());
    const QSize picture = plain->Picture.size();
    const int row = std::max(picture.height(), textHeight);
    const int textCell = PopupRule + PopupPadding + static_cast<int>(std::ceil(textWidth)) + PopupPadding;
    plain->Table = QRect(margin, margin, PopupSpacing + picture.width() + PopupSpacing + textCell + PopupSpacing,
                         PopupSpacing + row + PopupSpacing);
    plain->PictureAt = QPoint(margin + PopupSpacing, margin + PopupSpacing);
    plain->Rule = QRect(plain->PictureAt.x() + picture.width() + PopupSpacing, plain->PictureAt.y(), PopupRule, row);
    plain->TextAt = QPointF(plain->Rule.x() + PopupRule + PopupPadding, plain->PictureAt.y());
    plain->Content = QSize(plain->Table.width() + 2 * margin, plain->Table.height() + 2 * margin);
    page.Plain = std::move(plain);
    return true;
}

void THelpBrowser::paintEvent(QPaintEvent* event)
{
    if (!PaintsPlainPopup()) {
        QTextBrowser::paintEvent(event);
        return;
    }
    // The viewport's own background is already filled, as for the document.
    const TPlainPopupPage& plain = *page_->Plain;
    QPainter painter(viewport());
    painter.fillRect(plain.Table, PopupBackground);
    painter.drawImage(plain.PictureAt, plain.Picture);
    painter.fillRect(plain.Rule, PopupRuleColour);
    painter.setPen(PopupTextColour);
    plain.Text.draw(&painter, plain.TextAt);
}

bool THelpBrowser::viewportEvent(QEvent* event)
{
    // A view that is not shown is told its size only when it is next drawn, as a size it never had
    // before, and the text view then lays the whole page out again. When the page is already laid
    // out at that width, that layout would give the same page: the event goes on as a size
    // unchanged, which still sets the scroll bars.
    if (event->type() == QEvent::Resize && lineWrapMode() == QTextEdit::WidgetWidth) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (!resize->oldSize().isValid() && document()->pageSize().width() == resize->size().width()) {
            QResizeEvent unchanged(resize->size(), resize->size());
            return QTextBrowser::viewportEvent(&unchanged);
        }
    }
    return QTextBrowser::viewportEvent(event);
}

void THelpBrowser::BuildPopup()
{
    popup_ = new QFrame(this);
    popup_->setFrameShape(QFrame::Box);
    popup_->setStyleSheet("QFrame#HelpPopup { border: 1px solid #0A246A; background: #FFFFE7; }");
    popup_->setObjectName("HelpPopup");
    auto* column = new QVBoxLayout(popup_);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    auto* bar = new QWidget(popup_);
    bar->setAutoFillBackground(true);
    bar->setStyleSheet("background: #0A246A; color: white;");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 1, 1, 1);
    popupTitle_ = new QLabel(bar);
    row->addWidget(popupTitle_, 1);
    popupClose_ = new QToolButton(bar);
    popupClose_->setAutoRaise(true);
    popupClose_->setToolTip("Close Window");
    popupClose_->setCursor(Qt::PointingHandCursor);
    row->addWidget(popupClose_);
    column->addWidget(bar);
    popupView_ = new THelpBrowser(popup_, true);
    popupView_->SetRoot(root_);
    popupView_->OnRefused = [this](const std::string& message) { Refused(message); };
    column->addWidget(popupView_, 1);
    connect(popupClose_, &QToolButton::clicked, this, [this] { HidePopup(); });
    popup_->hide();
}

bool THelpBrowser::ShowPopup(const std::string& popup, QPoint point)
{
    if (!popup_)
        BuildPopup();
    if (!popupView_->Navigate(root_ + "/Popups/" + fs::path(popup).filename().string()))
        return false;
    const QVariant close = LoadConfined(QTextDocument::ImageResource, QUrl(QString::fromStdString(root_ + "/images/closePopup.gif")));
    if (close.canConvert<QImage>() && !close.value<QImage>().isNull())
        popupClose_->setIcon(QPixmap::fromImage(close.value<QImage>()));
    else
        popupClose_->setText("x");
    popupTitle_->setText(QString::fromStdString(popupView_->Title()));
    int width = 0;
    int height = 0;
    if (!popupView_->ContentSize(width, height)) {
        const QSizeF size = popupView_->document()->size();
        width = static_cast<int>(std::ceil(size.width()));
        height = static_cast<int>(std::ceil(size.height()));
    }
    const int titleHeight = std::max(popupTitle_->sizeHint().height(), popupClose_->sizeHint().height()) + 2;
    width = std::min(std::max(width, popupTitle_->sizeHint().width() + 30) + 2, viewport()->width());
    height = std::min(height + titleHeight + 2, viewport()->height());
    const QPoint topLeft(std::clamp(point.x(), 0, std::max(0, viewport()->width() - width)),
                         std::clamp(point.y(), 0, std::max(0, viewport()->height() - height)));
    popup_->setGeometry(QRect(viewport()->mapTo(this, topLeft), QSize(width, height)));
    popup_->show();
    popup_->raise();
    return true;
}

void THelpBrowser::HidePopup()
{
    if (popup_)
        popup_->hide();
}
