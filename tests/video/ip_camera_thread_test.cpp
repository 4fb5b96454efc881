// The network-camera poller against a camera played by an HTTP server on 127.0.0.1: the size
// filter, the queued requests and their messages, the polling loop's timing, the error texts,
// time-outs, redirects, and a fetch that gives way to a hold or a stop.
#include "loopback_http_server.h"
#include "platform/test_util.h"
#include "runtime/net/http_client.h"
#include "runtime/utility.h"
#include "test_support.h"
#include "toolkit/message_pump.h"
#include "video/image_files.h"
#include "video/ip_camera_thread.h"

#include <QObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using qvtest::TFrameSequence;
using qvtest::TLoopbackServer;
using qvtest::TReply;
using qvtest::TSeenRequest;
using TPoller = TThread<TIpCameraThread>;

// A small picture as JPEG bytes grown to the size asked (a few hundred bytes unpadded).
std::string JpegOfSize(std::size_t size, std::uint8_t shade = 40)
{
    TImage image(64, 48);
    std::uint8_t* bits = image.MutableBits();
    for (std::size_t i = 0; i < image.ByteSize(); ++i)
        bits[i] = static_cast<std::uint8_t>(shade + (i / 3) % 64);
    const std::vector<std::uint8_t> jpeg = EncodeJpeg(image);
    const std::string padded = qvtest::PadJpeg(std::string(jpeg.begin(), jpeg.end()), size);
    EXPECT_EQ(padded.size(), size);
    return padded;
}

// The text with every run of digits as "#".
std::string WithoutNumbers(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            out += c;
        else if (out.empty() || out.back() != '#')
            out += '#';
    return out;
}

bool PumpUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        PumpMessages(5);
    }
    return true;
}

// What the main form would see, in one ordered log shared with the camera's requests: each
// message is acknowledged at once, so the worker goes on only after its message is in the log.
class TEventLog : public QObject
{
public:
    TEventLog() : id_(RegisterAppReceiver(this)) {}
    AppReceiverId Id() const { return id_; }

    void Add(const std::string& entry)
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    std::vector<std::string> Entries()
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::vector<std::string> Errors()
    {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    int Images()
    {
        std::lock_guard lock(mutex_);
        return images_;
    }

    bool event(QEvent* event) override
    {
        const AppMessageEvent* m = AppMessageEvent::From(event);
        if (!m)
            return QObject::event(event);
        {
            std::lock_guard lock(mutex_);
            switch (m->Message()) {
            case WM_CAMERAMOVE: entries_.push_back("move " + std::to_string(m->LParam())); break;
            case WM_IMAGERECEIVED:
                entries_.push_back("image");
                ++images_;
                break;
            case WM_ACTIONERROR: errors_.push_back(m->Text()); break;
            default: break;
            }
        }
        if (TQVThread* thread = TQVThread::FromWParam(m->WParam()))
            thread->Reply = static_cast<std::int32_t>(WM_THREADACK);
        return true;
    }

private:
    AppReceiverId id_;
    std::mutex mutex_;
    std::vector<std::string> entries_;
    std::vector<std::string> errors_;
    int images_ = 0;
};

class IpCameraThreadTest : public ::testing::Test
{
protected:
    // A poller that reports to the log; created suspended it has not started.
    std::unique_ptr<TPoller> MakePoller(bool suspended = true)
    {
        auto poller = std::make_unique<TPoller>(suspended, log_.Id());
        poller->ReplyPollMs = 5;
        poller->ReplyPollLimit = 4000;
        return poller;
    }

    // A poller fetching `url` every 20 ms, started, whose reports wait as long as the form does.
    std::unique_ptr<TPoller> StartFastPoller(const std::string& url)
    {
        auto poller = MakePoller(false);
        poller->ReplyPollLimit = 30000;  // a poller that waited for an answer would wait here past the test's waits
        poller->ImageUrl = url;
        poller->Interval = 20;
        poller->Polling = true;
        poller->Start();
        return poller;
    }

    qvtest::TempDir data_;
    qvtest::TempDir runtime_;
    plattest::ScopedEnv dataEnv_{"QUORVANE_DATA_DIR", data_.Path().c_str()};
    plattest::ScopedEnv runtimeEnv_{"QUORVANE_RUNTIME_DIR", runtime_.Path().c_str()};
    TEventLog log_;
};

// ---- Set-up ----

TEST_F(IpCameraThreadTest, StartsAsANetworkCameraThreadWithTheDefaultTimings)
{
    auto poller = MakePoller();
    EXPECT_EQ(poller->Kind, tkIpCamera);
    EXPECT_FALSE(poller->Polling);
    EXPECT_EQ(poller->Interval, 0);
    EXPECT_EQ(poller->Timeout, 5000);
    EXPECT_EQ(poller->CommandTimeout, 1000);
    EXPECT_EQ(poller->Utility->HttpClient->Timeout, 5000);
    EXPECT_EQ(poller->LastImage(), nullptr);
}

TEST_F(IpCameraThreadTest, QueuesAtMostSixtyFourRequests)
{
    auto poller = MakePoller();
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(poller->QueueRequest(crZoomIn));
    EXPECT_FALSE(poller->QueueRequest(crZoomIn));
    EXPECT_EQ(poller->Requests.size(), 64u);
}

// ---- The size filter ----

TEST_F(IpCameraThreadTest, TheSizeFilterAcceptsFramesNearTheRecentMeanAndRejectsAJump)
{
    struct Row
    {
        std::size_t size;
        bool accepted;
        double mean;
    };
    const Row rows[] = {
        {20000, true, 20000}, {21000, true, 20500}, {19000, true, 20000}, {20500, true, 20125},
        {5000, false, 16375},  // |5000 - 16375| is more than 0.4 x 5000
        {20000, true, 16125},  // the oldest of the four (21000) leaves the mean
    };
    std::vector<TReply> frames;
    for (const Row& row : rows)
        frames.push_back(TFrameSequence::Jpeg(JpegOfSize(row.size, static_cast<std::uint8_t>(frames.size() * 30))));
    frames.push_back(TFrameSequence::Jpeg(""));  // an empty answer
    TFrameSequence camera("/image.jpg", frames);
    TLoopbackServer server([&](const TSeenRequest& r) { return camera(r); });

    auto poller = MakePoller();
    poller->ImageUrl = server.Base() + "/image.jpg";
    std::shared_ptr<const TImage> shown;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        EXPECT_EQ(poller->FetchImage(), row.accepted);
        EXPECT_DOUBLE_EQ(poller->MeanSize, row.mean);
        if (row.accepted) {
            EXPECT_NE(poller->LastImage(), shown);
            shown = poller->LastImage();
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->Width(), 64);
        } else {
            EXPECT_EQ(poller->LastImage(), shown);  // the previous picture stays
        }
    }
    const auto ring = poller->SizeRing;
    EXPECT_FALSE(poller->FetchImage());
    EXPECT_DOUBLE_EQ(poller->MeanSize, 16125);
    EXPECT_EQ(poller->SampleCount, 4);
    EXPECT_EQ(poller->SizeRing, ring);
    EXPECT_EQ(poller->LastImage(), shown);
    // Nothing is sent while the thread is held (created suspended).
    EXPECT_EQ(log_.Images(), 0);
}

// A camera on a kept connection that sends more than its answer: a CR LF after each picture made
// every second fetch fail, and a reply sent unasked was taken for the next picture and entered
// the size filter.
TEST_F(IpCameraThreadTest, BytesAfterAPictureOnAKeptConnectionLoseNoFrameAndNeverEnterTheFilter)
{
    const std::string jpeg = JpegOfSize(2000);
    const std::string unasked = JpegOfSize(9000, 90);
    const std::pair<const char*, std::string> rows[] = {
        {"CR LF after each picture", "\r\n"},
        {"a second picture nobody asked for",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(unasked.size()) + "\r\n\r\n" + unasked},
    };
    for (const auto& [why, trailer] : rows) {
        SCOPED_TRACE(why);
        TLoopbackServer server([&, trailer = trailer](const TSeenRequest&) {
            TReply reply = TFrameSequence::Jpeg(jpeg);
            reply.Trailer = trailer;
            return reply;
        });
        server.SetKeepAlive(true);
        auto poller = MakePoller();
        poller->ImageUrl = server.Base() + "/image.jpg";
        for (int i = 1; i <= 5; ++i) {
            EXPECT_TRUE(poller->FetchImage()) << "fetch " << i << ": " << poller->Utility->HttpClient->ReasonPhrase();
            ASSERT_TRUE(server.WaitForTrailers(i));
        }
        EXPECT_EQ(poller->SizeRing, (std::array<int, 4>{2000, 2000, 2000, 2000}));
        EXPECT_EQ(server.Requests().size(), 5u);
    }
}

TEST_F(IpCameraThreadTest, AFrameThatIsNoJpegIsRejected)
{
    TFrameSequence camera("/image.jpg", {TFrameSequence::Jpeg(std::string(3000, 'x'))});
    TLoopbackServer server([&](const TSeenRequest& r) { return camera(r); });
    auto poller = MakePoller();
    poller->ImageUrl = server.Base() + "/image.jpg";
    EXPECT_FALSE(poller->FetchImage());
    EXPECT_EQ(poller->LastImage(), nullptr);
}

// ---- Queued requests and the messages around them ----

TEST_F(IpCameraThreadTest, QueuedRequestsComeBetweenTheMoveMessagesBeforeTheImage)
{
    const std::string jpeg = JpegOfSize(2000);
    TLoopbackServer server([&](const TSeenRequest& r) {
        log_.Add(r.Target);
        return r.Target == "/image.jpg" ? TFrameSequence::Jpeg(jpeg) : TReply{};
    });
    std::atomic<std::uint32_t> ticks{100000};
    auto poller = MakePoller(false);
    poller->TickCount = [&] { return ticks.load(); };
    poller->ImageUrl = server.Base() + "/image.jpg";
    poller->ZoomInUrl = server.Base() + "/zoom?dir=in";
    poller->PanLeftUrl = server.Base() + "/pan?dir=left";
    poller->ZoomStep = "&step=3";
    for (int code : {int(crZoomIn), int(crZoomIn), 7, int(crZoomIn)})
        poller->QueueRequest(code);
    poller->Interval = 60000;  // one image, then a long rest
    poller->Polling = true;
    poller->Start();

    ASSERT_TRUE(PumpUntil([&] { return log_.Entries().size() >= 7; }));
    const std::vector<std::string> expected = {
        "move 1", "/zoom?dir=in&step=3", "/zoom?dir=in&step=3", "/zoom?dir=in&step=3", "/image.jpg", "image",
        "move 0",
    };
    EXPECT_EQ(log_.Entries(), expected);
    EXPECT_TRUE(log_.Errors().empty());
    poller->Suspend();
    EXPECT_TRUE(poller->Requests.empty());
    poller->Resume();
}

// ---- The polling loop ----

TEST(IpCameraThread, ElapsedTimeCountsAcrossTheTickCounterWrap)
{
    struct Row
    {
        std::uint32_t then, now, elapsed;
    };
    for (const Row& row : {Row{4294967290u, 10u, 16u}, Row{100u, 433u, 333u}, Row{4294967295u, 0u, 1u}, Row{7u, 7u, 0u}})
        EXPECT_EQ(TIpCameraThread::ElapsedTicks(row.then, row.now), row.elapsed) << row.then << " -> " << row.now;
}

// A camera that answers without end: a JPEG header, then bytes until the client hangs up. Each
// request's arrival is noted on the test's tick counter, which leaps while the answer streams (a
// long read, as a real one of the client's cap takes).
class TEndlessCamera
{
public:
    TEndlessCamera(std::atomic<std::uint32_t>& ticks, std::uint32_t leap) : ticks_(ticks), leap_(leap)
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no listening socket");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TEndlessCamera()
    {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/image.jpg"; }
    // The tick of each request's arrival.
    std::vector<std::uint32_t> Arrivals()
    {
        std::lock_guard lock(lock_);
        return arrivals_;
    }
    std::size_t Answered() const { return answered_; }
    std::size_t LargestAnswer() const { return largest_; }

private:
    void Serve()
    {
        while (!stopping_) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            {
                std::lock_guard lock(lock_);
                arrivals_.push_back(ticks_.load());
            }
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\n\r\n";
            send(client, head.data(), head.size(), MSG_NOSIGNAL);
            ticks_ += leap_;
            const std::string chunk(64 * 1024, '\xFF');
            std::size_t sent = 0;
            for (;;) {
                const ssize_t put = send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (put <= 0 || stopping_)
                    break;
                sent += static_cast<std::size_t>(put);
            }
            largest_ = std::max<std::size_t>(largest_, sent);
            close(client);
            ++answered_;
        }
    }

    std::atomic<std::uint32_t>& ticks_;
    const std::uint32_t leap_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::vector<std::uint32_t> arrivals_;
    std::atomic<std::size_t> answered_{0};
    std::atomic<std::size_t> largest_{0};
    std::thread thread_;
};

// An answer without end is read up to the client's cap and ends as a failure, told once per
// request; the next request waits a whole interval from that failure's end. It was sent at once,
// so the thread read such a camera without a pause and took more than half a core.
TEST_F(IpCameraThreadTest, AnAnswerWithoutEndStopsAtTheCapAndTheNextWaitsAnIntervalAfterIt)
{
    constexpr std::uint32_t Leap = 1000;  // ticks while the answer is read
    constexpr int Interval = 300;
    std::atomic<std::uint32_t> ticks{5000};
    TEndlessCamera camera(ticks, Leap);
    auto poller = MakePoller(false);
    poller->TickCount = [&] { return ticks.load(); };
    poller->Utility->HttpClient->MaxBodySize = 1 << 20;
    poller->ImageUrl = camera.Url();
    poller->Interval = Interval;
    poller->Polling = true;
    poller->Start();
    // Time moves on only once the first answer has ended: the arrivals are exact.
    ASSERT_TRUE(PumpUntil([&] {
        if (camera.Answered() >= 1)
            ++ticks;
        return camera.Arrivals().size() >= 2;
    }));
    poller->Polling = false;
    const std::vector<std::uint32_t> arrivals = camera.Arrivals();
    EXPECT_GE(arrivals[1] - arrivals[0], Leap + Interval);
    // The client hung up at its cap of 1 MB; what else went out sat in the sockets' buffers.
    EXPECT_LT(camera.LargestAnswer(), std::size_t{32} << 20);
    ASSERT_FALSE(log_.Errors().empty());
    EXPECT_EQ(log_.Errors().front(), "Network Camera Error - [Answer too large]");
}

TEST_F(IpCameraThreadTest, TheLoopWaitsOutTheIntervalAcrossTheWrap)
{
    const std::string jpeg = JpegOfSize(2000);
    TLoopbackServer server([&](const TSeenRequest&) { return TFrameSequence::Jpeg(jpeg); });
    std::atomic<std::uint32_t> ticks{4294967290u};
    std::atomic<int> reads{0};
    auto poller = MakePoller(false);
    poller->TickCount = [&] {
        ++reads;
        return ticks.load();
    };
    poller->ImageUrl = server.Base() + "/image.jpg";
    poller->Interval = 17;
    poller->Polling = true;
    poller->Start();
    ASSERT_TRUE(server.WaitForRequests(1));

    // 16 ms after the wrap: the loop keeps checking and sends nothing.
    ticks = 10;
    const int before = reads;
    ASSERT_TRUE(PumpUntil([&] { return reads > before + 50; }));
    EXPECT_EQ(server.Requests().size(), 1u);
    // 17 ms: the next image.
    ticks = 11;
    ASSERT_TRUE(server.WaitForRequests(2));
}

TEST_F(IpCameraThreadTest, AnIntervalOfZeroSendsNothingUntilOneIsSet)
{
    const std::string jpeg = JpegOfSize(2000);
    TLoopbackServer server([&](const TSeenRequest&) { return TFrameSequence::Jpeg(jpeg); });
    auto poller = MakePoller(false);
    poller->ImageUrl = server.Base() + "/image.jpg";
    poller->MeanSize = 1234;  // as left by earlier images
    poller->SampleCount = 2;
    poller->Polling = true;
    poller->Start();
    PumpMessages(300);
    poller->Suspend();
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(poller->MeanSize, 1234);
    EXPECT_EQ(poller->SampleCount, 2);
    poller->Interval = 1000;
    poller->Resume();
    ASSERT_TRUE(server.WaitForRequests(1));  // the thread was polling all along
}

// ---- Failures ----

TEST_F(IpCameraThreadTest, FailedFetchesAreReportedWithTheirTexts)
{
    // The client's own text for a refused connection, as the poller gets it.
    const int refused = TLoopbackServer::RefusedPort();
    std::string refusedText;
    {
        THttpClient client;
        client.URL = "http://127.0.0.1:" + std::to_string(refused) + "/image.jpg";
        EXPECT_ANY_THROW(client.Get());
        refusedText = client.ReasonPhrase();
    }
    ASSERT_FALSE(refusedText.empty());

    struct Row
    {
        const char* name;
        TReply reply;
        bool connect;
        std::string expected;  // empty: the date-time form
    };
    const Row rows[] = {
        {"404 with its reason", TReply{404, "Not Found", "", {}, 0}, true, "Network Camera Error - [Not Found]"},
        {"a complete answer without a reason", TReply{404, "", "", {}, 0}, true, ""},
        {"connection refused", TReply{}, false, "Network Camera Error - [" + refusedText + "]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TEventLog log;
        TLoopbackServer server([&](const TSeenRequest&) { return row.reply; });
        auto poller = std::make_unique<TPoller>(false, log.Id());
        poller->ReplyPollMs = 5;
        poller->ImageUrl = row.connect ? server.Base() + "/image.jpg"
                                       : "http://127.0.0.1:" + std::to_string(refused) + "/image.jpg";
        poller->Interval = 20;
        poller->Polling = true;
        poller->Start();
        ASSERT_TRUE(PumpUntil([&] { return !log.Errors().empty(); }));
        const std::string text = log.Errors().front();
        if (row.expected.empty()) {
            const std::string tail = " - TIpCameraThread::Execute - Unable to fetch camera image";
            ASSERT_GT(text.size(), tail.size());
            EXPECT_EQ(text.substr(text.size() - tail.size()), tail);  // after the date and time
        } else {
            // The client's texts carry times ("after 1 ms"), which differ from try to try.
            EXPECT_EQ(WithoutNumbers(text), WithoutNumbers(row.expected));
        }
    }
}

TEST_F(IpCameraThreadTest, EmptyAndRejectedFramesAreSilent)
{
    TFrameSequence camera("/image.jpg", {TFrameSequence::Jpeg(""), TFrameSequence::Jpeg("not a picture")});
    TLoopbackServer server([&](const TSeenRequest& r) { return camera(r); });
    auto poller = StartFastPoller(server.Base() + "/image.jpg");
    // Each report is acknowledged before the next request, so three requests in, any report of
    // the first two would be in the log.
    ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() >= 3; }));
    EXPECT_TRUE(log_.Errors().empty());
    EXPECT_EQ(log_.Images(), 0);
}

TEST_F(IpCameraThreadTest, AReplySlowerThanTheTimeoutFails)
{
    TLoopbackServer server([&](const TSeenRequest&) {
        TReply slow = TFrameSequence::Jpeg(JpegOfSize(2000));
        slow.DelayMs = 600000;  // ends when the client gives up
        return slow;
    });
    auto poller = MakePoller();
    poller->ImageUrl = server.Base() + "/image.jpg";
    poller->Timeout = 200;
    EXPECT_FALSE(poller->FetchImage());
    EXPECT_EQ(poller->Utility->HttpClient->ReasonPhrase(), "Request timed out");
}

TEST_F(IpCameraThreadTest, CredentialsStayWithTheCameraWhenItRedirectsElsewhere)
{
    const std::string jpeg = JpegOfSize(2000);
    TLoopbackServer other([&](const TSeenRequest&) { return TFrameSequence::Jpeg(jpeg); });
    TLoopbackServer camera([&](const TSeenRequest&) {
        return TReply{302, "Found", "", {"Location: " + other.Base() + "/image.jpg"}, 0};
    });
    auto poller = MakePoller();
    poller->ImageUrl = camera.Base() + "/image.jpg";
    poller->Utility->HttpClient->Username = "admin";
    poller->Utility->HttpClient->Password = "secret";
    EXPECT_TRUE(poller->FetchImage());
    ASSERT_EQ(camera.Requests().size(), 1u);
    EXPECT_EQ(camera.Requests()[0].Headers.count("authorization"), 1u);
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_EQ(other.Requests()[0].Headers.count("authorization"), 0u);
}

// ---- The image's message ----

// The poller goes on fetching while its image waits in the form's queue, unanswered: waiting for
// the answer cost a wake-up of the poller and a hold of it on the form's thread each frame. The
// images it takes meanwhile are not queued behind it; once the form has taken it, the next image
// is posted again.
TEST_F(IpCameraThreadTest, AnImageIsPostedWithoutWaitingAndAtMostOneWaitsForTheForm)
{
    const std::string jpeg = JpegOfSize(2000);
    std::atomic<int> served{0};
    std::atomic<bool> release{false};
    TLoopbackServer server([&](const TSeenRequest&) {
        TReply reply = TFrameSequence::Jpeg(jpeg);
        const int number = ++served;
        if (number == 6) {
            // Held until the form has taken the first image.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!release && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else if (number > 6) {
            reply.DelayMs = 600000;  // until the stop
        }
        return reply;
    });
    auto poller = StartFastPoller(server.Base() + "/image.jpg");
    // Nobody handles messages until the sixth request: five images were taken meanwhile.
    ASSERT_TRUE(server.WaitForRequests(6));
    ASSERT_TRUE(PumpUntil([&] { return log_.Images() > 0; }));
    PumpMessages(50);
    EXPECT_EQ(log_.Images(), 1);
    release = true;
    EXPECT_TRUE(PumpUntil([&] { return log_.Images() == 2; }));
    EXPECT_TRUE(log_.Errors().empty());
    poller->Terminate();
    EXPECT_TRUE(poller->WaitFor(20000));
}

// ---- Holds and stops ----

TEST_F(IpCameraThreadTest, AFetchCutShortByAHoldIsNotReportedAndIsMadeAgain)
{
    const std::string jpeg = JpegOfSize(2000);
    std::atomic<int> served{0};
    TLoopbackServer server([&](const TSeenRequest&) {
        TReply reply = TFrameSequence::Jpeg(jpeg);
        if (served++ == 0)
            reply.DelayMs = 30000;  // the first answer hangs until the client gives up
        return reply;
    });
    auto poller = MakePoller(false);
    poller->ImageUrl = server.Base() + "/image.jpg";
    poller->Interval = 60000;  // no second image but the one fetched again
    poller->Timeout = 0;       // no time-out of its own: only the hold can end the request
    poller->Polling = true;
    poller->Start();
    ASSERT_TRUE(server.WaitForRequests(1));
    poller->Suspend();  // returns although the camera has not answered
    poller->Resume();
    ASSERT_TRUE(PumpUntil([&] { return log_.Images() == 1; }));
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_TRUE(log_.Errors().empty());
}

TEST_F(IpCameraThreadTest, AStopEndsThePollerWhileAFetchHangs)
{
    TLoopbackServer server([&](const TSeenRequest&) {
        TReply reply;
        reply.DelayMs = 600000;
        return reply;
    });
    auto poller = MakePoller(false);
    poller->ImageUrl = server.Base() + "/image.jpg";
    poller->Timeout = 0;  // no time-out of its own: only the stop can end the request
    poller->Interval = 100;
    poller->Polling = true;
    poller->Start();
    ASSERT_TRUE(server.WaitForRequests(1));
    const auto start = std::chrono::steady_clock::now();
    poller->Terminate();
    EXPECT_TRUE(poller->WaitFor(20000));  // far less than the camera's silence
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("poller stopped %lld ms after the stop while its camera hung\n", static_cast<long long>(ms));
    EXPECT_TRUE(log_.Errors().empty());
}

} // namespace
