// The help page view against hostile pages: nothing outside the help folder is read or shown,
// nothing remote is fetched, oversized pages and pictures are refused quickly, broken maps leave the
// rest of the page working.
#include "ui/controls/help_browser.h"

#include "loopback_http_server.h"
#include "test_support.h"
#include "toolkit/dialog_service.h"

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QImage>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Page(const std::string& body) { return "<html><head><title>T</title></head><body>" + body + "</body></html>"; }

std::string JpegBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes.toStdString();
}

// A JPEG whose frame header declares width x height over a few hundred bytes of data.
std::string JpegDeclaring(int width, int height, size_t total)
{
    std::string bytes = JpegBytes(8, 8);
    for (size_t i = 2; i + 9 < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && (static_cast<unsigned char>(bytes[i + 1]) & 0xF0) == 0xC0 &&
            bytes[i + 1] != '\xC4' && bytes[i + 1] != '\xC8' && bytes[i + 1] != '\xCC') {
            bytes[i + 5] = static_cast<char>(height >> 8);
            bytes[i + 6] = static_cast<char>(height & 0xFF);
            bytes[i + 7] = static_cast<char>(width >> 8);
            bytes[i + 8] = static_cast<char>(width & 0xFF);
            break;
        }
    bytes.resize(total, '\0');
    bytes[total - 2] = '\xFF';
    bytes[total - 1] = '\xD9';
    return bytes;
}

std::string GifDeclaring(int width, int height)
{
    std::string gif = "GIF89a";
    auto word = [&](int v) {
        gif += static_cast<char>(v & 0xFF);
        gif += static_cast<char>(v >> 8);
    };
    word(width);
    word(height);
    gif += std::string("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9);
    gif += ',';
    word(0);
    word(0);
    word(width);
    word(height);
    gif += std::string("\x00\x02\x02\x44\x01\x00;", 7);
    return gif;
}

class HelpBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(help + "Popups");
        qvtest::WriteFile(folder.File("data/Quorvane.ini"), "[General]\nPassword=secret\n");
        qvtest::WriteFile(folder.File("sentinel.html"), Page("outside"));
        qvtest::WriteFile(help + "index.html", Page("<a href=\"a.html\">a</a>"));
        qvtest::WriteFile(help + "a.html", Page("page a"));
        qvtest::WriteFile(help + "NoHelp.html", Page("no help here"));
        browser.SetRoot(help);
        browser.OnRefused = [this](const std::string& message) { refusals.push_back(message); };
        ASSERT_TRUE(browser.Navigate("file://" + help + "index.html"));
        refusals.clear();
    }

    qvtest::TempDir folder;
    std::string help = folder.File("data/Help/");
    TScriptedDialogs* dialogs = new TScriptedDialogs;
    TScopedDialogs scoped{std::unique_ptr<TDialogService>(dialogs)};
    THelpBrowser browser{nullptr};
    std::vector<std::string> refusals;
};

TEST_F(HelpBrowserTest, LinksLeadingOutOfTheHelpFolderAreRefusedWithOneLogLine)
{
    fs::create_symlink(folder.File("sentinel.html"), help + "escape.html");
    const std::vector<std::string> links = {
        "../../Quorvane.ini",                     // the configuration beside the help
        "../Quorvane.ini",
        folder.File("sentinel.html"),             // an absolute path
        "file://" + folder.File("sentinel.html"), // a file address
        "%2e%2e/%2e%2e/sentinel.html",            // dots hidden by percent-encoding
        "escape.html",                            // a symbolic link inside the folder pointing out
    };
    for (const std::string& link : links) {
        refusals.clear();
        emit browser.anchorClicked(QUrl(QString::fromStdString(link)));
        EXPECT_EQ(browser.LocationName(), "index.html") << link;
        EXPECT_EQ(refusals.size(), 1u) << link;
        EXPECT_EQ(browser.toPlainText().toStdString().find("outside"), std::string::npos) << link;
    }
    EXPECT_TRUE(dialogs->Calls().empty());
}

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

TEST_F(HelpBrowserTest, PicturesOutsideTheFolderOrOnTheNetworkAreNeverLoaded)
{
    qvtest::TLoopbackServer server([](const qvtest::TSeenRequest&) {
        qvtest::TReply reply;
        reply.Body = JpegBytes(4, 4);
        return reply;
    });
    qvtest::WriteFile(folder.File("outside.jpg"), JpegBytes(4, 4));
    qvtest::WriteFile(help + "inside.jpg", JpegBytes(4, 4));
    qvtest::WriteFile(help + "pictures.html",
                      Page("<img src=\"" + server.Base() + "/x.jpg\"><img src=\"../../outside.jpg\">"
                           "<img src=\"file://" + folder.File("outside.jpg") + "\"><img src=\"data:image/png;base64,AAAA\">"
                           "<img src=\"inside.jpg\">"));
    ASSERT_TRUE(browser.Navigate("file://" + help + "pictures.html"));
    browser.resize(400, 300);
    browser.grab();  // laid out and drawn: every picture asked for
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(refusals.size(), 1u);
    const QVariant inside = browser.document()->resource(QTextDocument::ImageResource,
                                                          QUrl::fromLocalFile(QString::fromStdString(help + "inside.jpg")));
    EXPECT_EQ(inside.value<QImage>().size(), QSize(4, 4));
}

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

TEST_F(HelpBrowserTest, OversizedOrDeeplyNestedPagesShowNoHelp)
{
    qvtest::WriteFile(help + "big.html", Page(std::string(THelpBrowser::MaxPageSize, 'x')));
    std::string nested;
    for (int i = 0; i < 100000; ++i)
        nested += "<table><tr><td>";
    qvtest::WriteFile(help + "nested.html", Page(nested));
    for (const char* page : {"big.html", "nested.html"}) {
        refusals.clear();
        EXPECT_TRUE(browser.Navigate("file://" + help + page)) << page;
        EXPECT_EQ(browser.LocationName(), "NoHelp.html") << page;
        EXPECT_EQ(refusals.size(), 1u) << page;
    }
}

TEST(HelpMaps, BrokenAreasArePassedOverAndTheRestKept)
{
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
    for (const Case& c : cases) {
        const auto maps = ParseHelpMaps(c.map);
        const size_t found = maps.count("m") ? maps.at("m").size() : 0;
        EXPECT_EQ(found, c.areas) << c.why;
        if (found == 1) {
            EXPECT_EQ(maps.at("m")[0].Coords, QRect(QPoint(1, 2), QPoint(30, 40))) << c.why;
            EXPECT_EQ(maps.at("m")[0].Popup, "StartStopButton.html") << c.why;
            EXPECT_EQ(maps.at("m")[0].Title, "Start") << c.why;
        }
    }
    std::string many = "<map name=\"m\">";
    for (int i = 0; i < 100000; ++i)
        many += "<area coords=\"0,0,1,1\">";
    EXPECT_EQ(ParseHelpMaps(many + "</map>").at("m").size(), static_cast<size_t>(THelpBrowser::MaxAreas));
}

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
    EXPECT_EQ(areas[0].Coords.size(), QSize(51, 31));
    const QPoint inside = areas[0].Coords.center();
    ASSERT_TRUE(browser.ShowPopup(areas[0].Popup, inside));
    EXPECT_TRUE(browser.Popup()->isVisible());
    EXPECT_EQ(browser.PopupTitle()->text().toStdString(), "Start / Stop");
    EXPECT_NE(browser.PopupView()->toPlainText().toStdString().find("Starts the camera"), std::string::npos);
    EXPECT_FALSE(browser.ShowPopup("../../Quorvane.ini", inside));
    browser.HidePopup();
    EXPECT_FALSE(browser.Popup()->isVisible());
}

// The box a real browser's scripts fill stays out of the page, whatever it nests; a box left
// open keeps the page as written.
TEST_F(HelpBrowserTest, TheScriptedPopupBoxOfAMapPageIsLeftOut)
{
    const std::string box = "<div id=\"popupDiv\"><div id=\"closeDiv\"><img src=\"close.gif\" title=\"Close\"></div>"
                            "<div id=\"contentDiv\"></div><iframe src=\"#\"></iframe></div>";
    qvtest::WriteFile(help + "boxed.html", Page("before" + box + "<p>after</p>"));
    ASSERT_TRUE(browser.Navigate("file://" + help + "boxed.html"));
    EXPECT_EQ(browser.toHtml().indexOf("close.gif"), -1);
    EXPECT_EQ(browser.toPlainText().simplified().toStdString(), "before after");

    qvtest::WriteFile(help + "open.html", Page("before<DIV class=x ID='popupDiv'><div>inside</div>"));
    ASSERT_TRUE(browser.Navigate("file://" + help + "open.html"));
    EXPECT_NE(browser.toPlainText().toStdString().find("inside"), std::string::npos);
}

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
