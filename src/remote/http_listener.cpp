#include "remote/http_listener.h"

#include <microhttpd.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <iterator>
#include <list>
#include <memory>
#include <netinet/in.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What one request keeps between the calls that bring its body, and while a worker answers it.
struct TPending
{
    std::string body;
    bool tooLarge = false;
    bool post = false;
    THttpListener::TRequest request;  // as handed to the worker
    THttpListener::TAnswer answer;
    bool done = false;      // the worker has finished with it
    bool answered = false;  // its route answered; else the document folder does
    bool deferred = false;  // handed to a worker, counted until it completes
};

// The state of a GET or HEAD whose headers are in, until the call that answers it.
char HeadersIn;

// Equal texts in a time that does not depend on where they differ, nor on their lengths.
bool SameSecret(const std::string& a, const std::string& b)
{
    unsigned char da[SHA256_DIGEST_LENGTH];
    unsigned char db[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(a.data()), a.size(), da);
    SHA256(reinterpret_cast<const unsigned char*>(b.data()), b.size(), db);
    return CRYPTO_memcmp(da, db, sizeof da) == 0;
}

// No answer may be shown inside another site's page: a page that frames the status form could
// lead a user's clicks onto its switches, and the form would post from this server's own origin.
void ForbidFraming(MHD_Response* response)
{
    MHD_add_response_header(response, "Content-Security-Policy", "frame-ancestors 'none'");
    MHD_add_response_header(response, "X-Frame-Options", "DENY");
}

void ReleaseBody(void* body)
{
    delete static_cast<std::shared_ptr<const std::string>*>(body);
}

// An answer's bytes go to the library as they are, owned by the response until it is sent,
// whether they are the answer's own or kept bytes it shares.
MHD_Result Queue(MHD_Connection* connection, THttpListener::TAnswer& answer)
{
    auto* body = new std::shared_ptr<const std::string>(
        answer.Shared ? std::move(answer.Shared) : std::make_shared<const std::string>(std::move(answer.Body)));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        (*body)->size(), const_cast<char*>((*body)->data()), &ReleaseBody, body);
    if (!response) {
        delete body;
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.ContentType.c_str());
    ForbidFraming(response);
    const MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(answer.Status), response);
    MHD_destroy_response(response);
    return result;
}

THttpListener::TAnswer StatusAnswer(int status, const char* text)
{
    THttpListener::TAnswer answer;
    answer.Status = status;
    answer.Body = "<html><body><h1>" + std::to_string(status) + " " + text + "</h1></body></html>";
    return answer;
}

MHD_Result QueueStatus(MHD_Connection* connection, int status, const char* text)
{
    THttpListener::TAnswer answer = StatusAnswer(status, text);
    return Queue(connection, answer);
}

// A header of the request, "" when it has none.
std::string ConnectionValue(MHD_Connection* connection, const char* name)
{
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? value : "";
}

// Decodes %XX in place, as the library would, except that an encoded zero byte stays "%00": a
// decoded zero would end the path early and hide what follows it, so such a path is refused.
size_t Unescape(void*, MHD_Connection*, char* text)
{
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    char* out = text;
    for (const char* in = text; *in;) {
        if (in[0] == '%' && hex(in[1]) >= 0 && hex(in[2]) >= 0) {
            const char decoded = static_cast<char>(hex(in[1]) * 16 + hex(in[2]));
            if (decoded != '\0') {
                *out++ = decoded;
                in += 3;
                continue;
            }
        }
        *out++ = *in++;
    }
    *out = '\0';
    return static_cast<size_t>(out - text);
}

// A browser names the site of the page that posts a form in Origin, which is this server (the
// host the browser asked for, whatever the scheme a proxy took it through) for the server's own
// page. A form from another site's page is refused: its site made the browser post here, with
// the credentials the browser remembers for this server. A client that names no site passes.
bool PostedFromOwnPage(const char* origin, const char* host)
{
    if (!origin)
        return true;
    const char* authority = std::strstr(origin, "://");
    return authority && host && strcasecmp(authority + 3, host) == 0;
}

// The connections taken at once. The process's descriptors are shared with the program's own
// files, and a client may hold two (its socket and the file it is sent): clients get at most a
// quarter of them, so that a flood of connections cannot leave the program unable to open a file.
unsigned ConnectionLimit(unsigned most)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return most;
    return static_cast<unsigned>(std::clamp<rlim_t>(limit.rlim_cur / 4, 1, most));
}

// The name of a Host header without its port, in lower case: "name:port", "[v6]:port".
std::string HostName(const std::string& host)
{
    std::string name;
    if (!host.empty() && host.front() == '[') {
        const std::size_t end = host.find(']');
        name = end == std::string::npos ? std::string() : host.substr(1, end - 1);
    } else {
        name = host.substr(0, host.find(':'));
    }
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The address is one of this machine's (any loopback address counts).
bool LocalAddress(const std::string& name)
{
    in_addr v4{};
    in6_addr v6{};
    const bool isV4 = inet_pton(AF_INET, name.c_str(), &v4) == 1;
    const bool isV6 = !isV4 && inet_pton(AF_INET6, name.c_str(), &v6) == 1;
    if (!isV4 && !isV6)
        return false;
    if ((isV4 && (ntohl(v4.s_addr) >> 24) == 127) || (isV6 && IN6_IS_ADDR_LOOPBACK(&v6)))
        return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* a = list; a && !found; a = a->ifa_next) {
        if (!a->ifa_addr)
            continue;
        if (isV4 && a->ifa_addr->sa_family == AF_INET)
            found = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == v4.s_addr;
        else if (isV6 && a->ifa_addr->sa_family == AF_INET6)
            found = std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr, &v6, sizeof v6) == 0;
    }
    freeifaddrs(list);
    return found;
}

} // namespace

struct THttpListener::Impl
{
    // Hands the request to a worker; its connection waits aside until the answer is made.
    static MHD_Result Defer(THttpListener& self, MHD_Connection* connection, TPending* pending)
    {
        std::lock_guard guard(self.jobsLock_);
        if (self.jobsStopping_ || self.workers_.empty())
            return QueueStatus(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "Service Unavailable");
        MHD_suspend_connection(connection);
        if (TOpenList::iterator* entry = OpenOf(connection))
            (*entry)->atWorker = true;
        pending->deferred = true;
        ++self.deferred_;
        self.jobs_.push_back({connection, pending});
        self.jobsReady_.notify_one();
        return MHD_YES;
    }
    // A file of the document folder, or the status that says why not.
    static MHD_Result SendFile(THttpListener& self, MHD_Connection* connection, const std::string& path);

    static MHD_Result Answer(THttpListener& self, MHD_Connection* connection, const char* url, const char* method,
                             const char* uploadData, size_t* uploadSize, void** state);

    static MHD_Result Access(void* self, MHD_Connection* connection, const char* url, const char* method,
                             const char*, const char* uploadData, size_t* uploadSize, void** state)
    {
        static_cast<THttpListener*>(self)->CountProcessorTime();
        try {
            if (!*state)
                SetBusy(*static_cast<THttpListener*>(self), connection, true);
            return Answer(*static_cast<THttpListener*>(self), connection, url, method, uploadData, uploadSize, state);
        } catch (...) {
            return MHD_NO;  // drops the connection; nothing escapes into the library
        }
    }

    static void Completed(void* self, MHD_Connection* connection, void** state, MHD_RequestTerminationCode)
    {
        static_cast<THttpListener*>(self)->CountProcessorTime();
        SetBusy(*static_cast<THttpListener*>(self), connection, false);
        auto* pending = *state == &HeadersIn ? nullptr : static_cast<TPending*>(*state);
        if (pending && pending->deferred) {
            auto& listener = *static_cast<THttpListener*>(self);
            std::lock_guard guard(listener.jobsLock_);
            --listener.deferred_;
            listener.jobsReady_.notify_all();
        }
        delete pending;
        *state = nullptr;
    }

    // The open connections, least lately busy first, with how fast each comes on; kept on the
    // library's thread, which runs every callback but the workers.
    struct TOpen
    {
        MHD_Connection* connection;
        int fd;
        bool dropped;
        bool atWorker = false;  // its answer is being made: dropping it frees nothing sooner
        std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();  // of its state
        std::size_t bytes = 0;  // of the body under way
    };
    // Which of two connections comes on slower: the bytes it brought in its present state (one
    // for the state itself, so a connection that has just come counts as fast) per time in it.
    static bool Slower(const TOpen& a, const TOpen& b, std::chrono::steady_clock::time_point now)
    {
        const double aTime = std::chrono::duration<double>(now - a.since).count();
        const double bTime = std::chrono::duration<double>(now - b.since).count();
        return (static_cast<double>(a.bytes) + 1) * bTime < (static_cast<double>(b.bytes) + 1) * aTime;
    }
    using TOpenList = std::list<TOpen>;
    static TOpenList::iterator* OpenOf(MHD_Connection* connection)
    {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<TOpenList::iterator*>(info->socket_context) : nullptr;
    }
    // Counts a piece of a body; true when the body has run past its deadline or, after its grace,
    // comes slower than the floor: such a client holds its place for nothing.
    static bool BodyTooSlow(THttpListener& listener, MHD_Connection* connection, std::size_t piece)
    {
        TOpenList::iterator* entry = OpenOf(connection);
        if (!entry)
            return false;
        TOpen& open = **entry;
        open.bytes += piece;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                   open.since).count();
        if (listener.BodyDeadlineMs > 0 && elapsed > static_cast<long long>(listener.BodyDeadlineMs))
            return true;
        return elapsed > static_cast<long long>(listener.BodyGraceMs) &&
               static_cast<double>(open.bytes) * 1000 < static_cast<double>(listener.MinBodyRate) * elapsed;
    }
    // A request under way, or done: the connection then counts as idle from now.
    static void SetBusy(THttpListener& listener, MHD_Connection* connection, bool busy)
    {
        TOpenList::iterator* entry = OpenOf(connection);
        if (!entry)
            return;
        (*entry)->atWorker = false;
        (*entry)->since = std::chrono::steady_clock::now();
        (*entry)->bytes = 0;
        if (!busy) {
            auto& open = *static_cast<TOpenList*>(listener.open_);
            open.splice(open.end(), open, *entry);
        }
    }

    static void Connection(void* self, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code)
    {
        auto& listener = *static_cast<THttpListener*>(self);
        const bool started = code == MHD_CONNECTION_NOTIFY_STARTED;
        const int count = started ? ++listener.clients_ : --listener.clients_;
        auto& open = *static_cast<TOpenList*>(listener.open_);
        if (started) {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            open.push_back({connection, info ? info->connect_fd : -1, false});
            *context = new TOpenList::iterator(std::prev(open.end()));
            // Full but for this one: the slowest connection makes room for the next client, from
            // whatever address it comes: one that trickles its headers or its body, or waits idle
            // for its next request. Its socket is shut, and the library closes it as it closes
            // any connection whose client has gone.
            if (static_cast<unsigned>(count) + 1 >= listener.connectionLimit_) {
                const auto now = std::chrono::steady_clock::now();
                TOpen* slowest = nullptr;
                for (TOpen& other : open)
                    if (!other.atWorker && !other.dropped && other.connection != connection && other.fd >= 0 &&
                        (!slowest || Slower(other, *slowest, now)))
                        slowest = &other;
                if (slowest) {
                    slowest->dropped = true;
                    shutdown(slowest->fd, SHUT_RDWR);
                }
            }
        } else if (*context) {
            auto* entry = static_cast<TOpenList::iterator*>(*context);
            open.erase(*entry);
            delete entry;
            *context = nullptr;
        }
        try {
            if (listener.OnClientCount)
                listener.OnClientCount(count);
        } catch (...) {
            // nothing escapes into the library
        }
    }

    // The request's arguments as "name=value" pairs joined by "&", in the order sent.
    static MHD_Result AddArgument(void* query, MHD_ValueKind, const char* key, const char* value)
    {
        auto& text = *static_cast<std::string*>(query);
        if (!text.empty())
            text += '&';
        text += key ? key : "";
        text += '=';
        text += value ? value : "";
        return MHD_YES;
    }
};

THttpListener::THttpListener()
    : open_(new Impl::TOpenList)
{
}

bool THttpListener::OwnHost(const std::string& host) const
{
    // A client that names no host (HTTP/1.0) is no page of another site.
    if (host.empty())
        return true;
    const std::string name = HostName(host);
    if (name == "localhost" || LocalAddress(name))
        return true;
    for (const std::string& allowed : HostNames)
        if (!allowed.empty() && strcasecmp(allowed.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

void THttpListener::CountProcessorTime()
{
    // Each of the listener's threads works for its clients from its first moment: the count starts
    // at zero, and every call adds the thread's time since the one before.
    thread_local std::uint64_t counted = 0;
    timespec used{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0)
        return;
    const std::uint64_t now = static_cast<std::uint64_t>(used.tv_sec) * 1000000000u + static_cast<std::uint64_t>(used.tv_nsec);
    if (now > counted)
        processorNs_ += now - counted;
    counted = now;
}

void THttpListener::Work()
{
    struct TCounted
    {
        THttpListener& self;
        ~TCounted() { self.CountProcessorTime(); }
    } counted{*this};
    for (;;) {
        CountProcessorTime();
        TJob job{};
        bool stopping = false;
        {
            std::unique_lock guard(jobsLock_);
            jobsReady_.wait(guard, [this] { return !jobs_.empty() || jobsStopping_; });
            if (jobs_.empty())
                return;
            job = jobs_.front();
            jobs_.pop_front();
            stopping = jobsStopping_;
        }
        auto* pending = static_cast<TPending*>(job.pending);
        try {
            const TRoute& route = pending->post ? OnPost : OnGet;
            if (stopping) {
                pending->answered = true;
                pending->answer = StatusAnswer(MHD_HTTP_SERVICE_UNAVAILABLE, "Service Unavailable");
            } else {
                pending->answered = route && route(pending->request, pending->answer);
            }
        } catch (...) {
            pending->answered = true;
            pending->answer = StatusAnswer(MHD_HTTP_INTERNAL_SERVER_ERROR, "Internal Server Error");
        }
        pending->done = true;
        MHD_resume_connection(static_cast<MHD_Connection*>(job.connection));
    }
}

THttpListener::~THttpListener()
{
    Stop();
    delete static_cast<Impl::TOpenList*>(open_);
}

void THttpListener::SetCredentials(const std::string& username, const std::string& password)
{
    std::lock_guard guard(credentialsLock_);
    username_ = username;
    password_ = password;
}

bool THttpListener::CredentialsSet() const
{
    std::lock_guard guard(credentialsLock_);
    return !username_.empty() || !password_.empty();
}

bool THttpListener::Start(std::string& error)
{
    error.clear();
    if (daemon_)
        return true;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(Port));
    if (Port < 0 || Port > 65535 || inet_pton(AF_INET, BindAddress.c_str(), &address.sin_addr) != 1) {
        error = "Invalid address or port";
        return false;
    }
    connectionLimit_ = ConnectionLimit(MaxConnections);
    errno = 0;
    daemon_ = MHD_start_daemon(
        MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, static_cast<uint16_t>(Port), nullptr, nullptr, &Impl::Access, this,
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        static_cast<size_t>(ConnectionMemory), MHD_OPTION_CONNECTION_LIMIT, connectionLimit_,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, MaxConnectionsPerAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, IdleTimeout, MHD_OPTION_NOTIFY_COMPLETED, &Impl::Completed, this,
        MHD_OPTION_UNESCAPE_CALLBACK, &Unescape, nullptr, MHD_OPTION_NOTIFY_CONNECTION, &Impl::Connection, this,
        MHD_OPTION_END);
    if (!daemon_) {
        error = errno != 0 ? std::strerror(errno) : "Unable to listen";
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    boundPort_ = info ? info->port : Port;
    {
        std::lock_guard guard(jobsLock_);
        jobsStopping_ = false;
        for (unsigned i = 0; i < Workers; ++i)
            workers_.emplace_back([this] { Work(); });
    }
    return true;
}

void THttpListener::Stop()
{
    if (daemon_) {
        // Every connection that waits aside is answered and taken back before the library
        // stops: the waiting requests are refused, the one being answered finishes.
        std::vector<std::thread> workers;
        {
            std::lock_guard guard(jobsLock_);
            jobsStopping_ = true;
            workers.swap(workers_);
        }
        jobsReady_.notify_all();
        for (std::thread& worker : workers)
            worker.join();
        // The answers made meanwhile are sent before the connections close, for a while: a
        // client that reads nothing holds the stop no longer.
        {
            std::unique_lock guard(jobsLock_);
            jobsReady_.wait_for(guard, std::chrono::seconds(2), [this] { return deferred_ == 0; });
        }
        MHD_stop_daemon(daemon_);
        deferred_ = 0;
        daemon_ = nullptr;
        clients_ = 0;
    }
}

bool THttpListener::Listening() const
{
    return daemon_ != nullptr;
}

int THttpListener::ClientCount() const
{
    return daemon_ ? clients_.load() : 0;
}

std::string THttpListener::ContentTypeOf(const std::string& name)
{
    static const struct
    {
        const char* extension;
        const char* type;
    } types[] = {
        {".html", "text/html"}, {".htm", "text/html"},  {".css", "text/css"},        {".js", "text/javascript"},
        {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"},       {".png", "image/png"},
        {".ico", "image/x-icon"}, {".txt", "text/plain"}, {".log", "text/plain"},
    };
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.find('/', dot) == std::string::npos)
        for (const auto& t : types)
            if (strcasecmp(name.c_str() + dot, t.extension) == 0)
                return t.type;
    return "application/octet-stream";
}

std::string THttpListener::ConfinedFile(const std::string& path, int& status) const
{
    status = 404;
    if (path.empty() || path.front() != '/' || path.size() > MaxPathLength)
        return "";
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos ||
        path.find("%00") != std::string::npos) {
        status = 403;
        return "";
    }
    // Any ".." step is refused outright, whatever it would resolve to.
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0) {
            status = 403;
            return "";
        }
        start = end + 1;
    }
    std::string relative = path.substr(1);
    if (relative.empty() || relative.back() == '/')
        relative += DefaultDoc;
    char root[PATH_MAX];
    char file[PATH_MAX];
    if (!realpath(DocDir.c_str(), root))
        return "";
    const std::string full = DocDir + relative;
    if (!realpath(full.c_str(), file))
        return "";
    // A symbolic link anywhere on the way may lead out: the resolved file must be inside.
    const std::string inside = std::string(root) + "/";
    if (std::strncmp(file, inside.c_str(), inside.size()) != 0) {
        status = 403;
        return "";
    }
    struct stat st {};
    if (stat(file, &st) != 0 || !S_ISREG(st.st_mode))
        return "";
    status = 200;
    return file;
}

MHD_Result THttpListener::Impl::Answer(THttpListener& self, MHD_Connection* connection, const char* url,
                                       const char* method, const char* uploadData, size_t* uploadSize, void** state)
{
    const std::string verb = method ? method : "";
    const std::string path = url ? url : "";
    const bool post = verb == MHD_HTTP_METHOD_POST;

    // A GET or HEAD is answered at the call after its headers', once the whole request is in: an
    // answer given before that makes the library close the connection after it, and a browser
    // would connect anew for every file of a page.
    if (!*state && !post && (verb == MHD_HTTP_METHOD_GET || verb == MHD_HTTP_METHOD_HEAD)) {
        *state = &HeadersIn;
        return MHD_YES;
    }
    if (*state == &HeadersIn) {
        *state = nullptr;
        *uploadSize = 0;  // the body of a GET is not read
    }

    if (*state) {
        auto* pending = static_cast<TPending*>(*state);
        // Back from a worker.
        if (pending->done) {
            if (TOpenList::iterator* entry = OpenOf(connection)) {
                (*entry)->atWorker = false;
                (*entry)->since = std::chrono::steady_clock::now();
            }
            if (pending->answered)
                return Queue(connection, pending->answer);
            if (pending->post)
                return QueueStatus(connection, MHD_HTTP_NOT_IMPLEMENTED, "Not Implemented");
            return SendFile(self, connection, path);
        }
        // The body of an accepted POST, piece by piece; the last call has no data.
        if (*uploadSize > 0) {
            if (BodyTooSlow(self, connection, *uploadSize))
                return MHD_NO;  // drops the connection
            if (pending->body.size() + *uploadSize > MaxPostSize)
                pending->tooLarge = true;
            else
                pending->body.append(uploadData, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        if (pending->tooLarge)
            return QueueStatus(connection, MHD_HTTP_CONTENT_TOO_LARGE, "Content Too Large");
        pending->post = true;
        pending->request = TRequest{verb, path, "", std::move(pending->body)};
        return Defer(self, connection, pending);
    }

    if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD && !post)
        return QueueStatus(connection, MHD_HTTP_NOT_IMPLEMENTED, "Not Implemented");

    // A request for another host's name that leads here (a name of an attacker's site made to
    // resolve to this machine) is refused, whatever it carries.
    if (!self.OwnHost(ConnectionValue(connection, MHD_HTTP_HEADER_HOST)))
        return QueueStatus(connection, MHD_HTTP_MISDIRECTED_REQUEST, "Misdirected Request");

    // Credentials first, for every path and method.
    std::string username;
    std::string password;
    {
        std::lock_guard guard(self.credentialsLock_);
        username = self.username_;
        password = self.password_;
    }
    if (!username.empty() || !password.empty()) {
        char* givenPassword = nullptr;
        char* givenUser = MHD_basic_auth_get_username_password(connection, &givenPassword);
        const std::string user = givenUser ? givenUser : "";
        const std::string pass = givenPassword ? givenPassword : "";
        const bool present = givenUser != nullptr;
        MHD_free(givenUser);
        MHD_free(givenPassword);
        const bool userOk = SameSecret(user, username);
        const bool passOk = SameSecret(pass, password);
        if (!present || !(userOk & passOk)) {
            const std::string body = "<html><body><h1>401 Unauthorized</h1></body></html>";
            MHD_Response* response = MHD_create_response_from_buffer(
                body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
            if (!response)
                return MHD_NO;
            ForbidFraming(response);
            const MHD_Result result = MHD_queue_basic_auth_fail_response(connection, self.Realm.c_str(), response);
            MHD_destroy_response(response);
            return result;
        }
    }

    if (post) {
        if (!self.PostPath || !self.PostPath(path))
            return QueueStatus(connection, MHD_HTTP_NOT_FOUND, "Not Found");
        if (!PostedFromOwnPage(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Origin"),
                               MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST)))
            return QueueStatus(connection, MHD_HTTP_FORBIDDEN, "Forbidden");
        // A declared length over the limit is refused before any of the body is read.
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        if (length && std::strtoull(length, nullptr, 10) > MaxPostSize)
            return QueueStatus(connection, MHD_HTTP_CONTENT_TOO_LARGE, "Content Too Large");
        *state = new TPending;
        return MHD_YES;
    }

    TRequest request{verb, path, "", ""};
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &Impl::AddArgument, &request.Query);
    if (self.Slow && self.Slow(request)) {
        if (self.OnReady) {
            TAnswer ready;
            bool answered = false;
            try {
                answered = self.OnReady(request, ready);
            } catch (...) {
                answered = false;  // a worker answers it as it answers any other
            }
            if (answered)
                return Queue(connection, ready);
        }
        auto* pending = new TPending;
        pending->request = std::move(request);
        *state = pending;
        return Defer(self, connection, pending);
    }
    TAnswer answer;
    if (self.OnGet && self.OnGet(request, answer))
        return Queue(connection, answer);
    return SendFile(self, connection, path);
}

MHD_Result THttpListener::Impl::SendFile(THttpListener& self, MHD_Connection* connection, const std::string& path)
{
    int status = 404;
    const std::string file = self.ConfinedFile(path, status);
    if (file.empty())
        return status == 403 ? QueueStatus(connection, MHD_HTTP_FORBIDDEN, "Forbidden")
                             : QueueStatus(connection, MHD_HTTP_NOT_FOUND, "Not Found");
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        return QueueStatus(connection, MHD_HTTP_NOT_FOUND, "Not Found");
    }
    MHD_Response* response = MHD_create_response_from_fd64(static_cast<uint64_t>(st.st_size), fd);
    if (!response) {
        close(fd);
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, ContentTypeOf(file).c_str());
    ForbidFraming(response);
    const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return result;
}
