// A small HTTP (and, given a certificate, HTTPS) server on 127.0.0.1 for the suites whose code
// talks to a web server (the HTTP client, network cameras, gateways). It serves one connection at
// a time on its own thread, answers each request from a handler and records what it was sent. By
// default every answer closes its connection; with SetKeepAlive a connection serves requests until
// the client closes it, goes quiet or another client connects, as a camera's server does. A
// proxy test uses it as the proxy: it records the absolute-form request. A camera is played by a
// handler that serves JPEG frames (TFrameSequence), slow replies (DelayMs) and error codes; an
// HTTPS camera by a certificate from a test authority made at test time (MakeTestAuthority).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <QCoreApplication>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

struct TSeenRequest
{
    std::string Method;
    std::string Target;                          // as sent: "/path?q" or "http://host:port/path"
    std::map<std::string, std::string> Headers;  // names in lower case
};

struct TReply
{
    int Status = 200;
    std::string Reason = "OK";
    std::string Body;
    std::vector<std::string> Headers;  // extra "Name: value" lines; a "Content-Length" replaces the true one
    // Before answering; cut short when the server stops or the client hangs up, so a client that
    // gave up does not hold back the next connection.
    int DelayMs = 0;
    // Bytes the server sends after the answer, a moment later so that they arrive after the client
    // has read the answer (a stray CR LF, a second reply nobody asked for). See WaitForTrailers.
    std::string Trailer = {};
};

class TLoopbackServer
{
public:
    using THandler = std::function<TReply(const TSeenRequest&)>;
    // Bytes sent as they stand in place of the handler's answer; nothing returned means none.
    using TRawHandler = std::function<std::optional<std::string>(const TSeenRequest&)>;

    explicit TLoopbackServer(THandler handler, const std::string& certFile = "",
                             const std::string& keyFile = "")
        : handler_(std::move(handler))
    {
        // OpenSSL writes alerts to clients that already hung up (a refused certificate).
        std::signal(SIGPIPE, SIG_IGN);
        if (!certFile.empty()) {
            tls_ = SSL_CTX_new(TLS_server_method());
            if (!tls_ || SSL_CTX_use_certificate_chain_file(tls_, certFile.c_str()) != 1 ||
                SSL_CTX_use_PrivateKey_file(tls_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
                throw std::runtime_error("cannot load the test certificate");
            SSL_CTX_set_alpn_select_cb(tls_, &TLoopbackServer::RecordAlpn, this);
        }
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            listen(listener_, 16) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot open the loopback server");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }

    ~TLoopbackServer()
    {
        stop_ = true;
        thread_.join();
        close(listener_);
        if (tls_)
            SSL_CTX_free(tls_);
    }

    // Set before the first request.
    void SetRawAnswers(TRawHandler raw) { raw_ = std::move(raw); }
    // Set before the first request. A raw answer still ends its connection.
    void SetKeepAlive(bool keepAlive) { keepAlive_ = keepAlive; }
    // Set before the first request: answers as an HTTP/1.0 server, which closes every connection
    // after its answer (as many cameras do).
    void SetHttp10() { http10_ = true; }

    // The connections accepted so far.
    int Connections() const { return connections_.load(); }
    // Waits until the trailers (TReply::Trailer) of count answers have gone out; false after
    // timeoutMs, which only bounds a test that went wrong.
    bool WaitForTrailers(int count, int timeoutMs = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (trailersSent_.load() < count) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    int Port() const { return port_; }
    std::string Base(const std::string& scheme = "http", const std::string& host = "127.0.0.1") const
    {
        return scheme + "://" + host + ":" + std::to_string(port_);
    }

    std::vector<TSeenRequest> Requests()
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // Waits until at least count requests have come in; false after timeoutMs. Deadlines are
    // generous: they only bound a test that went wrong.
    bool WaitForRequests(std::size_t count, int timeoutMs = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(mutex_);
                if (seen_.size() >= count)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The protocol names the last TLS client offered by ALPN ("http/1.1", "h2"), in its order.
    std::vector<std::string> OfferedProtocols()
    {
        std::lock_guard lock(mutex_);
        return alpn_;
    }

    // A port on which nothing listens (bound, then closed at once).
    static int RefusedPort()
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        close(fd);
        return ntohs(addr.sin_port);
    }

private:
    // Records the client's offer and chooses nothing, so the connection speaks HTTP/1.1.
    static int RecordAlpn(SSL*, const unsigned char**, unsigned char*, const unsigned char* in,
                          unsigned int inLength, void* self)
    {
        auto* server = static_cast<TLoopbackServer*>(self);
        std::vector<std::string> names;
        for (unsigned int i = 0; i < inLength;) {
            const unsigned int n = in[i++];
            names.emplace_back(reinterpret_cast<const char*>(in + i), std::min(n, inLength - i));
            i += n;
        }
        std::lock_guard lock(server->mutex_);
        server->alpn_ = std::move(names);
        return SSL_TLSEXT_ERR_NOACK;
    }

    void Serve()
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            SSL* ssl = nullptr;
            if (tls_) {
                ssl = SSL_new(tls_);
                SSL_set_fd(ssl, fd);
                if (SSL_accept(ssl) != 1) {  // the client refused our certificate
                    SSL_free(ssl);
                    close(fd);
                    continue;
                }
            }
            ++connections_;
            while (Handle(fd, ssl) && NextRequestComes(fd, ssl)) {
            }
            if (ssl) {
                SSL_shutdown(ssl);
                SSL_free(ssl);
            }
            close(fd);
        }
    }

    // On a kept connection: true when the client sends its next request, false when it closes the
    // connection, stays quiet for five seconds, another client connects or the server stops.
    bool NextRequestComes(int fd, SSL* ssl)
    {
        if (ssl && SSL_pending(ssl) > 0)
            return true;
        for (int waited = 0; waited < 5000 && !stop_; waited += 20) {
            pollfd p[2] = {{fd, POLLIN, 0}, {listener_, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0)
                continue;
            if (p[0].revents & (POLLERR | POLLHUP))
                return false;
            if (p[0].revents & POLLIN) {
                char byte = 0;
                return recv(fd, &byte, 1, MSG_PEEK) > 0;  // 0: the client closed the connection
            }
            if (p[1].revents & POLLIN)
                return false;
        }
        return false;
    }

    // A client whose requests run on the main thread sends once its thread gets back to it, which
    // on a loaded machine can take seconds: the wait only bounds a client that went wrong.
    bool ReadSome(int fd, SSL* ssl, std::string& into)
    {
        pollfd p{fd, POLLIN, 0};
        if (!(ssl && SSL_pending(ssl) > 0) && poll(&p, 1, 20000) <= 0)
            return false;
        char buffer[4096];
        const long n = ssl ? SSL_read(ssl, buffer, sizeof buffer) : read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        into.append(buffer, static_cast<size_t>(n));
        return true;
    }

    // Answers one request; true when the connection stays open for another.
    bool Handle(int fd, SSL* ssl)
    {
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos)
            if (!ReadSome(fd, ssl, head))
                return false;
        TSeenRequest request;
        const size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        const size_t s1 = first.find(' ');
        const size_t s2 = first.rfind(' ');
        request.Method = first.substr(0, s1);
        request.Target = first.substr(s1 + 1, s2 - s1 - 1);
        size_t pos = lineEnd + 2;
        while (pos < head.size()) {
            const size_t end = head.find("\r\n", pos);
            const std::string line = head.substr(pos, end - pos);
            pos = end + 2;
            const size_t colon = line.find(':');
            if (line.empty() || colon == std::string::npos)
                break;
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            request.Headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(request);
        }
        const TReply reply = handler_(request);
        for (int waited = 0; waited < reply.DelayMs && !stop_; waited += 5) {
            pollfd p{fd, POLLRDHUP, 0};
            if (poll(&p, 1, 5) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                return false;  // the client gave up waiting
        }
        const auto said = request.Headers.find("connection");
        const bool keep = keepAlive_ && !http10_ && !(said != request.Headers.end() && said->second == "close");
        std::string out = (http10_ ? "HTTP/1.0 " : "HTTP/1.1 ") + std::to_string(reply.Status) +
                          (reply.Reason.empty() ? std::string(" ") : " " + reply.Reason) + "\r\n";
        const bool ownLength = std::any_of(reply.Headers.begin(), reply.Headers.end(),
                                           [](const std::string& h) { return h.starts_with("Content-Length:"); });
        if (!ownLength)
            out += "Content-Length: " + std::to_string(reply.Body.size()) + "\r\n";
        if (!keep)
            out += "Connection: close\r\n";
        for (const auto& h : reply.Headers)
            out += h + "\r\n";
        out += "\r\n" + reply.Body;
        bool raw = false;
        if (raw_)
            if (std::optional<std::string> bytes = raw_(request)) {
                out = std::move(*bytes);
                raw = true;
            }
        const auto write = [&](const std::string& bytes) {
            return ssl ? SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0
                       : send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) >= 0;
        };
        if (!write(out))
            return false;
        if (!reply.Trailer.empty() && !raw) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            write(reply.Trailer);
            ++trailersSent_;
        }
        return keep && !raw;
    }

    THandler handler_;
    TRawHandler raw_;
    SSL_CTX* tls_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> keepAlive_{false};
    std::atomic<bool> http10_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> trailersSent_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<TSeenRequest> seen_;
    std::vector<std::string> alpn_;
    std::thread thread_;
};

// The Qt application of the main-thread cases; made here unless the suite already has one.
inline QCoreApplication& EnsureQtApp()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_runtime";
        static char* argv[] = {name, nullptr};
        // Kept to the end of the process: Qt's own statics may be gone before ours are destroyed.
        static QCoreApplication* own = new QCoreApplication(argc, argv);
        (void)own;
    }
    return *QCoreApplication::instance();
}

// A self-signed certificate for 127.0.0.1 (it is its own CA), made in the folder with openssl.
// Returns false when openssl is missing.
inline bool MakeTestCertificate(const std::string& folder, std::string& certFile, std::string& keyFile)
{
    certFile = folder + "cert.pem";
    keyFile = folder + "key.pem";
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        keyFile + "' -out '" + certFile + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A certificate authority made for one test, and a server certificate for 127.0.0.1 signed by it.
struct TTestAuthority
{
    std::string CAFile;    // the authority's certificate (PEM): what a client is told to trust
    std::string CertFile;  // the server's certificate
    std::string KeyFile;   // the server's private key
};

// Makes the authority and the server certificate in the folder with openssl; the certificate names
// altName (127.0.0.1 unless given, "DNS:other.example" for a certificate of another host). False
// when openssl is missing or fails.
inline bool MakeTestAuthority(const std::string& folder, TTestAuthority& made,
                              const std::string& altName = "IP:127.0.0.1")
{
    made.CAFile = folder + "ca.pem";
    made.CertFile = folder + "server.pem";
    made.KeyFile = folder + "server-key.pem";
    const std::string caKey = folder + "ca-key.pem";
    const std::string request = folder + "server.csr";
    const std::string extensions = folder + "server.ext";
    const std::string quiet = " >/dev/null 2>&1";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string commands[] = {
        "openssl req -x509" + ec + " -days 1 -subj '/CN=Quorvane Test CA' -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign -keyout '" + caKey + "' -out '" + made.CAFile + "'" + quiet,
        "openssl req" + ec + " -subj /CN=127.0.0.1 -keyout '" + made.KeyFile + "' -out '" + request + "'" + quiet,
        "printf 'subjectAltName=" + altName + "\\nbasicConstraints=CA:FALSE\\n' > '" + extensions + "'",
        "openssl x509 -req -in '" + request + "' -CA '" + made.CAFile + "' -CAkey '" + caKey +
            "' -CAcreateserial -days 1 -extfile '" + extensions + "' -out '" + made.CertFile + "'" + quiet,
    };
    for (const std::string& command : commands)
        if (std::system(command.c_str()) != 0)
            return false;
    return true;
}

// The JPEG bytes grown to exactly size bytes by comment segments after the start marker, which a
// decoder skips, so frames of chosen sizes are still whole pictures. Bytes that are no JPEG, or a
// size that cannot be reached (smaller, or 1 to 3 bytes more), come back unchanged.
inline std::string PadJpeg(const std::string& jpeg, std::size_t size)
{
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8 ||
        size < jpeg.size() || (size > jpeg.size() && size - jpeg.size() < 4))
        return jpeg;
    std::string padding;
    std::size_t left = size - jpeg.size();
    while (left > 0) {
        // One segment carries at most 65533 bytes; never leave a rest too small for a segment.
        std::size_t segment = std::min<std::size_t>(left, 4 + 65533);
        if (left - segment > 0 && left - segment < 4)
            segment -= 4;
        const std::size_t length = segment - 2;  // the length field counts itself
        padding += '\xFF';
        padding += '\xFE';
        padding += static_cast<char>(length >> 8);
        padding += static_cast<char>(length & 0xFF);
        padding.append(segment - 4, 'Q');
        left -= segment;
    }
    return jpeg.substr(0, 2) + padding + jpeg.substr(2);
}

// A camera's image URL: serves its frames in turn, the last one again once they are used up.
// Other paths answer 404. Thread-safe, so the test may read the count while the server runs; the
// server takes it by reference: TLoopbackServer server([&](auto& r) { return frames(r); }).
class TFrameSequence
{
public:
    TFrameSequence(std::string path, std::vector<TReply> frames) : path_(std::move(path)), frames_(std::move(frames)) {}

    // A JPEG answer with the usual headers.
    static TReply Jpeg(std::string body)
    {
        TReply reply;
        reply.Body = std::move(body);
        reply.Headers.push_back("Content-Type: image/jpeg");
        return reply;
    }

    TReply operator()(const TSeenRequest& request)
    {
        const std::string path = request.Target.substr(0, request.Target.find('?'));
        if (path != path_)
            return TReply{404, "Not Found", "", {}, 0};
        std::lock_guard lock(mutex_);
        const std::size_t at = served_++;
        if (frames_.empty())
            return TReply{};
        return frames_[std::min(at, frames_.size() - 1)];
    }

    std::size_t Served()
    {
        std::lock_guard lock(mutex_);
        return served_;
    }

private:
    std::string path_;
    std::vector<TReply> frames_;
    std::mutex mutex_;
    std::size_t served_ = 0;
};

} // namespace qvtest
