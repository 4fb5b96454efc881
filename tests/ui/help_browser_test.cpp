// The help page view against hostile pages: nothing outside the help folder is read or shown,
// nothing remote is fetched, oversized pages and pictures are refused quickly, broken maps leave the
// rest of the page working.
#include "ui/controls/help_browser.h"

#include "hostile_pictures.h"
#include "loopback_http_server.h"
#include "test_support.h"
#include "toolkit/dialog_service.h"
#include "ui/controls/help_popup_page.h"

#include <QApplication>
#include <QDir>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <turbojpeg.h>

namespace {

namespace fs = std::filesystem;
using helptest::GifDeclaring;
using helptest::JpegBytes;
using helptest::JpegDeclaring;

// Wraps a body in the smallest whole page and puts it in as written, so a test can pass broken or
// unclosed markup. The wrapper counts towards the page too: a body of exactly MaxPageSize letters
// makes a page over that size.
std::string Page(const std::string& body) { return "<html><head><title>T</title></head><body>" + body + "</body></html>"; }

// Builds a small tree for each test: the help folder at data/Help, a configuration file beside it
// in data, and a sentinel page two levels above the help pages. Member order matters. The folder
// comes first because the help path is made from it, and the scripted dialogs are in place before
// the browser is constructed and outlive it, since members are destroyed in reverse.
class HelpBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Creating Popups also creates its parents data and data/Help, so the writes below find
        // their folders.
        fs::create_directories(help + "Popups");
        qvtest::WriteFile(folder.File("data/Quorvane.ini"), "[General]\nPassword=secret\n");
        qvtest::WriteFile(folder.File("sentinel.html"), Page("outside"));
        qvtest::WriteFile(help + "index.html", Page("<a href=\"a.html\">a</a>"));
        qvtest::WriteFile(help + "a.html", Page("page a"));
        // Where a page is refused for its size or nesting, the tests expect the view to land on
        // this page, so it has to exist in the help folder.
        qvtest::WriteFile(help + "NoHelp.html", Page("no help here"));
        browser.SetRoot(help);
        browser.OnRefused = [this](const std::string& message) { refusals.push_back(message); };
        ASSERT_TRUE(browser.Navigate("file://" + help + "index.html"));
        // Each test starts on index.html with no refusals recorded, so the counts it checks are
        // its own.
        refusals.clear();
    }

    qvtest::TempDir folder;
    // Ends in a slash, so the tests append file names to it directly.
    std::string help = folder.File("data/Help/");
    // Kept as a plain pointer so that tests can read the recorded calls. The unique_ptr handed to
    // the next member owns the object, so it must not be deleted here.
    TScriptedDialogs* dialogs = new TScriptedDialogs;
    TScopedDialogs scoped{std::unique_ptr<TDialogService>(dialogs)};
    THelpBrowser browser{nullptr};
    std::vector<std::string> refusals;
};

// Clicks are imitated by emitting anchorClicked. Each refusal must leave index.html shown, which
// also keeps the base for the next relative link the same. The sentinel page says "outside", so
// finding that word in the view would mean a file beyond the help folder had been read.
TEST_F(HelpBrowserTest, LinksLeadingOutOfTheHelpFolderAreRefusedWithOneLogLine)
{
    fs::create_symlink(folder.File("sentinel.html"), help + "escape.html");
    fs::create_directory_symlink(folder.File(""), help + "out");
    fs::create_directories(help + "real");
    // A relative target is resolved from the folder that holds the link, so real/up leads to data,
    // one level above the help folder.
    fs::create_directory_symlink("../..", help + "real/up");
    const std::vector<std::string> links = {
        "../../Quorvane.ini",                     // the configuration beside the help
        "../Quorvane.ini",
        folder.File("sentinel.html"),             // an absolute path
        "file://" + folder.File("sentinel.html"), // a file address
        "%2e%2e/%2e%2e/sentinel.html",            // dots hidden by percent-encoding
        "escape.html",                            // a symbolic link inside the folder pointing out
        "out/sentinel.html",                      // a linked folder inside pointing out
        "real/up/sentinel.html",                  // a relative link to a folder above
    };
    for (const std::string& link : links) {
        // Emptied for each link, so the count below means one log line for this link and not a
        // running total.
        refusals.clear();
        emit browser.anchorClicked(QUrl(QString::fromStdString(link)));
        EXPECT_EQ(browser.LocationName(), "index.html") << link;
        EXPECT_EQ(refusals.size(), 1u) << link;
        EXPECT_EQ(browser.toPlainText().toStdString().find("outside"), std::string::npos) << link;
    }
    // A refused file address must not be handed to the dialog service to open either.
    EXPECT_TRUE(dialogs->Calls().empty());
}

// A link inside the folder that stays inside it is followed: the page shown is the one it leads to.
TEST_F(HelpBrowserTest, LinksThatStayInsideTheHelpFolderLeadToTheirPages)
{
    fs::create_directories(help + "real");
    qvtest::WriteFile(help + "real/page.html", Page("linked page"));
    fs::create_directory_symlink(help + "real", help + "alias");      // a folder, by its full path
    fs::create_directory_symlink("real", help + "nearby");             // a folder, relative
    fs::create_symlink("a.html", help + "same.html");                 // a page
    // The page is expected under its real path, relative to the help folder, and not under the
    // name in the link: alias/page.html is reported as real/page.html.
    struct Case
    {
        std::string link;
        std::string shown;
        std::string text;
    };
    const Case cases[] = {
        {"alias/page.html", "real/page.html", "linked page"},
        {"nearby/page.html", "real/page.html", "linked page"},
        {"same.html", "a.html", "page a"},
        {"real/../alias/./page.html", "real/page.html", "linked page"},
    };
    for (const Case& c : cases) {
        // Going back to index.html gives every link the same base. After the first case the view
        // stands in real/, where "nearby/page.html" would mean another path.
        ASSERT_TRUE(browser.Navigate("file://" + help + "index.html"));
        emit browser.anchorClicked(QUrl(QString::fromStdString(c.link)));
        // The temporary folder may itself be reached through a symbolic link, so the expected path
        // starts from the canonical form of the help folder.
        EXPECT_EQ(browser.Location(), fs::canonical(help).string() + "/" + c.shown) << c.link;
        EXPECT_EQ(browser.toPlainText().toStdString(), c.text) << c.link;
    }
    EXPECT_TRUE(refusals.empty());
}

// A pipe or a folder where a page or a picture should be is refused at once: nothing waits for a
// writer, and the page shown stays.
TEST_F(HelpBrowserTest, APipeOrAFolderInAFilesPlaceIsRefusedWithoutWaiting)
{
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here ever does. A view that simply opened the file would hang the test instead of failing
    // it.
    ASSERT_EQ(::mkfifo((help + "pipe.html").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((help + "pipe.jpg").c_str(), 0600), 0);
    fs::create_directories(help + "folder.html");
    for (const std::string page : {"pipe.html", "folder.html"}) {
        refusals.clear();
        EXPECT_FALSE(browser.Navigate("file://" + help + page)) << page;
        EXPECT_EQ(browser.LocationName(), "index.html") << page;
        EXPECT_EQ(refusals.size(), 1u) << page;
    }
    // Asks for the picture directly, without a page around it; a refused picture comes back as a
    // null image.
    const QVariant picture =
        browser.LoadConfined(QTextDocument::ImageResource, QUrl::fromLocalFile(QString::fromStdString(help + "pipe.jpg")));
    EXPECT_TRUE(picture.value<QImage>().isNull());
}

// Three kinds of address are told apart. Script and data addresses change nothing and reach no
// dialog, a web address goes unchanged to the dialog service as one OpenUrl call while the page
// stays, and a plain relative link is still followed afterwards.
TEST_F(HelpBrowserTest, ScriptAndDataAddressesDoNothingAndWebLinksGoToTheOpener)
{
    emit browser.anchorClicked(QUrl("javascript:alert(1)"));
    emit browser.anchorClicked(QUrl("data:text/html,<b>x</b>"));
    EXPECT_EQ(browser.LocationName(), "index.html");
    EXPECT_TRUE(dialogs->Calls().empty());
    emit browser.anchorClicked(QUrl("https://www.example.org/help"));
    EXPECT_EQ(browser.LocationName(), "index.html");
    ASSERT_EQ(dialogs->Calls().size(), 1u);
    EXPECT_EQ(dialogs->Calls()[0].Kind, TDialogKind::OpenUrl);
    EXPECT_EQ(dialogs->Calls()[0].Text, "https://www.example.org/help");
    emit browser.anchorClicked(QUrl("a.html"));
    EXPECT_EQ(browser.LocationName(), "a.html");
}

// The server answers with a valid JPEG, so a fetch would succeed if one were made; its empty
// request list shows that none was. The picture inside the folder shares the page with the others
// and must still load.
TEST_F(HelpBrowserTest, PicturesOutsideTheFolderOrOnTheNetworkAreNeverLoaded)
{
    qvtest::TLoopbackServer server([](const qvtest::TSeenRequest&) {
        qvtest::TReply reply;
        reply.Body = JpegBytes(4, 4);
        return reply;
    });
    qvtest::WriteFile(folder.File("outside.jpg"), JpegBytes(4, 4));
    qvtest::WriteFile(help + "inside.jpg", JpegBytes(4, 4));
    // The second and third pictures are the same file, outside.jpg, named once by a relative path
    // and once by an absolute file address. The test expects a single refusal for the whole page,
    // although four of its five sources must not be shown.
    qvtest::WriteFile(help + "pictures.html",
                      Page("<img src=\"" + server.Base() + "/x.jpg\"><img src=\"../../outside.jpg\">"
                           "<img src=\"file://" + folder.File("outside.jpg") + "\"><img src=\"data:image/png;base64,AAAA\">"
                           "<img src=\"inside.jpg\">"));
    ASSERT_TRUE(browser.Navigate("file://" + help + "pictures.html"));
    browser.resize(400, 300);
    browser.grab();  // laid out and drawn: every picture asked for
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(refusals.size(), 1u);
    // The document keeps pictures under their resolved address, so the lookup uses the full file
    // address and not the name written in the page.
    const QVariant inside = browser.document()->resource(QTextDocument::ImageResource,
                                                          QUrl::fromLocalFile(QString::fromStdString(help + "inside.jpg")));
    EXPECT_EQ(inside.value<QImage>().size(), QSize(4, 4));
}

// Both ways a picture can fail are covered: a small file that declares an enormous size, and a
// file that stops halfway through its data. Each must give a null image; the half that could be
// decoded from the truncated one is not shown.
TEST_F(HelpBrowserTest, HugeOrTruncatedPicturesShowAsMissing)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    std::string truncated = JpegBytes(64, 64);
    truncated.resize(truncated.size() / 2);
    const Case cases[] = {
        {"declares60000.jpg", JpegDeclaring(60000, 60000, 700)},  // 3.6 G pixels in 700 bytes
        {"declares65535.gif", GifDeclaring(65535, 65535)},
        {"truncated.jpg", truncated},
    };
    for (const Case& c : cases) {
        qvtest::WriteFile(help + c.name, c.bytes);
        const QVariant loaded = browser.LoadConfined(QTextDocument::ImageResource,
                                                     QUrl::fromLocalFile(QString::fromStdString(help + c.name)));
        EXPECT_TRUE(loaded.value<QImage>().isNull()) << c.name;
    }
}

// Pages that would hold the window's thread in the document's parser are refused before it sees
// them, each with one log line; a page at the limits is shown.
TEST_F(HelpBrowserTest, OversizedOrDeeplyNestedPagesShowNoHelp)
{
    const auto repeated = [](const std::string& unit, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += unit;
        return text;
    };
    struct Case
    {
        const char* name;
        std::string body;
        bool refused;
    };
    // The wrapper's own elements count, so the accepted cases stay a little below the limits:
    // deep.html leaves two levels for html and body, closed.html leaves ten elements. One unit of
    // lines.html is 15 characters, so MaxText / 15 + 10 of them go over the limit even after the
    // division rounds down. In areas.html 100000 areas are accepted, because surplus areas are
    // dropped and do not get the page refused.
    const Case cases[] = {
        {"big.html", std::string(THelpBrowser::MaxPageSize, 'x'), true},
        {"tables.html", repeated("<table><tr><td>", 100000), true},
        {"unclosed.html", repeated("<b>", 100000), true},
        {"divs.html", repeated("<div>", THelpBrowser::MaxDepth + 1), true},
        {"elements.html", repeated("<br>", THelpBrowser::MaxElements + 1), true},
        {"pictures.html", repeated("<img src=\"none.jpg\">", THelpBrowser::MaxPictures + 1), true},
        {"text.html", std::string(THelpBrowser::MaxText + 1, 'x'), true},  // shapes slowly, no element
        {"lines.html", repeated("a line of text\n", THelpBrowser::MaxText / 15 + 10), true},
        {"comments.html", repeated("<!-- a note -->", 20000) + "short", false},  // comments are no text
        {"words.html", repeated("words ", THelpBrowser::MaxText / 6 - 100), false},
        {"closed.html", repeated("<div>x</div>", THelpBrowser::MaxElements - 10), false},
        {"deep.html", repeated("<div>", THelpBrowser::MaxDepth - 2) + "deep", false},
        {"areas.html", "<map name=\"m\">" + repeated("<area coords=\"1,1,9,9\">", 100000) + "</map>after", false},
    };
    for (const Case& c : cases) {
        qvtest::WriteFile(help + c.name, Page(c.body));
        refusals.clear();
        // Navigate succeeds even for a refused page, because the no-help page is shown in its
        // place; the refusal is seen only in the location and the log line.
        EXPECT_TRUE(browser.Navigate("file://" + help + c.name)) << c.name;
        EXPECT_EQ(browser.LocationName(), c.refused ? "NoHelp.html" : c.name) << c.name;
        EXPECT_EQ(refusals.size(), c.refused ? 1u : 0u) << c.name;
    }
}

namespace {

// A picture as the image reader makes it for the view: the name's suffix as the first guess, the
// size checked before the decode, then the form the painter draws.
QImage ReaderPicture(const std::string& bytes, const QByteArray& suffix)
{
    QByteArray data = QByteArray::fromStdString(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, suffix);
    // The size is read from the picture's header before any pixels are decoded, so a file that
    // declares 60000 by 60000 is turned away without allocating memory for it.
    const QSize size = reader.size();
    QImage image;
    // The product is taken in 64 bits: 60000 times 60000 is 3,600,000,000, which does not fit a
    // 32-bit int.
    if (!size.isValid() || static_cast<long long>(size.width()) * size.height() > THelpBrowser::MaxPicturePixels ||
        !reader.read(&image))
        return QImage();
    // Both target formats use four bytes a pixel, which SameBytes relies on when it compares rows.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

// Every byte of every pixel, the unused alpha byte of RGB32 included.
bool SameBytes(const QImage& a, const QImage& b)
{
    // Two null pictures count as equal, so a file refused by both decoders is a match, and one
    // refused by only one of them is a difference.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    if (a.format() != b.format() || a.size() != b.size())
        return false;
    // Rows are compared over width times four bytes, leaving out any padding at the end of a line.
    // QImage's own comparison ignores the alpha byte of RGB32, which is why it is not used here.
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<size_t>(a.width()) * 4) != 0)
            return false;
    return true;
}

// Makes a JPEG through the TurboJPEG library, which allows the choice of chroma subsampling and of
// CMYK input that Written does not offer. Returns an empty string if the compression fails.
std::string Compressed(int width, int height, int pixelFormat, int subsampling, int quality)
{
    const int channels = tjPixelSize[pixelFormat];
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * channels);
    // A fixed pattern of varied bytes, the same on each run: for i = 100 it is (3700 + 1 * 11) &
    // 0xFF = 127.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>((i * 37 + i / 97 * 11) & 0xFF);
    tjhandle handle = tjInitCompress();
    // A null pointer and a size of zero let the library allocate the output itself. That buffer
    // has to be released with tjFree, after its bytes are copied into the string.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int result = tjCompress2(handle, pixels.data(), width, 0, height, pixelFormat, &jpeg, &size, subsampling,
                                   quality, 0);
    std::string bytes = result == 0 ? std::string(reinterpret_cast<char*>(jpeg), size) : std::string();
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

// Encodes through Qt's own writer into memory. The progressive flag and the quality must be set
// before write, which is when they are used.
std::string Written(const QImage& image, bool progressive, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(quality);
    writer.write(image);
    return bytes.toStdString();
}

// The picture with an orientation tag ("turn 90 degrees") right after its start.
std::string WithOrientation(const std::string& jpeg)
{
    // The length 36 is given because the data contains zero bytes, at which a plain string
    // constructor would stop. The literal is also split on purpose: a hex escape takes in as many
    // hex digits as follow, so the "E" of "Exif" directly after \x22 would become part of the
    // number.
    const std::string exif("\xFF\xE1\x00\x22"
                           "Exif\x00\x00"
                           "II*\x00\x08\x00\x00\x00"
                           "\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00"
                           "\x00\x00\x00\x00",
                           36);
    // The first two bytes of a JPEG are its start marker, which must stay in front; the tag goes
    // between them and the rest.
    return jpeg.substr(0, 2) + exif + jpeg.substr(2);
}

} // namespace

// The view decodes JPEG pictures itself: each must come out as the image reader gives it, byte for
// byte, or be refused as the reader refuses it; shipped pictures, every kind of JPEG the library
// writes, and damaged ones.
TEST_F(HelpBrowserTest, JpegPicturesShowAsTheImageReaderDecodesThem)
{
    struct Case
    {
        std::string name;
        std::string bytes;
    };
    std::vector<Case> cases;
    const std::string shipped = qvtest::SourceDir() + "/data/Help/";
    for (const std::string folder : {"images", "Popups/images"})
        for (const QString& name : QDir(QString::fromStdString(shipped + folder)).entryList({"*.jpg"}, QDir::Files))
            cases.push_back({folder + "/" + name.toStdString(), qvtest::ReadFile(shipped + folder + "/" + name.toStdString())});
    // Neither 53 nor 29 is a multiple of 8, so the blocks at the right and lower edges are only
    // partly filled and the decoders' handling of edges is compared too. The red value reaches 260
    // at x = 52, which qRgb cuts to 4.
    QImage colours(53, 29, QImage::Format_RGB32);
    for (int y = 0; y < colours.height(); ++y)
        for (int x = 0; x < colours.width(); ++x)
            colours.setPixel(x, y, qRgb(x * 5, y * 9, (x * y) & 0xFF));
    const std::string plain = Written(colours, false, 75);
    cases.push_back({"progressive", Written(colours, true, 75)});
    cases.push_back({"quality 100", Written(colours, false, 100)});
    cases.push_back({"grey", Written(colours.convertToFormat(QImage::Format_Grayscale8), false, 75)});
    cases.push_back({"one pixel", Written(colours.copy(0, 0, 1, 1), false, 75)});
    // ReaderPicture does not switch on the reader's automatic turning, which is off by default, so
    // the expected picture is the unturned one and the view must ignore the tag as well.
    cases.push_back({"turned by its tag", WithOrientation(plain)});
    // With 37 by 21 pixels the size does not divide evenly by the subsampling factors, so the last
    // colour samples of a row or column cover fewer pixels than the others.
    for (const int subsampling : {TJSAMP_444, TJSAMP_422, TJSAMP_420, TJSAMP_GRAY, TJSAMP_440, TJSAMP_411})
        cases.push_back({"subsampling " + std::to_string(subsampling), Compressed(37, 21, TJPF_RGB, subsampling, 90)});
    cases.push_back({"CMYK", Compressed(19, 11, TJPF_CMYK, TJSAMP_444, 90)});
    cases.push_back({"declares 60000 x 60000", JpegDeclaring(60000, 60000, 700)});
    // Random damage, the end marker kept, so that the decoders see the damaged data.
    std::mt19937 random(7);
    // The generator has a fixed seed, so each run damages the same bytes and a failing case can be
    // repeated by its number.
    for (int i = 0; i < 150; ++i) {
        std::string bytes = plain;
        // Makes one to four edits. The position runs from 2 to size - 3, so the two-byte start and
        // end markers are never touched.
        for (int edit = 0; edit < 1 + i % 4; ++edit)
            bytes[2 + random() % (bytes.size() - 4)] = static_cast<char>(random());
        // Every fifth case, 30 of the 150, also loses up to 40 bytes, starting somewhere between a
        // half and five sixths of the file, so the data after the gap is shifted.
        if (i % 5 == 0)
            bytes.erase(bytes.size() / 2 + random() % (bytes.size() / 3), 40);
        cases.push_back({"damaged " + std::to_string(i), bytes});
    }
    // Keeps the decoders' warnings about the damaged pictures out of the test output. The loop
    // below uses EXPECT and not ASSERT, because an ASSERT would leave the function before the
    // earlier handler is put back.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    int shown = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string file = help + "picture" + std::to_string(i) + ".jpg";
        qvtest::WriteFile(file, cases[i].bytes);
        const QImage viewed = browser.LoadConfined(nullptr, QTextDocument::ImageResource,
                                                   QUrl::fromLocalFile(QString::fromStdString(file)))
                                  .value<QImage>();
        const QImage expected = ReaderPicture(cases[i].bytes, "jpg");
        EXPECT_TRUE(SameBytes(viewed, expected)) << cases[i].name;
        shown += viewed.isNull() ? 0 : 1;
    }
    qInstallMessageHandler(previous);
    // SameBytes accepts a pair of null pictures, so the loop alone would also pass if both sides
    // refused everything. These bounds make sure that real pixels were compared and that refusals
    // occurred as well.
    EXPECT_GT(shown, 100);                            // most are shown
    EXPECT_LT(shown, static_cast<int>(cases.size()));  // and some are refused
}

TEST(HelpMaps, BrokenAreasArePassedOverAndTheRestKept)
{
    // Follows each broken area in the cases below, so finding it shows that parsing went on past
    // the bad one.
    const std::string good = "<area shape=\"rect\" coords=\"1,2,30,40\" title=\"Start\" "
                             "onClick=\"return showPopup(event, 'StartStopButton.html')\"/>";
    struct Case
    {
        const char* why;
        std::string map;
        size_t areas;
    };
    const Case cases[] = {
        {"letters", "<map name=\"m\"><area coords=\"a,b,c,d\">" + good + "</map>", 1},
        {"three numbers", "<map name=\"m\"><area coords=\"1,2,3\">" + good + "</map>", 1},
        {"negative", "<map name=\"m\"><area coords=\"-5,0,10,10\">" + good + "</map>", 1},
        {"10^12", "<map name=\"m\"><area coords=\"0,0,1000000000000,5\">" + good + "</map>", 1},
        {"no end tag", "<map name=\"m\">" + good, 0},
        {"not a rectangle", "<map name=\"m\"><area shape=\"circle\" coords=\"1,2,3,4\">" + good + "</map>", 1},
    };
    // A map that was not recorded counts as having no areas, which is how the map without its end
    // tag gives 0.
    for (const Case& c : cases) {
        const auto maps = ParseHelpMaps(c.map);
        const size_t found = maps.count("m") ? maps.at("m").size() : 0;
        EXPECT_EQ(found, c.areas) << c.why;
        if (found == 1) {
            // The four coordinates are two corner points that both belong to the area: 1,2,30,40
            // is 30 pixels wide and 39 high.
            EXPECT_EQ(maps.at("m")[0].Coords, QRect(QPoint(1, 2), QPoint(30, 40))) << c.why;
            EXPECT_EQ(maps.at("m")[0].Popup, "StartStopButton.html") << c.why;
            EXPECT_EQ(maps.at("m")[0].Title, "Start") << c.why;
        }
    }
    // Too many areas do not make the map fail: the list is cut at MaxAreas and what fits is kept.
    std::string many = "<map name=\"m\">";
    for (int i = 0; i < 100000; ++i)
        many += "<area coords=\"0,0,1,1\">";
    EXPECT_EQ(ParseHelpMaps(many + "</map>").at("m").size(), static_cast<size_t>(THelpBrowser::MaxAreas));
}

// Follows an area from the page to its popup: the map gives the area its popup's file name, Areas
// reports where the area lies in the view, and ShowPopup loads that file from Popups. The second
// picture names a map the page does not have, and must add no area.
TEST_F(HelpBrowserTest, AMapAreaShowsItsPopupAndAMapThatIsNotThereChangesNothing)
{
    qvtest::WriteFile(help + "pic.jpg", JpegBytes(200, 100));
    qvtest::WriteFile(help + "Popups/StartStopButton.html",
                      "<html><head><title>Start / Stop</title></head><body id=\"idBody\">Starts the camera</body></html>");
    qvtest::WriteFile(help + "map.html",
                      Page("<img src=\"pic.jpg\" usemap=\"#m\"><img src=\"pic.jpg\" usemap=\"#none\">"
                           "<map name=\"m\"><area shape=\"rect\" coords=\"10,10,60,40\" title=\"Start\" "
                           "onClick=\"return showPopup(event, 'StartStopButton.html')\"/></map>"));
    browser.resize(600, 400);
    browser.show();
    ASSERT_TRUE(browser.Navigate("file://" + help + "map.html"));
    QApplication::processEvents();
    const std::vector<THelpMapArea> areas = browser.Areas();
    ASSERT_EQ(areas.size(), 1u);
    // The corners 10,10 and 60,40 are both included, so the size is 51 by 31. Only the size is
    // checked, since the position depends on where the layout puts the picture.
    EXPECT_EQ(areas[0].Coords.size(), QSize(51, 31));
    const QPoint inside = areas[0].Coords.center();
    ASSERT_TRUE(browser.ShowPopup(areas[0].Popup, inside));
    EXPECT_TRUE(browser.Popup()->isVisible());
    EXPECT_EQ(browser.PopupTitle()->text().toStdString(), "Start / Stop");
    EXPECT_NE(browser.PopupView()->toPlainText().toStdString().find("Starts the camera"), std::string::npos);
    // Counted from the Popups folder this name leads to data/Quorvane.ini, which SetUp has
    // written, so the refusal is not merely that of a missing file.
    EXPECT_FALSE(browser.ShowPopup("../../Quorvane.ini", inside));
    browser.HidePopup();
    EXPECT_FALSE(browser.Popup()->isVisible());
}

// The box a real browser's scripts fill stays out of the page, whatever it nests; a box left
// open keeps the page as written.
TEST_F(HelpBrowserTest, TheScriptedPopupBoxOfAMapPageIsLeftOut)
{
    // The box holds two inner boxes that close before it does. Cutting at the first closing tag
    // would leave the rest of it in the page, so the nesting has to be followed to the box's own
    // end.
    const std::string box = "<div id=\"popupDiv\"><div id=\"closeDiv\"><img src=\"close.gif\" title=\"Close\"></div>"
                            "<div id=\"contentDiv\"></div><iframe src=\"#\"></iframe></div>";
    qvtest::WriteFile(help + "boxed.html", Page("before" + box + "<p>after</p>"));
    ASSERT_TRUE(browser.Navigate("file://" + help + "boxed.html"));
    EXPECT_EQ(browser.toHtml().indexOf("close.gif"), -1);
    // Simplified folds the paragraph break into one blank, so the check does not depend on how the
    // document separates its blocks.
    EXPECT_EQ(browser.toPlainText().simplified().toStdString(), "before after");

    // Written with a capital tag, an unquoted attribute before the id and single quotes around it.
    // Two boxes open and only one closes, so the end of the outer one is never found and its text
    // must stay.
    qvtest::WriteFile(help + "open.html", Page("before<DIV class=x ID='popupDiv'><div>inside</div>"));
    ASSERT_TRUE(browser.Navigate("file://" + help + "open.html"));
    EXPECT_NE(browser.toPlainText().toStdString().find("inside"), std::string::npos);
}

// The event goes to the viewport, where the mouse would deliver it. A context menu would be a
// window of its own, so it is looked for among the application's top-level widgets.
TEST_F(HelpBrowserTest, ARightClickOpensNoMenu)
{
    browser.resize(300, 200);
    browser.show();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), browser.viewport()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(browser.viewport(), &event);
    QApplication::processEvents();
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMenu*>(widget) && widget->isVisible());
}

} // namespace

// A page shown again is not parsed again while its file and the files it loaded are unchanged; a
// changed page or picture, or a picture that was missing, is read afresh and shown as it now is.
TEST_F(HelpBrowserTest, APageShownAgainIsRebuiltOnlyWhenItOrWhatItLoadedChanged)
{
    const std::string picture = help + "pic.jpg";
    const std::string page = help + "p.html";
    // A later write is stamped later than any earlier one, however fast the steps follow.
    int written = 0;
    // The time stamp is set to now plus a counter that grows by a second with each write, so two
    // writes within one tick of the file system's clock still differ. Without it a change could
    // look like an unchanged file.
    const auto write = [&](const std::string& path, const std::string& bytes) {
        qvtest::WriteFile(path, bytes);
        fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(++written));
    };
    // Reads the picture from the document now shown. A missing one gives a null image, whose size
    // is 0 x 0, which is what the first step expects.
    const auto shownPicture = [&] {
        return browser.document()
            ->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(QString::fromStdString(picture)))
            .value<QImage>()
            .size();
    };
    write(page, Page("first <img src=\"pic.jpg\">"));
    struct Step
    {
        const char* why;
        std::function<void()> change;
        bool rebuilt;
        const char* text;
        QSize picture;  // 0 x 0: missing
    };
    // The steps build on each other and their order matters: each starts from the files the one
    // before it left, and the two unchanged steps show that the rebuild just before them was
    // itself kept.
    const Step steps[] = {
        {"first shown, its picture missing", [] {}, true, "first", QSize(0, 0)},
        {"the missing picture arrives", [&] { write(picture, JpegBytes(4, 4)); }, true, "first", QSize(4, 4)},
        {"nothing changed", [] {}, false, "first", QSize(4, 4)},
        {"the page edited", [&] { write(page, Page("second <img src=\"pic.jpg\">")); }, true, "second", QSize(4, 4)},
        {"nothing changed again", [] {}, false, "second", QSize(4, 4)},
        {"the picture replaced", [&] { write(picture, JpegBytes(8, 6)); }, true, "second", QSize(8, 6)},
    };
    for (const Step& step : steps) {
        step.change();
        // Leaving for another page makes the next call a return to p.html. The counter is read
        // after this, so any build of a.html is not counted.
        ASSERT_TRUE(browser.Navigate("file://" + help + "a.html")) << step.why;
        const int before = browser.PagesBuilt();
        ASSERT_TRUE(browser.Navigate("file://" + page)) << step.why;
        browser.grab();  // laid out and drawn: every picture asked for
        EXPECT_EQ(browser.PagesBuilt() - before, step.rebuilt ? 1 : 0) << step.why;
        EXPECT_NE(browser.toPlainText().toStdString().find(step.text), std::string::npos) << step.why;
        EXPECT_EQ(shownPicture(), step.picture) << step.why;
        EXPECT_EQ(browser.LocationName(), "p.html") << step.why;
    }
    // Back and forward show the kept pages without parsing them.
    const int before = browser.PagesBuilt();
    EXPECT_TRUE(browser.Back());
    EXPECT_EQ(browser.LocationName(), "a.html");
    EXPECT_TRUE(browser.Forward());
    EXPECT_EQ(browser.PagesBuilt(), before);
    EXPECT_NE(browser.toPlainText().toStdString().find("second"), std::string::npos);
}

// However many pages are shown, the view keeps a few built and shows each as written.
TEST_F(HelpBrowserTest, ManyPagesShownInTurnEachShowAsWritten)
{
    // More than twice as many pages as the view keeps, so the second round has to show pages that
    // were dropped as well as count on those still held.
    const int pages = static_cast<int>(THelpBrowser::KeptPages) * 2 + 1;
    for (int i = 0; i < pages; ++i)
        qvtest::WriteFile(help + "n" + std::to_string(i) + ".html", Page("page number " + std::to_string(i) + "."));
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < pages; ++i) {
            ASSERT_TRUE(browser.Navigate("file://" + help + "n" + std::to_string(i) + ".html"));
            EXPECT_EQ(browser.toPlainText().toStdString(), "page number " + std::to_string(i) + ".");
        }
    EXPECT_EQ(browser.document()->parent(), &browser);
    // The built documents are children of the view, so counting its direct children shows that
    // dropped ones are really deleted. The one extra allows for a document beyond those kept.
    EXPECT_LE(browser.findChildren<QTextDocument*>(Qt::FindDirectChildrenOnly).size(), THelpBrowser::KeptPages + 1);
}

// The view draws its scroll bars in bands of its own; in every length and position a bar must look
// exactly as the application's style draws it whole in a plain text view.
TEST(HelpBrowserScrollBar, DrawsAsTheApplicationsStyleDrawsTheWholeBar)
{
    // Both bars get the same geometry, range and value; the plain text view's bar is drawn whole
    // by the style and serves as the reference.
    THelpBrowser view(nullptr);
    QTextBrowser plain;
    // Filled with magenta first, so a strip that a bar leaves unpainted shows up as a difference.
    auto drawn = [](QScrollBar* bar) {
        QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        bar->render(&image);
        return image;
    };
    int compared = 0;
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal})
        for (const int length : {40, 64, 65, 97, 128, 200, 333, 480, 768, 1500})
            for (const int thickness : {16, 24})
                for (const int value : {0, 37, 250, 999, 1000}) {
                    // The vertical bar of each view serves for both directions, because its
                    // orientation is set anew for each combination.
                    QScrollBar* bars[] = {view.verticalScrollBar(), plain.verticalScrollBar()};
                    for (QScrollBar* bar : bars) {
                        bar->setOrientation(orientation);
                        bar->setRange(0, 1000);
                        bar->setPageStep(300);
                        bar->setValue(value);
                        bar->resize(orientation == Qt::Vertical ? QSize(thickness, length) : QSize(length, thickness));
                    }
                    const QImage banded = drawn(bars[0]);
                    const QImage whole = drawn(bars[1]);
                    EXPECT_EQ(banded, whole) << (orientation == Qt::Vertical ? "vertical " : "horizontal ") << length
                                             << " by " << thickness << " at " << value;
                    ++compared;
                }
    // 2 directions, 10 lengths, 2 thicknesses and 5 values make 200 comparisons, so a list that
    // lost an entry by mistake would be noticed.
    EXPECT_EQ(compared, 200);
}

namespace {

// A popup as the view shows it: drawn by the view itself where it may, or always by the document.
struct TPopupShown
{
    QImage Drawn;
    int Width = 0;
    int Height = 0;
    std::string Title;
    bool Plain = false;
};

// Uses a new view each time, so nothing kept from one way of drawing can reach the other. The
// choice of drawing is made before the page is loaded, and the view is then resized to the popup's
// own measured size before it is drawn. If loading or measuring fails, the result returns early
// with no picture.
TPopupShown ShowPopupPage(const std::string& help, const std::string& page, bool paintsPlain)
{
    THelpBrowser view(nullptr, true);
    view.SetPaintsPlainPopups(paintsPlain);
    view.SetRoot(help);
    view.resize(1024, 768);
    TPopupShown shown;
    if (!view.Navigate("file://" + help + "Popups/" + page) || !view.ContentSize(shown.Width, shown.Height))
        return shown;
    shown.Title = view.Title();
    shown.Plain = view.PaintsPlainPopup();
    view.resize(shown.Width, shown.Height);
    shown.Drawn = QImage(view.size(), QImage::Format_RGB32);
    shown.Drawn.fill(Qt::magenta);
    view.render(&shown.Drawn);
    return shown;
}

// The view's own drawing of a popup must be the document's, pixel for pixel, at the same size.
void ExpectDrawnAsTheDocumentDrawsIt(const std::string& help, const std::string& page)
{
    const TPopupShown plain = ShowPopupPage(help, page, true);
    const TPopupShown document = ShowPopupPage(help, page, false);
    EXPECT_TRUE(plain.Plain) << page;
    EXPECT_FALSE(document.Plain) << page;
    // Two popups that both failed to load would be equal, with no size and no picture; a width
    // above 0 rules that out.
    EXPECT_GT(document.Width, 0) << page;
    EXPECT_EQ(plain.Width, document.Width) << page;
    EXPECT_EQ(plain.Height, document.Height) << page;
    EXPECT_EQ(plain.Title, document.Title) << page;
    EXPECT_TRUE(plain.Drawn == document.Drawn) << page;
}

} // namespace

TEST(HelpPlainPopup, EveryShippedPopupLooksAndMeasuresAsTheDocumentDrawsIt)
{
    const std::string help = qvtest::SourceDir() + "/data/Help/";
    const QStringList pages = QDir(QString::fromStdString(help + "Popups")).entryList({"*.html"}, QDir::Files);
    // Guards against a wrong path, where an empty list would let the loop pass without comparing
    // anything.
    ASSERT_GE(pages.size(), 40);
    for (const QString& page : pages)
        ExpectDrawnAsTheDocumentDrawsIt(help, page.toStdString());
}

// A view not yet shown is told its size when it is first drawn, after its page is laid out at that
// size or at another. Every shipped page, in windows that need a scroll bar and that do not, must
// then look and place its map areas as when the page is laid out afresh at that size, and as in a
// view shown before the page arrives.
TEST(HelpBrowserLayout, EveryShippedPageLooksTheSameHowEverItsViewLearnsItsSize)
{
    // For each window size and page four layouts are compared with the first drawing: the same
    // view laid out again, a view resized after loading, and a view shown before loading. Map
    // areas are compared along with the pixels, because a picture in the wrong place would also
    // misplace its clickable parts.
    const std::string help = qvtest::SourceDir() + "/data/Help/";
    const QStringList pages = QDir(QString::fromStdString(help)).entryList({"*.html"}, QDir::Files);
    ASSERT_GE(pages.size(), 8);
    auto drawn = [](THelpBrowser& view) {
        QImage image(view.size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        view.render(&image);
        return image;
    };
    auto areas = [](const THelpBrowser& view) {
        std::vector<QRect> placed;
        for (const THelpMapArea& area : view.Areas())
            placed.push_back(area.Coords);
        return placed;
    };
    int scrolled = 0;
    for (const QSize size : {QSize(1024, 768), QSize(640, 480), QSize(1280, 1600)})
        for (const QString& name : pages) {
            const std::string page = "file://" + help + name.toStdString();
            THelpBrowser hidden(nullptr);
            hidden.SetRoot(help);
            hidden.resize(size);
            ASSERT_TRUE(hidden.Navigate(page));
            const QImage first = drawn(hidden);
            const std::vector<QRect> firstAreas = areas(hidden);
            // The view is never shown, so isVisible would be false for its bar in any case. Asking
            // for visibility relative to the view tells whether the bar would appear with it.
            scrolled += hidden.verticalScrollBar()->isVisibleTo(&hidden) ? 1 : 0;
            // Laid out afresh at the width it has now.
            hidden.document()->setPageSize(hidden.document()->pageSize());
            EXPECT_TRUE(first == drawn(hidden)) << name.toStdString() << " at " << size.width() << "x" << size.height();
            EXPECT_EQ(firstAreas, areas(hidden)) << name.toStdString();

            // Given another size after the page arrived, before it is drawn.
            THelpBrowser resized(nullptr);
            resized.SetRoot(help);
            // Halving gives a different width, for example 512 for a window of 1024, so the page
            // is first laid out with other line breaks and must be laid out again.
            resized.resize(size / 2);
            ASSERT_TRUE(resized.Navigate(page));
            resized.resize(size);
            EXPECT_TRUE(first == drawn(resized)) << name.toStdString() << " at " << size.width() << "x" << size.height();
            EXPECT_EQ(firstAreas, areas(resized)) << name.toStdString();

            THelpBrowser shown(nullptr);
            shown.SetRoot(help);
            shown.resize(size);
            shown.show();
            ASSERT_TRUE(shown.Navigate(page));
            EXPECT_TRUE(first == drawn(shown)) << name.toStdString() << " at " << size.width() << "x" << size.height();
            EXPECT_EQ(firstAreas, areas(shown)) << name.toStdString();
        }
    EXPECT_GT(scrolled, 0);                 // some pages need the bar
    EXPECT_LT(scrolled, 3 * pages.size());  // and some do not
}

TEST_F(HelpBrowserTest, PlainPopupsOfEveryShapeLookAsTheDocumentDrawsThem)
{
    struct Case
    {
        const char* why;
        QSize picture;
        const char* body;
        bool saveMarker;
    };
    // The sizes place the picture both above and below the height of the text, with one line and
    // with several, because either of the two can decide the popup's height. The line breaks are
    // written as the popup format has them, since another form would not be drawn by the view.
    const Case cases[] = {
        {"one line beside a picture taller than it", {124, 32}, "Starts the camera.", true},
        {"a picture shorter than one line", {4, 4}, "Tiny picture, one line.", false},
        {"a picture one pixel wide and tall", {1, 1}, "x", false},
        {"three lines taller than the picture", {18, 18}, "First line,<br>\r\nsecond line;<br>\r\nthird (and last).", true},
        {"a tall picture beside two lines", {30, 90}, "Kerning: AVAWAY To Ty.<br>\r\nQuotes \"and\" 'these' 100% - OK?", false},
        {"a long line", {200, 40}, "A line long enough to make the popup wider than the picture and most of the "
                                  "shipped popups, with words and numbers 1234567890 to shape.", true},
        {"six short lines", {16, 16}, "a<br>\r\nb<br>\r\nc<br>\r\nd<br>\r\ne<br>\r\nf", false},
    };
    fs::create_directories(help + "Popups/images");
    int number = 0;
    for (const Case& c : cases) {
        // Each case has its own page and picture names, so a page or picture kept from an earlier
        // case cannot be shown in its place.
        const std::string name = "Shape" + std::to_string(++number);
        qvtest::WriteFile(help + "Popups/images/" + name + ".jpg", JpegBytes(c.picture.width(), c.picture.height()));
        qvtest::WriteFile(help + "Popups/" + name + ".html",
                          HelpPopupPage(c.why, c.saveMarker, name + ".jpg", c.body, THelpPopupLayout::Beside));
        SCOPED_TRACE(c.why);
        ExpectDrawnAsTheDocumentDrawsIt(help, name + ".html");
    }
}

// Anything but the exact format, and any popup whose text the document would fold, decode or mark
// up, goes through the document.
TEST_F(HelpBrowserTest, OnlyAPopupWrittenExactlyInItsFormatIsDrawnByTheView)
{
    fs::create_directories(help + "Popups/images");
    qvtest::WriteFile(help + "Popups/images/p.jpg", JpegBytes(20, 20));
    // This file exists, as does pic.jpg outside the pictures' folder, so those two cases are
    // turned over to the document because of the picture's name or place and cause no refusal.
    qvtest::WriteFile(help + "Popups/images/p 2.jpg", JpegBytes(20, 20));
    qvtest::WriteFile(help + "pic.jpg", JpegBytes(20, 20));
    const auto popup = [](const std::string& title, const std::string& picture, const std::string& body,
                          THelpPopupLayout layout = THelpPopupLayout::Beside) {
        return HelpPopupPage(title, true, picture, body, layout);
    };
    const std::string exact = popup("Title", "p.jpg", "one<br>\r\ntwo");
    // Replaces the first occurrence only. If the text to change is not in the page, replace throws
    // std::out_of_range, so an edit that no longer matches the format fails loudly instead of
    // testing an unchanged page.
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string page = exact;
        page.replace(page.find(from), from.size(), to);
        return page;
    };
    struct Case
    {
        const char* why;
        std::string page;
        bool plain;
        int refusals;
    };
    const Case cases[] = {
        {"written by the program", exact, true, 0},
        {"text below the picture", popup("Title", "p.jpg", "one", THelpPopupLayout::Below), false, 0},
        {"text above the picture", popup("Title", "p.jpg", "one", THelpPopupLayout::Above), false, 0},
        {"an entity in the text", popup("Title", "p.jpg", "one &amp; two"), false, 0},
        {"markup in the text", popup("Title", "p.jpg", "one <b>two</b>"), false, 0},
        {"blanks the document folds", popup("Title", "p.jpg", "one  two"), false, 0},
        {"a blank ending a line", popup("Title", "p.jpg", "one <br>\r\ntwo"), false, 0},
        {"a letter outside ASCII", popup("Title", "p.jpg", "caf\xC3\xA9"), false, 0},
        {"an empty line", popup("Title", "p.jpg", "one<br>\r\n<br>\r\ntwo"), false, 0},
        {"an entity in the title", popup("One &amp; two", "p.jpg", "one"), false, 0},
        {"a picture name with a blank", popup("Title", "p 2.jpg", "one"), false, 0},
        {"a picture outside the pictures' folder", popup("Title", "../../pic.jpg", "one"), false, 0},
        {"a missing picture", popup("Title", "gone.jpg", "one"), false, 1},
        {"an attribute added", edited("border=\"0\"/>", "border=\"0\" width=\"90\"/>"), false, 0},
        {"a line end changed", edited("<title>Title</title>\r\n", "<title>Title</title>\n"), false, 0},
        {"a style changed", edited("font-size: 12px", "font-size: 30px"), false, 0},
        {"something after the page", exact + "<p>more</p>", false, 0},
    };
    THelpBrowser view(nullptr, true);
    view.SetRoot(help);
    view.OnRefused = [this](const std::string& message) { refusals.push_back(message); };
    for (const Case& c : cases) {
        qvtest::WriteFile(help + "Popups/case.html", c.page);
        refusals.clear();
        // All cases write the same file name, and two quick writes can carry the same time stamp.
        // Changing the root and back drops the kept pages, so each case is read afresh.
        view.SetRoot(help + "Popups");  // nothing kept
        view.SetRoot(help);
        ASSERT_TRUE(view.Navigate("file://" + help + "Popups/case.html")) << c.why;
        EXPECT_EQ(view.PaintsPlainPopup(), c.plain) << c.why;
        // Going through the document is not a refusal in itself: only the missing picture is
        // logged, and once, although the page is both examined for plain drawing and then loaded
        // by the document.
        EXPECT_EQ(static_cast<int>(refusals.size()), c.refusals) << c.why;
        int width = 0;
        int height = 0;
        EXPECT_TRUE(view.ContentSize(width, height)) << c.why;
        EXPECT_FALSE(view.grab().isNull()) << c.why;
    }
}

// The viewer's own view shows popups in context help and pages otherwise: a popup it drew itself is
// laid out by the document once the view leaves the popup's look, and a print is the document's.
TEST_F(HelpBrowserTest, APopupDrawnByTheViewGoesToTheDocumentWhenTheLookChangesOrItIsPrinted)
{
    fs::create_directories(help + "Popups/images");
    qvtest::WriteFile(help + "Popups/images/p.jpg", JpegBytes(20, 20));
    qvtest::WriteFile(help + "Popups/p.html", HelpPopupPage("Title", false, "p.jpg", "Some text", THelpPopupLayout::Beside));
    int completed = 0;
    // Counts completed loads, so the test can tell a change of drawing from a new navigation.
    browser.OnDocumentComplete = [&] { ++completed; };
    browser.SetPopupLook(true);
    ASSERT_TRUE(browser.Navigate("file://" + help + "Popups/p.html"));
    ASSERT_TRUE(browser.PaintsPlainPopup());
    // The text is available while the view draws the popup itself; the blank at its end is part of
    // what the view gives.
    EXPECT_EQ(browser.Text(), "Some text ");
    // Leaving the popup's look hands the page to the document without navigating again, so
    // location and title stay and the text can now be read from the document.
    browser.SetPopupLook(false);
    EXPECT_FALSE(browser.PaintsPlainPopup());
    EXPECT_EQ(browser.LocationName(), "p.html");
    EXPECT_NE(browser.toPlainText().toStdString().find("Some text"), std::string::npos);
    EXPECT_EQ(browser.Title(), "Title");
    EXPECT_EQ(completed, 1);  // the page shown stays: nothing new to tell

    browser.SetPopupLook(true);
    // The page shown above was already turned over to the document, so it must be dropped before
    // the view will draw it itself again.
    browser.SetRoot(help + "Popups");  // nothing kept
    browser.SetRoot(help);
    ASSERT_TRUE(browser.Navigate("file://" + help + "Popups/p.html"));
    ASSERT_TRUE(browser.PaintsPlainPopup());
    // Scripts the print dialog's answer: it is accepted, with a PDF file in the temporary folder
    // as the target, so nothing is sent to a printer.
    dialogs->ExpectPrint(true, folder.File("popup.pdf"));
    EXPECT_TRUE(browser.Print("Title"));
    EXPECT_TRUE(fs::file_size(folder.File("popup.pdf")) > 0);
    // Once printed, the popup stays with the document. This holds for that page only, as the next
    // popup shows.
    EXPECT_FALSE(browser.PaintsPlainPopup());
    EXPECT_NE(browser.toPlainText().toStdString().find("Some text"), std::string::npos);
    // Other popups are drawn by the view again.
    qvtest::WriteFile(help + "Popups/q.html", HelpPopupPage("Q", false, "p.jpg", "Other text", THelpPopupLayout::Beside));
    ASSERT_TRUE(browser.Navigate("file://" + help + "Popups/q.html"));
    EXPECT_TRUE(browser.PaintsPlainPopup());
}
