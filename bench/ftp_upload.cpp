// A whole upload job (connect, enter the folder, list, sort, prune by age and size, store 30
// pictures) into a folder that already holds 1,000 uploads, against storing the same 30 files over
// one bare libcurl connection: the job's own work on top of the transfers. Both run against
// pyftpdlib on loopback.
#include "ftp_server.h"
#include "notify/ftp_client.h"
#include "notify/ics_ftp_thread.h"
#include "platform/date_time.h"
#include "platform/thread_base.h"
#include "runtime/net/http_client.h"
#include "runtime/utility.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

constexpr int Pictures = 30;
constexpr int Uploads = 1000;
// Enough rounds that the fastest of each side is near what it costs on a quiet machine: with
// three, a loaded machine could give one side a quiet moment and the other none.
constexpr int Rounds = 7;
// About the size of a 640x480 camera JPEG.
constexpr std::size_t PictureBytes = 640 * 480 * 3 / 20;

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

size_t ReadFromFile(char* buffer, size_t size, size_t count, void* file)
{
    return std::fread(buffer, size, count, static_cast<std::FILE*>(file));
}

// The transfers run as the program runs them (see PerformFtpTransfer), so that both sides are
// spared libcurl's one-second wait on a passive data connection.
double BarePut(int port, const std::string& folder, const std::vector<std::string>& files)
{
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    const std::string caFile;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& path : files) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        const std::string url = "ftp://127.0.0.1:" + std::to_string(port) + "/" + folder + "/" +
                                std::filesystem::path(path).filename().string();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_USERNAME, "user");
        curl_easy_setopt(easy, CURLOPT_PASSWORD, "secret");
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &ReadFromFile);
        curl_easy_setopt(easy, CURLOPT_READDATA, file);
        VerifyPeerWithAuthorities(easy, caFile);
        if (PerformFtpTransfer(multi, easy) != CURLE_OK)
            std::fprintf(stderr, "bare put failed: %s\n", url.c_str());
        std::fclose(file);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    curl_multi_cleanup(multi);
    curl_easy_cleanup(easy);
    return Seconds(took);
}

double Job(int port, const std::string& folder, const std::string& temp, const std::vector<std::string>& files)
{
    TThread<TICSFTPThread> thread(true, 0);
    TFtpSettings& s = thread.FtpClient->Settings;
    s.Host = "127.0.0.1";
    s.Port = port;
    s.UserName = "user";
    s.Password = "secret";
    thread.RemoteFolder = folder;
    thread.MaxImageAge = 30;
    thread.MaxTotalMB = 50;
    thread.TempFolder = temp;
    thread.UploadFiles = files;
    const auto start = std::chrono::steady_clock::now();
    if (!thread.SendDeleteFiles())
        std::fprintf(stderr, "job failed\n");
    return Seconds(std::chrono::steady_clock::now() - start);
}

} // namespace

int main()
{
    HttpGlobalInit();
    qvtest::FtpServer server;
    if (server.Port() <= 0) {
        std::fprintf(stderr, "pyftpdlib did not start\n");
        return 1;
    }
    qvtest::TempDir local;
    TUtility hub;
    std::mt19937 random(7);
    double fastestBare = 1e9;
    double fastestJob = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        const std::string tag = std::to_string(round);
        // The 1,000 earlier uploads, all young enough to stay and small enough to keep.
        std::filesystem::create_directories(server.Home() + "job" + tag);
        for (int i = 0; i < Uploads; ++i)
            server.Put("job" + tag + "/cam" + hub.FileTimeStamp(Now() - i / 1440.0) + ".zip", 100);
        const std::string folder = local.File("set" + tag + "/");
        std::filesystem::create_directories(folder);
        std::vector<std::string> files;
        for (int i = 0; i < Pictures; ++i) {
            std::string bytes(PictureBytes, '\0');
            std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(random()); });
            files.push_back(folder + "cam" + hub.FileTimeStamp(Now() + i / 86400.0) + ".jpg");
            std::ofstream(files.back(), std::ios::binary) << bytes;
        }
        const double bare = BarePut(server.Port(), "bare" + tag, files);
        const double job = Job(server.Port(), "job" + tag, folder, files);
        std::printf("round %d: bare put %.1f ms, upload job %.1f ms\n", round, bare * 1e3, job * 1e3);
        // The fastest of each: one round slowed by the machine must not set the figure.
        fastestBare = std::min(fastestBare, bare);
        fastestJob = std::min(fastestJob, job);
    }
    std::printf("ratio upload-job/bare-put %dx640x480 %d-uploads: %.2f\n", Pictures, Uploads,
                fastestJob / fastestBare);
    return 0;
}
