// The hub's HTTP and HTTPS client: one synchronous GET at a time into a memory buffer.
//
// On the Qt main thread a request runs in short slices with the event loop pumped between them,
// so timers, frames and thread messages keep being handled while it waits; it ends early when the
// application terminates. On any other thread it blocks, and CancelRequested (the thread's
// terminate flag) can end it within WaitInterval.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

using CURL = void;

enum class TProxyAuth { None, Basic, Ntlm };

class THttpClient
{
public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // Settings, read at the start of every request.
    std::string URL;
    // Proxy host; empty means a direct connection (the environment's proxy variables never apply).
    std::string Proxy;
    std::string ProxyPort = "8080";
    std::string ProxyUsername;
    std::string ProxyPassword;
    TProxyAuth ProxyAuth = TProxyAuth::Basic;
    // Server credentials, sent with Basic authentication when Username is not empty.
    std::string Username;
    std::string Password;
    // Whole-request time-out in ms; 0 waits without limit.
    int Timeout = 15000;
    // Length in ms of one wait slice on the main thread between two rounds of message processing.
    int WaitInterval = 25;
    // A PEM file of extra certificate authorities trusted besides the system's store (private
    // servers and cameras with their own CA).
    std::string CAFile;
    // Polled every WaitInterval while a request runs; true ends the request ("Request cancelled").
    std::function<bool()> CancelRequested;

    // Sends a GET of URL and waits for the answer. Any complete HTTP answer returns normally, its
    // status in StatusCode and ReasonPhrase and its body in the receive buffer. A failure (no
    // connection, time-out, TLS refused, cancel, a request while one runs) raises Exception; the
    // status is then 0, the body empty and ReasonPhrase says what went wrong ("Request timed out").
    void Get();

    // Records a request that failed before it was sent (its URL refused): no status, no body and
    // the reason as ReasonPhrase, as a failed Get leaves them.
    void SetFailure(const std::string& reason);
    // The last Get ended because its time-out ran out (the peer stalled).
    bool TimedOut() const { return timedOut_; }

    int StatusCode() const { return statusCode_; }
    // The reason phrase of the final status line ("Not Found"), empty when the server sent none.
    const std::string& ReasonPhrase() const { return reasonPhrase_; }
    // The body of the last answer (up to MaxBodySize bytes).
    const std::string& RcvdStream() const { return body_; }
    void ClearRcvdStream() { body_.clear(); }
    bool Busy() const { return busy_; }

    // Answers larger than this are refused rather than held in memory; one that declares a larger
    // length is refused before its body is read.
    std::size_t MaxBodySize = 64u * 1024u * 1024u;
    // Redirects followed per request; one more fails it.
    static constexpr long MaxRedirects = 10;

private:
    struct Impl;
    void Prepare();
    // A multi-handle loop in slices of WaitInterval that checks the cancel and, with pump, handles
    // the event loop between slices.
    int RunSliced(bool pump);

    std::unique_ptr<Impl> impl_;
    std::string body_;
    std::string reasonPhrase_;
    int statusCode_ = 0;
    bool busy_ = false;
    bool timedOut_ = false;
};

// Initialises libcurl for the whole process. The program's main calls it before any thread
// starts; later calls do nothing.
void HttpGlobalInit();

// Turns on peer and host verification of a libcurl handle against the system's CA store and, when
// caFile is not empty, the certificates of that PEM file besides them. caFile must outlive every
// transfer of the handle. Every TLS connection of the program is set up through here.
void VerifyPeerWithAuthorities(CURL* easy, const std::string& caFile);

// The text with the user information of every URL ("scheme://user:password@", or
// "user:password@host" without a scheme) replaced by "***", so that texts bound for logs and
// reports never carry credentials. Linear in the text's length.
std::string HideUrlCredentials(const std::string& text);
