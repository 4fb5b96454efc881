// The web server as a browser meets it, over loopback with libcurl: the status page of the
// running copies (fake copies answer through the real shared record), the posted form, and the
// camera image.
#include "remote/corva_web_server.h"

#include "platform/exception.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "recording_engine_link.h"
#include "runtime/hub_fixture.h"
#include "runtime/shared/proc_reg_data.h"
#include "fake_copies.h"
#include "recorded_copy.h"
#include "renamed_process.h"
#include "http_reply.h"
#include "message_wait.h"
#include "test_support.h"
#include "video/image_files.h"
#include "remote/status_files.h"

#include <QCoreApplication>
#include <QThread>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The start tag of a copy's title on its tab.
const std::string TabTitle =
    " style=\"display: inline-block; width: max-content; max-width: 240px; white-space: normal; "
    "overflow-wrap: anywhere; vertical-align: middle;\"";

using Reply = qvtest::THttpReply;

// A small frame, so that the golden pages do not change with the shipped one.
const char* const Frame = "<html><body><table>\n</table><hr WIDTH=\"99%\">\n</table></body></html>\n";

class CorvaWebServerPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hub.Engine = &engine;
        www = hub.DataFolder + "WWW/";
        fs::create_directories(www + "images/camera");
        qvtest::WriteFile(hub.DataFolder + "frame.html", Frame);
        server.TemplateFile = hub.DataFolder + "frame.html";
        ASSERT_TRUE(server.InitialisePage());
        server.BindAddress = "127.0.0.1";
        server.Port = "0";
    }
    void TearDown() override
    {
        server.StopServer();
        hub.Engine = nullptr;
    }

    // Copies with process ids from 1001 on, in slots from 1 on.
    void Run(std::vector<qvtest::FakeCopies::Copy> list)
    {
        copies = std::make_unique<qvtest::FakeCopies>(&hub, std::move(list));
        const std::vector<int> pids = copies->Pids();
        server.ListCopies = [pids](std::vector<int>& ids) {
            ids = pids;
            return true;
        };
        ASSERT_TRUE(server.StartServer()) << server.StartError;
    }
    static qvtest::FakeCopies::Copy Copy(int index, const std::string& title = "", int status = 0)
    {
        qvtest::FakeCopies::Copy copy{1000 + index, index, title.empty() ? "Camera " + std::to_string(index) : title,
                              status, {}};
        // Every copy shows another pattern of switches.
        for (int i = 0; i < corva_data::SwitchCount; ++i)
            copy.switches[static_cast<std::size_t>(i)] = (i + index) % 3 == 0;
        copy.switches[corva_data::MakePermanentIndex] = false;
        return copy;
    }
    // Puts a copy's slot into the process records, as its start-up does.
    void Register(int pid, int slot)
    {
        TProcRegData record(&hub, slot);
        record.RegData->ProcessId = pid;
        ASSERT_TRUE(record.WriteToRegistry());
    }

    Reply Get(const std::string& path, const std::string* post = nullptr)
    {
        return qvtest::HttpRequest("http://127.0.0.1:" + std::to_string(server.HttpServer->BoundPort()) + path, post);
    }

    // Sends raw bytes in pieces on one connection and gives what came back.
    std::string Raw(const std::vector<std::string>& pieces)
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server.HttpServer->BoundPort()));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return "";
        }
        for (const std::string& piece : pieces) {
            if (send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        shutdown(fd, SHUT_WR);
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
        close(fd);
        return answer;
    }

    std::string Golden(const std::string& name, const std::string& actual) const
    {
        const std::string path = qvtest::SourceDir() + "/tests/remote/golden/" + name;
        if (std::getenv("QV_WRITE_GOLDEN"))
            qvtest::WriteFile(path, actual);
        return qvtest::ReadFile(path);
    }

    hubtest::Folders folders;
    TUtility hub;
    qvtest::RecordingEngineLink engine;
    TCorvaWebServer server{&hub};
    std::string www;
    std::unique_ptr<qvtest::FakeCopies> copies;
};

int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(CorvaWebServerPageTest, StatusPagesOfOneToTenCopiesMatchTheirGoldenPages)
{
    const struct
    {
        int copies;
        int thumbnailRows;  // four in the first row, five in each later one
    } rows[] = {{1, 1}, {3, 1}, {5, 2}, {10, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.copies);
        std::vector<qvtest::FakeCopies::Copy> list;
        for (int i = 1; i <= row.copies; ++i)
            list.push_back(Copy(i, "", (i % 4) - 1));
        server.StopServer();
        Run(list);
        const Reply page = Get("/");
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.type.rfind("text/html", 0), 0u) << page.type;
        const std::string golden = Golden("status-" + std::to_string(row.copies) + ".html", page.body);
        const auto differ = std::mismatch(golden.begin(), golden.end(), page.body.begin(), page.body.end());
        EXPECT_TRUE(page.body == golden) << "first difference at " << differ.first - golden.begin() << ": "
                                         << page.body.substr(static_cast<std::size_t>(differ.second - page.body.begin()), 80);

        // What the golden pages hold, said once more so that a regenerated one cannot hide it.
        EXPECT_EQ(page.body.rfind("<html><body><table>\n", 0), 0u) << "framed";
        EXPECT_NE(page.body.find("\n</table></body></html>\n"), std::string::npos) << "framed";
        EXPECT_EQ(Count(page.body, "id=\"tab10"), row.copies);
        EXPECT_EQ(Count(page.body, "<form name=\"statusform"), row.copies);
        EXPECT_NE(page.body.find("width=\"" + std::to_string(99 - row.copies) + "%\"></td>"), std::string::npos);
        EXPECT_EQ(Count(page.body, "<td style=\"padding: 9px;\">"), row.copies);
        EXPECT_EQ(1 + Count(page.body, "</tr><tr><td style=\"padding: 9px;\">"), row.thumbnailRows);
        EXPECT_EQ(Count(page.body, "Status Unavailable"), 0);
    }
}

TEST_F(CorvaWebServerPageTest, TitlesAreTextAndASilentCopyIsShownUnavailableBesideTheOthers)
{
    qvtest::FakeCopies::Copy silent = Copy(2);
    silent.answers = false;
    Run({Copy(1, "Hall <b>\"Front\" & Back</b>", 1), silent, Copy(3, "Yard", 2)});
    const Reply page = Get("/INDEX.HTML");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find("<b>\"Front\""), std::string::npos) << "a title never becomes markup";
    EXPECT_NE(page.body.find("&nbsp;<b" + TabTitle + ">Hall &lt;b&gt;&quot;Front&quot; &amp; Back&lt;/b&gt;</b>"), std::string::npos);
    EXPECT_NE(page.body.find("title=\"Live: Hall &lt;b&gt;&quot;Front&quot; &amp; Back&lt;/b&gt; [15/12/2026 10:00:00]\""),
              std::string::npos);
    EXPECT_NE(page.body.find("<img src=\"./images/ledoff.gif\" title=\"Camera Off\">&nbsp;<b" + TabTitle + ">Quorvane Instance: [1002]</b>"),
              std::string::npos);
    EXPECT_NE(page.body.find("<img src=\"./images/ledalert.gif\" title=\"Motion Detected\">&nbsp;<b" + TabTitle + ">Hall"),
              std::string::npos);
    EXPECT_NE(page.body.find("<img src=\"./images/ledalarm.gif\" title=\"Motion Alarm Triggered\">&nbsp;<b" + TabTitle + ">Yard"),
              std::string::npos);
    EXPECT_EQ(Count(page.body, "<b>Status Unavailable</b>"), 1);
    EXPECT_NE(page.body.find("id=\"page1001\""), std::string::npos);
    EXPECT_EQ(page.body.find("id=\"page1002\""), std::string::npos);
    EXPECT_NE(page.body.find("id=\"page1003\""), std::string::npos);
    // The box follows the panels built before the silent copy, and the later panel follows it.
    EXPECT_LT(page.body.find("id=\"page1001\""), page.body.find("Status Unavailable"));
    EXPECT_LT(page.body.find("Status Unavailable"), page.body.find("id=\"page1003\""));
}

// The server's own list of copies is the live process records of its data folder: a copy under
// another file name is listed; a program called "quorvane" without a record here (another user's,
// another data folder's) is neither listed nor asked.
TEST_F(CorvaWebServerPageTest, ThePageListsTheCopiesOfTheRecordsNotTheProcessesNamedQuorvane)
{
    qvtest::TempDir bin;
    qvtest::RenamedProcess stranger(bin.File("quorvane"));
    qvtest::RecordedCopy renamed(&hub, 2, "quorvane-3.0");
    ASSERT_TRUE(renamed.Written());
    TProcRegDataList processes(&hub);
    ASSERT_EQ(processes.GetCount(), 2);
    qvtest::FakeCopies::Copy own = Copy(1);
    own.pid = ::getpid();
    qvtest::FakeCopies::Copy other = Copy(2);
    other.pid = renamed.Pid();
    copies = std::make_unique<qvtest::FakeCopies>(&hub, std::vector<qvtest::FakeCopies::Copy>{own, other});
    ASSERT_TRUE(server.StartServer()) << server.StartError;

    const Reply page = Get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("id=\"page" + std::to_string(::getpid()) + "\""), std::string::npos);
    EXPECT_NE(page.body.find("id=\"page" + std::to_string(renamed.Pid()) + "\""), std::string::npos);
    EXPECT_EQ(page.body.find(std::to_string(stranger.Pid())), std::string::npos);
    EXPECT_EQ(page.body.find("Status Unavailable"), std::string::npos);
    // Stopped while the records are there: the server marks its own record stopped.
    server.StopServer();
}

TEST_F(CorvaWebServerPageTest, WithoutRunningCopiesThePageShowsOnlyTheUnavailableBox)
{
    Run({});
    const Reply page = Get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, std::string("<html><body><table>\n") +
                             "<tr style=\"height: 10px;\"><td colspan=\"2\"></td></tr><tr><td colspan=\"2\"><table "
                             "cellpadding=\"5px\" cellspacing=\"0\" border=\"0\" align=\"center\"><td nowrap "
                             "align=\"center\" style=\"font-size: 14px; border: 1px solid #666666;\"><b>Status "
                             "Unavailable</b></td></td></tr></table></td></tr>\n</table></body></html>\n");
}

TEST_F(CorvaWebServerPageTest, TheFrameIsCutAtItsFirstTableEndAndAfterItsMarkerInAnyCase)
{
    const struct
    {
        const char* why;
        std::string frame;
        bool read;
        std::string header;
        std::string footer;
    } rows[] = {
        {"both", "<p>head<TABLE>row</TABLE>gap<hr Width=\"99%\">foot</table>", true, "<p>head<TABLE>row", "foot</table>"},
        {"no table end: all header", "<p>head<hr width=\"99%\">foot", true, "<p>head<hr width=\"99%\">foot", "foot"},
        {"no marker: no footer", "<table>rows</table>tail", true, "<table>rows", ""},
        {"empty frame", "", false, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        qvtest::WriteFile(server.TemplateFile, row.frame);
        EXPECT_EQ(server.InitialisePage(), row.read);
        EXPECT_EQ(server.PageHeader, row.header);
        EXPECT_EQ(server.PageFooter, row.footer);
    }

    // The shipped frame closes after the rows what its header leaves open.
    server.TemplateFile = qvtest::SourceDir() + "/data/template.html";
    ASSERT_TRUE(server.InitialisePage());
    EXPECT_NE(server.PageHeader.find("function tabMouse(tab, over, page)"), std::string::npos);
    EXPECT_EQ(Count(server.PageHeader, "<table"), 1);
    EXPECT_EQ(server.PageFooter.rfind("\n</table>", 0), 0u) << server.PageFooter;
    EXPECT_NE(server.PageFooter.find("</html>"), std::string::npos);
}

// Where the failures of the request path were reported, and on which thread.
struct TReports
{
    std::vector<std::string> texts;
    bool offMainThread = false;
    static bool Record(void* data, const std::string& where, const std::string& message, bool, bool)
    {
        auto& reports = *static_cast<TReports*>(data);
        reports.offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        reports.texts.push_back(where + ": " + message);
        return true;
    }
};

TEST_F(CorvaWebServerPageTest, FailuresOfARequestAreReportedOnTheMainThreadAndThePageStillComes)
{
    TReports reports;
    hub.ErrorCallback = &TReports::Record;
    hub.ErrorData = &reports;
    Run({});
    server.ListCopies = [](std::vector<int>&) -> bool { throw Exception("process table gone"); };
    const Reply page = Get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<b>Status Unavailable</b>"), std::string::npos);
    // The report waits for the main thread, which runs it while it handles its events.
    EXPECT_TRUE(qvtest::PumpUntil([&] { return !reports.texts.empty(); }));
    EXPECT_FALSE(reports.offMainThread) << "the hub's error callback belongs to the main thread";
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(reports.texts[0], "TCorvaWebServer::HttpServerGetDocument: process table gone");
    server.StopServer();
    hub.ErrorCallback = &TUtility::DefaultErrorHandler;
    hub.ErrorData = &hub;
}

// A multipart body as a browser sends the status form.
std::string Form(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string body;
    for (const auto& [name, value] : fields)
        body += "------b\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    return body + "------b--\r\n";
}

std::string PostHead(std::size_t length)
{
    return "POST /index.html?page=1001 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: multipart/form-data; "
           "boundary=----b\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
}

TEST_F(CorvaWebServerPageTest, PostedFormsReachTheirCopyAndAnswerTheRefreshedPage)
{
    // The copies answer: a loaded machine's slow answer is still one.
    server.AnswerWaitMs = 30000;
    Run({Copy(1), Copy(2)});
    const std::string ticked = Form({{"pid1001", "1001"}, {"enablecam1001", "on"}, {"sirenstarted1001", "on"}, {"permanent1001", "on"}});
    const std::string capitals = Form({{"PID1001", "1001"}, {"ENABLEREC1001", "on"}, {"enablesched1001", "ON"}});
    const struct
    {
        const char* why;
        std::vector<std::string> pieces;
        const char* status;
        const char* command;  // what copy 1001 took, "" for nothing
    } rows[] = {
        {"all unticked", {PostHead(Form({{"pid1001", "1001"}}).size()) + Form({{"pid1001", "1001"}})}, " 200 ",
         "1001 0000000000000"},
        {"ticked boxes, make permanent included", {PostHead(ticked.size()) + ticked}, " 200 ", "1001 1000000000011"},
        {"upper-case names; a value in capitals is not on", {PostHead(capitals.size()) + capitals}, " 200 ",
         "1001 0010000000000"},
        {"a body in several pieces",
         {PostHead(ticked.size()), ticked.substr(0, 40), ticked.substr(40, 50), ticked.substr(90)},
         " 200 ",
         "1001 1000000000011"},
        {"data past the declared length is not part of the form",
         {PostHead(Form({{"pid1001", "1001"}}).size()) + Form({{"pid1001", "1001"}}) + Form({{"enablecam1001", "on"}})},
         " 200 ",
         "1001 0000000000000"},
        {"no pid field", {PostHead(Form({{"enablecam1001", "on"}}).size()) + Form({{"enablecam1001", "on"}})}, " 400 ", ""},
    };
    std::size_t taken = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const std::string answer = Raw(row.pieces);
        EXPECT_EQ(answer.find(row.status), answer.find(' ')) << answer.substr(0, 200);
        const std::vector<std::string> commands = copies->Commands();
        if (*row.command) {
            ASSERT_EQ(commands.size(), taken + 1);
            EXPECT_EQ(commands.back(), row.command);
            // The page shows the switches as the copy now reports them; never "Make Permanent".
            EXPECT_EQ(answer.find("name=\"enablecam1001\" title=\"Enable Camera\" style=\"cursor: pointer;\" checked") !=
                          std::string::npos,
                      row.command[5] == '1');
            EXPECT_EQ(answer.find("name=\"permanent1001\" style=\"cursor: pointer;\" checked"), std::string::npos);
            EXPECT_NE(answer.find("id=\"page1002\""), std::string::npos) << "every copy is on the page";
        } else {
            EXPECT_EQ(commands.size(), taken) << "nothing reached a copy";
        }
        taken = copies->Commands().size();
    }
}

TEST_F(CorvaWebServerPageTest, AFormForACopyThatDoesNotAnswerGetsThePageWithTheCopyUnavailable)
{
    qvtest::FakeCopies::Copy silent = Copy(2);
    silent.answers = false;
    Run({Copy(1), silent});
    const std::string form = Form({{"pid1002", "1002"}, {"enablecam1002", "on"}});
    const Reply page = Get("/", &form);
    EXPECT_EQ(page.status, 503);
    EXPECT_NE(page.body.find(">Quorvane Instance: [1002]</b>"), std::string::npos);
    EXPECT_NE(page.body.find("<b>Status Unavailable</b>"), std::string::npos);
    EXPECT_NE(page.body.find("id=\"page1001\""), std::string::npos);
    EXPECT_TRUE(copies->Commands().empty());
}

// A solid picture of one colour.
TImage Solid(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    TImage image(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.MutableRow(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = blue;
            row[3 * x + 1] = green;
            row[3 * x + 2] = red;
        }
    }
    return image;
}

// The colour of the image's centre pixel as "b,g,r", each rounded to tens against JPEG noise.
std::string Centre(const TImage& image)
{
    const std::uint8_t* p = image.Row(image.Height() / 2) + 3 * (image.Width() / 2);
    const auto tens = [](int v) { return std::to_string((v + 5) / 10 * 10); };
    return tens(p[0]) + "," + tens(p[1]) + "," + tens(p[2]);
}

// Pixels clearly of the mark's red (223, 47, 47).
int RedPixels(const TImage& image)
{
    int count = 0;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const std::uint8_t* p = image.Row(y) + 3 * x;
            count += p[2] > 180 && p[1] < 100 && p[0] < 100;
        }
    return count;
}

TEST_F(CorvaWebServerPageTest, CameraImagesComeFromTheCopyInTheAskedSlotAtTheAskedSize)
{
    qvtest::FakeCopies::Copy stopped = Copy(3, "", -1);
    qvtest::FakeCopies::Copy placeholder = Copy(4);
    placeholder.live = "Image Unavailable";
    qvtest::FakeCopies::Copy silent = Copy(5);
    silent.answers = false;
    Run({Copy(1), Copy(2), stopped, placeholder, silent});
    // Slots as the copies took them: 1001..1005 in slots 1..5; slot 7 has no copy.
    for (int i = 1; i <= 5; ++i)
        Register(1000 + i, i);
    WriteJpegFile(www + "images/camera/1001.jpg", Solid(640, 480, 0, 200, 0));
    WriteJpegFile(www + "images/camera/1002.jpg", Solid(640, 480, 200, 0, 0));
    WriteJpegFile(www + "images/camera/1003.jpg", Solid(640, 480, 200, 200, 200));
    WriteJpegFile(www + "images/camera/1004.jpg", Solid(640, 480, 0, 200, 0));
    WriteJpegFile(www + "images/camera/1005.jpg", Solid(640, 480, 0, 200, 0));
    WriteJpegFile(www + "images/unavailable.jpg", Solid(160, 120, 100, 100, 100));
    const std::string green = "0,200,0";
    const std::string blue = "200,0,0";
    const std::string stock = "100,100,100";

    const struct
    {
        const char* query;
        int width;
        int height;
        std::string centre;
    } rows[] = {
        {"", 640, 480, green},
        {"?camera=2&resolution=320x240", 320, 240, blue},
        {"?CAMERA=2&Resolution=320X240", 320, 240, blue},
        {"?camera=2&resolution=240x320", 320, 240, blue},  // portrait asked of a landscape image
        {"?camera=2&resolution=320", 640, 480, blue},
        {"?camera=2&resolution=0x240", 640, 480, blue},
        {"?camera=2&resolution=100000x100000", 640, 480, blue},
        {"?camera=2&resolution=99999999999999999999x2", 640, 480, blue},
        {"?camera=4", 160, 120, stock},  // the copy has no image of its own
        {"?camera=4&resolution=32x24", 32, 24, stock},
        {"?camera=5", 160, 120, stock},  // silent
        {"?camera=7", 160, 120, stock},  // nobody in the slot
        {"?camera=0", 160, 120, stock},
        {"?camera=33", 160, 120, stock},
        {"?camera=two", 160, 120, stock},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.query);
        const Reply reply = Get(std::string("/image.jpg") + row.query);
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.type, "image/jpeg");
        const TImage image = DecodeJpeg(reinterpret_cast<const std::uint8_t*>(reply.body.data()), reply.body.size());
        EXPECT_EQ(image.Width(), row.width);
        EXPECT_EQ(image.Height(), row.height);
        EXPECT_EQ(Centre(image), row.centre);
    }

    // A stopped camera: its own image with the red mark across the middle.
    const Reply marked = Get("/image.jpg?camera=3");
    const TImage image = DecodeJpeg(reinterpret_cast<const std::uint8_t*>(marked.body.data()), marked.body.size());
    ASSERT_EQ(image.Width(), 640);
    EXPECT_GT(RedPixels(image), 500);
    const Reply plain = Get("/image.jpg?camera=2");
    const TImage running = DecodeJpeg(reinterpret_cast<const std::uint8_t*>(plain.body.data()), plain.body.size());
    EXPECT_EQ(RedPixels(running), 0);
}

TEST_F(CorvaWebServerPageTest, WithoutEvenTheStockPictureTheImageIsNotFound)
{
    Run({});
    fs::remove(www + "images/unavailable.jpg");
    EXPECT_EQ(Get("/image.jpg?camera=1").status, 404);
}

// Status answers and encoded images serve repeated requests, but never hide a change: a new
// frame, another size, a switch command to the copy.
TEST_F(CorvaWebServerPageTest, KeptAnswersAndImagesServeRepeatsButNeverHideAChange)
{
    server.AnswerFreshMs = 600000;  // nothing expires while the test runs
    server.AnswerWaitMs = 200;
    Run({Copy(1), Copy(2)});
    Register(1001, 1);
    Register(1002, 2);
    const std::string live = www + "images/camera/1001.jpg";
    ASSERT_TRUE(status_files::PlaceJpeg(Solid(640, 480, 0, 200, 0), live));
    WriteJpegFile(www + "images/unavailable.jpg", Solid(160, 120, 100, 100, 100));
    const auto image = [&](const std::string& query) {
        const Reply reply = Get("/image.jpg" + query);
        const TImage decoded =
            DecodeJpeg(reinterpret_cast<const std::uint8_t*>(reply.body.data()), reply.body.size());
        return std::to_string(decoded.Width()) + "x" + std::to_string(decoded.Height()) + " " + Centre(decoded);
    };
    const std::string cameraOn = "name=\"enablecam1001\" title=\"Enable Camera\" style=\"cursor: pointer;\" checked";
    const Reply first = Get("/");
    ASSERT_EQ(first.status, 200);
    ASSERT_EQ(Count(first.body, "Status Unavailable"), 0);
    ASSERT_EQ(first.body.find(cameraOn), std::string::npos);
    EXPECT_EQ(image("?camera=1"), "640x480 0,200,0");

    // A command drops the copy's answer: the page after it shows the switches the copy took.
    const std::string form = Form({{"pid1001", "1001"}, {"enablecam1001", "on"}});
    const Reply posted = Get("/", &form);
    EXPECT_EQ(posted.status, 200);
    EXPECT_NE(posted.body.find(cameraOn), std::string::npos);

    // The copies stop answering: what they last said still serves.
    copies.reset();
    EXPECT_EQ(Get("/").body, posted.body);
    EXPECT_EQ(image("?camera=1"), "640x480 0,200,0");
    // A new frame, put in place as a copy puts it, and another size.
    ASSERT_TRUE(status_files::PlaceJpeg(Solid(640, 480, 200, 0, 0), live));
    EXPECT_EQ(image("?camera=1"), "640x480 200,0,0");
    EXPECT_EQ(image("?camera=1&resolution=320x240"), "320x240 200,0,0");
    EXPECT_EQ(image("?camera=1"), "640x480 200,0,0");
}

// Many clients asking for pictures of a few sizes cost one scaling and encoding per picture and
// size: each size is kept beside the others, and clients that ask at the same moment wait for the
// one making it. Every client made its own, and each size pushed the other out.
TEST_F(CorvaWebServerPageTest, EachPictureIsScaledOncePerSizeHoweverManyClientsAsk)
{
    server.AnswerFreshMs = 600000;
    Run({Copy(1)});
    Register(1001, 1);
    const std::string live = www + "images/camera/1001.jpg";
    WriteJpegFile(www + "images/unavailable.jpg", Solid(160, 120, 100, 100, 100));
    const struct
    {
        const char* why;
        std::vector<const char*> sizes;  // asked in turn, each by eight clients at once
        int made;
    } rows[] = {
        {"one size", {"1024x768"}, 1},
        {"two sizes in turn", {"1024x768", "320x240", "1024x768", "320x240"}, 2},
        {"the picture as it is and a size", {"", "320x240", ""}, 2},
    };
    std::uint8_t shade = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // A new frame, put in place as a copy puts it.
        ASSERT_TRUE(status_files::PlaceJpeg(Solid(640, 480, 0, shade += 40, 0), live));
        const int before = server.ImagesMade;
        for (const char* size : row.sizes) {
            const std::string query = *size ? std::string("?camera=1&resolution=") + size : "?camera=1";
            std::vector<std::thread> clients;
            std::atomic<int> served{0};
            for (int i = 0; i < 8; ++i)
                clients.emplace_back([&] { served += Get("/image.jpg" + query).status == 200 ? 1 : 0; });
            for (std::thread& client : clients)
                client.join();
            EXPECT_EQ(served, 8) << size;
        }
        EXPECT_EQ(server.ImagesMade - before, row.made);
    }
}

// The page kept for a browser's refreshes is the one a page made anew would be: the copies that
// run now, in the frame read last, with the switches a command set.
TEST_F(CorvaWebServerPageTest, AKeptPageGivesWayToEveryChangeOfWhatItShows)
{
    server.AnswerFreshMs = 600000;  // nothing expires while the test runs
    std::mutex listLock;
    std::vector<int> running = {1001, 1002};
    copies = std::make_unique<qvtest::FakeCopies>(&hub, std::vector<qvtest::FakeCopies::Copy>{Copy(1), Copy(2), Copy(3)});
    server.ListCopies = [&](std::vector<int>& ids) {
        std::lock_guard guard(listLock);
        ids = running;
        return true;
    };
    ASSERT_TRUE(server.StartServer()) << server.StartError;
    const auto run = [&](std::vector<int> pids) {
        std::lock_guard guard(listLock);
        running = std::move(pids);
    };
    const auto panels = [](const std::string& body) {
        std::string shown;
        for (const char* pid : {"1001", "1002", "1003"})
            if (body.find(std::string("id=\"page") + pid + "\"") != std::string::npos)
                shown += std::string(pid) + " ";
        return shown;
    };
    const std::string cameraOn = "name=\"enablecam1001\" title=\"Enable Camera\" style=\"cursor: pointer;\" checked";

    const Reply first = Get("/");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(panels(first.body), "1001 1002 ");
    EXPECT_EQ(first.body.find(cameraOn), std::string::npos);
    EXPECT_EQ(Get("/").body, first.body) << "a refresh";

    const struct
    {
        const char* change;
        std::function<void()> make;
        const char* panels;
        std::string shows;  // "" for nothing more
    } rows[] = {
        {"a copy starts", [&] { run({1001, 1002, 1003}); }, "1001 1002 1003 ", ""},
        {"a copy ends", [&] { run({1001, 1003}); }, "1001 1003 ", ""},
        {"the frame is read anew",
         [&] {
             qvtest::WriteFile(hub.DataFolder + "frame.html",
                               "<html><body><!-- second frame --><table>\n</table><hr WIDTH=\"99%\">\n</table></body></html>\n");
             ASSERT_TRUE(server.InitialisePage());
         },
         "1001 1003 ", "<!-- second frame -->"},
        {"a command to a copy",
         [&] {
             const std::string form = Form({{"pid1001", "1001"}, {"enablecam1001", "on"}});
             ASSERT_EQ(Get("/", &form).status, 200);
         },
         "1001 1003 ", cameraOn},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        row.make();
        const Reply page = Get("/");
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(panels(page.body), row.panels);
        if (!row.shows.empty()) {
            EXPECT_NE(page.body.find(row.shows), std::string::npos);
        }
        EXPECT_EQ(Count(page.body, "Status Unavailable"), 0);
        EXPECT_EQ(Get("/index.html").body, page.body) << "a refresh";
    }
}

TEST_F(CorvaWebServerPageTest, ACopyThatNeverAnswersHoldsUpNoOtherClient)
{
    // The stopped copy would hold a page for a minute.
    server.AnswerWaitMs = 60000;
    qvtest::FakeCopies::Copy stopped = Copy(2);
    stopped.answers = false;
    Run({Copy(1), stopped});
    qvtest::WriteFile(www + "images/ledok.gif", "GIF89a");
    const _CorvaData& record = copies->Record(1002);

    std::atomic<bool> firstDone{false};
    Reply first;
    std::thread client([&] {
        first = Get("/");
        firstDone = true;
    });
    // The first page's request waits in the record for the stopped copy.
    ASSERT_TRUE(qvtest::PumpUntil([&] { return record.TargetProcessId == 1002 && record.Request == 'S'; }));
    const auto start = std::chrono::steady_clock::now();
    const Reply file = Get("/images/ledok.gif");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "GIF89a");
    EXPECT_EQ(Get("/images/camera/none.jpg").status, 404);
    EXPECT_FALSE(firstDone) << "the file came while the page still waited";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The copy that answers has answered: its panel is due whenever the stop comes.
    const _CorvaData& answering = copies->Record(1001);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return answering.TargetProcessId == 1001 && answering.Request == 0; }));

    // A stop ends the wait: the first client gets its page with the copy unavailable.
    server.StopServer();
    client.join();
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(Count(first.body, "<b>Status Unavailable</b>"), 1);
    EXPECT_NE(first.body.find("id=\"page1001\""), std::string::npos);
}

TEST_F(CorvaWebServerPageTest, ACopyThatDidNotAnswerIsNotWaitedForAgainByTheNextPages)
{
    server.AnswerWaitMs = 5000;
    server.AnswerFreshMs = 0;     // every page asks
    qvtest::FakeCopies::Copy stopped = Copy(2);
    stopped.answers = false;
    Run({Copy(1), stopped});
    const auto start = std::chrono::steady_clock::now();
    const Reply first = Get("/");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
    // The next pages and images, from this client or another, show the copy unavailable at once
    // and still ask the copy that answers.
    for (int i = 0; i < 3; ++i) {
        const auto again = std::chrono::steady_clock::now();
        const Reply page = Get("/");
        EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(5000));
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(Count(page.body, "<b>Status Unavailable</b>"), 1);
        EXPECT_NE(page.body.find("id=\"page1001\""), std::string::npos);
    }
    // Silent until it answers, however long that takes; then it shows again.
    copies->Answers(1002, true);
    Reply back;
    EXPECT_TRUE(qvtest::PumpUntil([&] {
        back = Get("/");
        return back.body.find("id=\"page1002\"") != std::string::npos;
    }));
    EXPECT_EQ(Count(back.body, "<b>Status Unavailable</b>"), 0);
}

TEST_F(CorvaWebServerPageTest, APageAsksItsCopiesSideBySideNotOneAfterAnother)
{
    // Stopped copies would each hold a page for a minute, one after another.
    server.AnswerWaitMs = 60000;
    std::vector<qvtest::FakeCopies::Copy> list = {Copy(1)};
    for (int i = 2; i <= 4; ++i) {
        list.push_back(Copy(i));
        list.back().answers = false;
    }
    Run(list);
    Reply page;
    std::thread client([&] { page = Get("/"); });
    // Every stopped copy has the page's request waiting at once.
    EXPECT_TRUE(qvtest::PumpUntil([&] {
        int waiting = 0;
        for (const int pid : {1002, 1003, 1004})
            waiting += copies->Record(pid).TargetProcessId == pid && copies->Record(pid).Request == 'S';
        return waiting == 3;
    }));
    // Once they answer, the page shows every copy. (A stop in place of their answers would race
    // the answer of the copy that answers from the start, which the stop ends unheard.)
    for (const int pid : {1002, 1003, 1004})
        copies->Answers(pid, true);
    client.join();
    EXPECT_EQ(page.status, 200);
    for (const int pid : {1001, 1002, 1003, 1004})
        EXPECT_NE(page.body.find("id=\"page" + std::to_string(pid) + "\""), std::string::npos) << pid;
    EXPECT_EQ(Count(page.body, "<b>Status Unavailable</b>"), 0);
}

TEST_F(CorvaWebServerPageTest, HeadIsAnsweredAsGetWithoutTheBody)
{
    Run({Copy(1)});
    Register(1001, 1);
    WriteJpegFile(www + "images/unavailable.jpg", Solid(160, 120, 100, 100, 100));
    for (const char* path : {"/", "/index.html", "/image.jpg?camera=1"}) {
        SCOPED_TRACE(path);
        const Reply got = Get(path);
        const Reply head = qvtest::HttpRequest(
            "http://127.0.0.1:" + std::to_string(server.HttpServer->BoundPort()) + path, nullptr, "HEAD");
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.body, "");
    }
}

TEST_F(CorvaWebServerPageTest, ThePageIsValidUtf8AndLongTitlesWrap)
{
    // A title cut or scribbled in the record: a lone lead byte, a stray continuation byte, an
    // overlong form and a surrogate, between well-formed characters.
    const std::string scribbled = "Caf\xC3\xA9 \xC3 x \x80 \xC0\xAF \xED\xA0\x80 \xE2\x82\xAC";
    Run({Copy(1, scribbled), Copy(2, std::string(1023, 'W'))});
    const Reply page = Get("/");
    ASSERT_EQ(page.status, 200);
    for (std::size_t i = 0; i < page.body.size(); ++i) {
        if (static_cast<unsigned char>(page.body[i]) < 0x80)
            continue;
        const std::size_t length = Utf8SequenceAt(page.body, i);
        ASSERT_NE(length, 0u) << "invalid UTF-8 at byte " << i << ": " << page.body.substr(i > 20 ? i - 20 : 0, 60);
        i += length - 1;
    }
    EXPECT_NE(page.body.find("Caf\xC3\xA9 \xEF\xBF\xBD x \xEF\xBF\xBD"), std::string::npos);
    EXPECT_NE(page.body.find("\xE2\x82\xAC"), std::string::npos);
    // Every place a title shows lets it break anywhere rather than stretch the page.
    const std::string wide(1023, 'W');
    for (std::size_t at = page.body.find(wide); at != std::string::npos; at = page.body.find(wide, at + 1)) {
        const std::size_t tag = page.body.rfind('<', at);
        if (page.body.substr(tag, at - tag).find('>') == std::string::npos)
            continue;  // inside a tag: a tooltip
        const std::string before = page.body.substr(at - 200, 200);
        EXPECT_NE(before.find("overflow-wrap: anywhere"), std::string::npos) << before;
    }
}

} // namespace
