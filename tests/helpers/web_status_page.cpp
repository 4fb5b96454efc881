// Serves the status page of three running copies (played by fake copies) with the shipped page
// frame and document folder, and has a headless browser save a picture of it.
//   qvhelper_web_status_page <out.png> <browser> [page]
// page: a copy's process id to show its panel (1002), 0 or none for "View All".
#include "fake_copies.h"
#include "remote/corva_web_server.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/utility.h"
#include "video/image_files.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A camera picture of one colour with the copy's name on it.
TImage Picture(const QColor& colour, const QString& name)
{
    QImage canvas(640, 480, QImage::Format_BGR888);
    canvas.fill(colour);
    QPainter painter(&canvas);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(48);
    painter.setFont(font);
    painter.drawText(canvas.rect(), Qt::AlignCenter, name);
    painter.end();
    TImage image(640, 480);
    // The bytes go over unconverted, 640 * 3 = 1920 a row, so both images must hold three bytes a
    // pixel in the same order. Copying row by row lets their strides differ.
    for (int y = 0; y < 480; ++y)
        std::copy_n(canvas.constScanLine(y), 640 * 3, image.MutableRow(y));
    return image;
}

} // namespace

// Builds a throwaway data folder, fills it with the document folder and two pictures per copy,
// starts the server on it and runs the browser as a child process against the server's address.
// Returns 2 for missing arguments, 0 when the browser ended normally with code 0 and the picture
// exists, and 1 otherwise.
int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s out.png browser [page]\n", argv[0]);
        return 2;
    }
    const std::string out = fs::absolute(argv[1]).string();
    const std::string browser = argv[2];
    const std::string page = argc > 3 ? argv[3] : "0";
    // The process id in the name keeps runs at the same time out of each other's folders.
    const std::string root = fs::temp_directory_path() / ("qv-web-status-" + std::to_string(getpid()));
    fs::create_directories(root + "/data");
    fs::create_directories(root + "/run");
    setenv("QUORVANE_DATA_DIR", (root + "/data").c_str(), 1);
    setenv("QUORVANE_RUNTIME_DIR", (root + "/run").c_str(), 1);
    // The last argument 0 lets a platform already set by the caller win, while the 1 above
    // replaces any value. Qt reads this when the application object is built, so it must come
    // first.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    int result = 1;
    {
        // The inner block ends the hub, the server and the fake copies before their folder is
        // removed.
        TUtility hub;
        // The shipped document folder, as the first start copies it into the data folder.
        const fs::path program = fs::path(argv[0]).parent_path();
        // DataFolder is joined without a separator, here and for the pictures, so it must end in
        // one.
        fs::copy(program / "WWW", hub.DataFolder + "WWW", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        TCorvaWebServer server(&hub);
        server.TemplateFile = (program / "template.html").string();
        server.InitialisePage();
        corva_data::TSwitches some{};
        some[0] = some[1] = some[2] = some[6] = true;
        std::vector<qvtest::FakeCopies::Copy> list = {
            {1001, 1, "Front Door", 0, some},
            {1002, 2, "Garage <east>", 1, some},
            {1003, 3, "Yard & Gate", 2, {}},
        };
        const QColor colours[] = {QColor(40, 90, 140), QColor(60, 120, 60), QColor(130, 70, 50)};
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The process id names the files: copy 1002 gets 1002.jpg and a darker 1002T.jpg. Each
            // copy takes the colour at its own index, so a longer list needs more colours.
            const std::string name = hub.DataFolder + "WWW/images/camera/" + std::to_string(list[i].pid);
            WriteJpegFile(name + ".jpg", Picture(colours[i], QString::fromStdString(list[i].title)));
            WriteJpegFile(name + "T.jpg", Picture(colours[i].darker(), "Motion"));
        }
        qvtest::FakeCopies copies(&hub, list);
        const std::vector<int> pids = copies.Pids();
        // Holds pids by reference, and pids is destroyed before the server, so the server must be
        // stopped within this block.
        server.ListCopies = [&pids](std::vector<int>& ids) {
            ids = pids;
            return true;
        };
        server.BindAddress = "127.0.0.1";
        // Port 0 has the system pick a free port; BoundPort gives the real one for the address
        // below.
        server.Port = "0";
        if (server.StartServer()) {
            const std::string url =
                "http://127.0.0.1:" + std::to_string(server.HttpServer->BoundPort()) + "/?page=" + page;
            const pid_t child = fork();
            if (child == 0) {
                const std::string shot = "--screenshot=" + out;
                execl(browser.c_str(), browser.c_str(), "--headless", "--no-sandbox", "--disable-gpu",
                      "--hide-scrollbars", "--window-size=900,860", shot.c_str(), url.c_str(), nullptr);
                // Reached only when execl fails. _exit leaves the child without running the
                // destructors and exit handlers it shares with the parent, and 127 makes the
                // result 1.
                _exit(127);
            }
            int status = 0;
            // Blocks this thread until the browser ends, so the page has to be served from another
            // one.
            waitpid(child, &status, 0);
            result = WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(out) ? 0 : 1;
            server.StopServer();
        } else {
            std::fprintf(stderr, "the server did not start: %s\n", server.StartError.c_str());
        }
    }
    fs::remove_all(root);
    return result;
}
