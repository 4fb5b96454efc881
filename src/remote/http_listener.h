// THttpListener: the program's only listening socket, on libmicrohttpd. It answers from its
// document folder and hands the program's own paths to the routes, and it is the place where the
// web server is made safe whatever the routes do:
//   - with a user name or a password set, every request of every path must carry both (Basic,
//     compared in constant time); with both empty the server is open by the user's choice;
//   - a form posted from another site's page (its Origin is not this server) is refused, and no
//     answer may be shown inside another site's page (whose clicks could reach the form);
//   - a path never leaves the document folder: "..", backslashes, over-long paths and symbolic
//     links that lead out are refused;
//   - a posted body over MaxPostSize is refused with 413 before it is read, headers are bounded
//     by the connection memory, idle clients are dropped after IdleTimeout, and a body must
//     arrive within BodyDeadlineMs and, after BodyGraceMs, at MinBodyRate at least;
//   - clients never hold more than a quarter of the process's descriptors (MaxConnections at most),
//     nor one address more than MaxConnectionsPerAddress; when they hold all but one place, the
//     slowest connection whose answer is not being made (trickling headers or a body, or idle)
//     is dropped, so there is always room for one more client, however many addresses a flood
//     comes from.
// Files are answered on the listener's own thread. A route that may wait (on other processes)
// is answered on one of the listener's workers while its connection waits aside, so that no
// client waits for another's answer; what such a route has at hand (an answer kept from an
// earlier request) is answered at once, without the trip to a worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct MHD_Daemon;

class THttpListener
{
public:
    struct TRequest
    {
        std::string Method;  // "GET", "HEAD" or "POST"
        std::string Path;    // decoded, starting with "/"
        std::string Query;   // the arguments after "?", decoded, as "name=value" joined by "&"; "" when none
        std::string Body;    // a POST's body, at most MaxPostSize bytes
    };
    struct TAnswer
    {
        int Status = 200;
        std::string ContentType = "text/html";
        std::string Body;
        // Set instead of Body: bytes kept for many answers, sent as they are without a copy.
        std::shared_ptr<const std::string> Shared;
    };
    // A route answers a request itself (true) or leaves it to the document folder (false).
    using TRoute = std::function<bool(const TRequest&, TAnswer&)>;

    THttpListener();
    ~THttpListener();
    THttpListener(const THttpListener&) = delete;
    THttpListener& operator=(const THttpListener&) = delete;

    // Listens on BindAddress:Port; false with the reason in error ("Permission denied" for a
    // privileged port, "Address already in use", ...). Started twice: true.
    bool Start(std::string& error);
    void Stop();
    bool Listening() const;
    // The open connections.
    int ClientCount() const;
    // The processor time the listener's threads have used (taking connections, reading requests,
    // making and sending answers), in nanoseconds since it was made: work done for its clients,
    // which the copy's own load leaves out.
    std::uint64_t ProcessorNanoseconds() const { return processorNs_; }
    // Called on the listener's thread with the number of open connections each time a client
    // comes or goes; set before Start.
    std::function<void(int)> OnClientCount;
    // The port listened on (the one given, or the one the system chose for port 0).
    int BoundPort() const { return boundPort_; }

    // Takes effect with the next request.
    void SetCredentials(const std::string& username, const std::string& password);
    bool CredentialsSet() const;

    std::string DocDir;  // ends with "/"
    std::string DefaultDoc = "index.html";
    std::string Realm = "Quorvane Security System";
    std::string BindAddress = "0.0.0.0";
    int Port = 80;
    TRoute OnGet;   // GET and HEAD
    TRoute OnPost;  // POST to a path PostPath accepts; unanswered: 501
    std::function<bool(const std::string& path)> PostPath;
    // The GET and HEAD requests whose route may wait: answered by a worker. Every POST is.
    std::function<bool(const TRequest&)> Slow;
    // For a request that Slow names, the answer at hand, given on the listener's thread: it must
    // never wait (on a lock another thread holds while it waits, on another process). False
    // leaves the request to a worker and OnGet.
    TRoute OnReady;
    // Host names the requests may name besides this machine's addresses and "localhost"; a
    // request that names another host is refused (a page of another site whose name was made
    // to lead here must not reach the server with the browser's credentials).
    std::vector<std::string> HostNames;
    static constexpr unsigned Workers = 4;

    static constexpr std::size_t MaxPostSize = 65536;
    static constexpr std::size_t MaxPathLength = 1024;
    // The memory of one connection: the request's headers must fit in it.
    static constexpr std::size_t ConnectionMemory = 32 * 1024;
    static constexpr unsigned MaxConnections = 2000;
    // From one address: a browser opens a few at once, and one client that keeps many open by
    // sending a byte now and then must not take every place.
    static constexpr unsigned MaxConnectionsPerAddress = 32;
    static constexpr unsigned IdleTimeout = 10;  // seconds
    // A posted body's time from its headers, and its least rate (bytes a second) once the grace
    // has passed; 0: no deadline, no floor. Set before Start.
    unsigned BodyDeadlineMs = IdleTimeout * 1000;
    unsigned BodyGraceMs = 2000;
    unsigned MinBodyRate = 256;

    // The content type of a file name by its extension.
    static std::string ContentTypeOf(const std::string& name);
    // The file of the document folder a decoded path names, or "" (with status 403 or 404) when
    // the path may not be served.
    std::string ConfinedFile(const std::string& path, int& status) const;

    // The host a request names ("name", "name:port", "[v6]:port") is this server.
    bool OwnHost(const std::string& host) const;

private:
    struct Impl;
    friend struct Impl;
    struct TJob
    {
        void* connection;
        void* pending;
    };
    void Work();
    std::mutex jobsLock_;
    std::condition_variable jobsReady_;
    std::deque<TJob> jobs_;
    bool jobsStopping_ = false;
    int deferred_ = 0;  // requests handed to a worker and not yet completed
    unsigned connectionLimit_ = MaxConnections;
    void* open_ = nullptr;  // the open connections, oldest first (the library's thread only)
    std::vector<std::thread> workers_;
    // Adds what the calling thread (the library's or a worker) used since its last count.
    void CountProcessorTime();
    std::atomic<std::uint64_t> processorNs_{0};
    MHD_Daemon* daemon_ = nullptr;
    int boundPort_ = 0;
    std::atomic<int> clients_{0};
    mutable std::mutex credentialsLock_;
    std::string username_;
    std::string password_;
};
