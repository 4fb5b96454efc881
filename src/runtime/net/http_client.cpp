#include "runtime/net/http_client.h"

#include "platform/application_state.h"
#include "platform/exception.h"


#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <poll.h>

#include <cctype>
#include <charconv>
#include <mutex>

namespace {

// Adds the certificates of a PEM file to the store that OpenSSL already filled from the system's
// CA store, so a private CA is trusted in addition to the public ones, not instead of them.
CURLcode AddExtraAuthorities(CURL*, void* sslContext, void* userData)
{
    const auto* file = static_cast<const std::string*>(userData);
    BIO* bio = BIO_new_file(file->c_str(), "r");
    if (!bio)
        return CURLE_SSL_CACERT_BADFILE;
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!infos)
        return CURLE_SSL_CACERT_BADFILE;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    int added = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1)
            ++added;
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// True when a connection waiting for our next request has something to read already: bytes,
// or the peer's close. Looking costs one poll without waiting.
bool HasUnaskedInput(curl_socket_t socket)
{
    if (socket == CURL_SOCKET_BAD)
        return false;
    pollfd p{socket, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

} // namespace

void VerifyPeerWithAuthorities(CURL* easy, const std::string& caFile)
{
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &AddExtraAuthorities);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &caFile);
        // Neither a cached store nor a resumed TLS session may carry the extra authorities
        // into a later request made without them.
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    }
}

struct THttpClient::Impl
{
    // Kept from request to request: its cache keeps a connection the server leaves open, so a
    // camera polled ten times a second is not connected to ten times a second.
    CURLM* multi = nullptr;
    // The settings the cached connections were made under (see Prepare).
    std::string connectionSettings;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    std::string caFile;
    std::string proxyUrl;
    THttpClient* owner = nullptr;
    // The connection the last finished request left in the cache; CURL_SOCKET_BAD when none.
    curl_socket_t keptSocket = CURL_SOCKET_BAD;
    bool tooLarge = false;
    bool cancelled = false;

    static size_t OnBody(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const size_t bytes = size * count;
        std::string& body = self->owner->body_;
        if (body.size() + bytes > self->owner->MaxBodySize) {
            self->tooLarge = true;
            return 0;  // makes libcurl end the transfer with a write error
        }
        body.append(data, bytes);
        return bytes;
    }

    // Keeps the last status line: proxies (CONNECT), "100 Continue" and redirects send earlier ones.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const size_t bytes = size * count;
        const std::string_view line(data, bytes);
        if (line.starts_with("HTTP/")) {
            THttpClient* owner = self->owner;
            owner->statusCode_ = 0;
            owner->reasonPhrase_.clear();
            owner->body_.clear();
            size_t pos = line.find(' ');
            if (pos != std::string_view::npos) {
                ++pos;
                size_t end = pos;
                while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])))
                    ++end;
                int code = 0;
                std::from_chars(line.data() + pos, line.data() + end, code);
                owner->statusCode_ = code;
                std::string_view reason = line.substr(end);
                while (!reason.empty() && (reason.front() == ' ' || reason.front() == '\t'))
                    reason.remove_prefix(1);
                while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' '))
                    reason.remove_suffix(1);
                owner->reasonPhrase_ = std::string(reason);
            }
        }
        return bytes;
    }

    static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* self = static_cast<Impl*>(user);
        const auto& cancel = self->owner->CancelRequested;
        if (ApplicationTerminated() || (cancel && cancel())) {
            self->cancelled = true;
            return 1;
        }
        return 0;
    }
};

void HttpGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

THttpClient::THttpClient() : impl_(std::make_unique<Impl>())
{
    HttpGlobalInit();
    impl_->owner = this;
    impl_->headers = curl_slist_append(impl_->headers, "Pragma: no-cache");
    impl_->headers = curl_slist_append(impl_->headers, "Cache-Control: no-cache");
}

THttpClient::~THttpClient()
{
    if (impl_->easy)
        curl_easy_cleanup(impl_->easy);
    if (impl_->multi)
        curl_multi_cleanup(impl_->multi);
    curl_slist_free_all(impl_->headers);
}

void THttpClient::Prepare()
{
    // A fresh handle per request: a reset handle keeps parser state of the previous answer, and
    // with Debian 12's libcurl a malformed status line after a completed request then reads freed
    // memory. Nothing of an earlier request's trust or credentials can linger either.
    if (impl_->easy)
        curl_easy_cleanup(impl_->easy);
    impl_->easy = nullptr;
    // Open connections are kept only while the trust, proxy and credentials stay the same: a
    // connection checked against a camera's own authority never serves a request made without it.
    std::string settings;
    for (const std::string* part : {&CAFile, &Proxy, &ProxyPort, &ProxyUsername, &ProxyPassword, &Username, &Password})
        settings += std::to_string(part->size()) + ':' + *part;
    settings += std::to_string(static_cast<int>(ProxyAuth));
    if (impl_->multi && settings != impl_->connectionSettings) {
        curl_multi_cleanup(impl_->multi);
        impl_->multi = nullptr;
    }
    // Bytes that came after the last answer (a stray CR LF after the body, a reply the server sent
    // unasked) would be read as the start of the next answer: a connection with any is closed, as
    // curl does with bytes it finds in the same read ("Excess found").
    if (impl_->multi && HasUnaskedInput(impl_->keptSocket)) {
        curl_multi_cleanup(impl_->multi);
        impl_->multi = nullptr;
    }
    impl_->keptSocket = CURL_SOCKET_BAD;
    impl_->connectionSettings = std::move(settings);
    if (!impl_->multi)
        impl_->multi = curl_multi_init();
    if (!impl_->multi)
        throw Exception("Unable to create HTTP client");
    impl_->easy = curl_easy_init();
    CURL* easy = impl_->easy;
    if (!easy)
        throw Exception("Unable to create HTTP client");
    impl_->errorText[0] = '\0';
    impl_->tooLarge = false;
    impl_->cancelled = false;

    curl_easy_setopt(easy, CURLOPT_URL, URL.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MaxRedirects);
    // Camera error texts need the reason phrase of the status line, which HTTP/2 does not carry.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // A declared length over the cap is refused before any of the body is read.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxBodySize));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(Timeout > 0 ? Timeout : 0));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, impl_->headers);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Mozilla/4.0 (compatible; Quorvane)");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, impl_->errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, impl_.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, impl_.get());
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, impl_.get());

    // The proxy is always set explicitly: an empty one (and an empty no-proxy list) keeps the
    // environment's http_proxy and no_proxy variables from rerouting the program.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    if (Proxy.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    } else {
        int port = 0;
        const char* first = ProxyPort.data();
        const char* last = first + ProxyPort.size();
        auto [end, ec] = std::from_chars(first, last, port);
        if (ec != std::errc() || end != last || port < 1 || port > 65535)
            throw Exception("Invalid HTTP Proxy Port");
        impl_->proxyUrl = Proxy.find("://") == std::string::npos ? "http://" + Proxy : Proxy;
        curl_easy_setopt(easy, CURLOPT_PROXY, impl_->proxyUrl.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(port));
        curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        if (ProxyAuth != TProxyAuth::None && !ProxyUsername.empty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, ProxyUsername.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, ProxyPassword.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYAUTH,
                             ProxyAuth == TProxyAuth::Ntlm ? CURLAUTH_NTLM : CURLAUTH_BASIC);
        }
    }

    if (!Username.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, Username.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, Password.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    }

    impl_->caFile = CAFile;
    VerifyPeerWithAuthorities(easy, impl_->caFile);
}

int THttpClient::RunSliced(bool pump)
{
    CURLM* multi = impl_->multi;
    if (curl_multi_add_handle(multi, impl_->easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    // libcurl's own wait asks the progress callback only about once a second while a peer is
    // silent; a request that may be cancelled or must pump looks every WaitInterval.
    const int slice = pump || CancelRequested ? (WaitInterval > 0 ? WaitInterval : 1) : 1000;
    CURLcode rc = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            rc = CURLE_RECV_ERROR;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE)
                    rc = msg->data.result;
            }
            break;
        }
        if (ApplicationTerminated() || (CancelRequested && CancelRequested())) {
            impl_->cancelled = true;
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, slice, nullptr);
        if (pump)
            WaitPumped(0);  // the poll above was the wait; handle what arrived meanwhile
    }
    // A finished transfer leaves a reusable connection in the cache; one cut short is closed.
    curl_socket_t kept = CURL_SOCKET_BAD;
    if (rc == CURLE_OK && curl_easy_getinfo(impl_->easy, CURLINFO_ACTIVESOCKET, &kept) == CURLE_OK)
        impl_->keptSocket = kept;
    curl_multi_remove_handle(multi, impl_->easy);
    return rc;
}

void THttpClient::Get()
{
    // Message processing on the main thread can reach a handler that asks this same client again.
    if (busy_)
        throw Exception("HTTP client busy");
    busy_ = true;
    timedOut_ = false;
    statusCode_ = 0;
    reasonPhrase_.clear();
    body_.clear();

    std::string failure;
    try {
        Prepare();
        const auto rc = static_cast<CURLcode>(RunSliced(IsGuiThread()));
        if (rc == CURLE_OK) {
            // done
        } else if (impl_->cancelled) {
            failure = "Request cancelled";
        } else if (impl_->tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
            failure = "Answer too large";
        } else if (rc == CURLE_OPERATION_TIMEDOUT) {
            failure = "Request timed out";
            timedOut_ = true;
        } else {
            failure = curl_easy_strerror(rc);
            if (impl_->errorText[0] != '\0')
                failure += std::string(" (") + impl_->errorText + ")";
        }
    } catch (const Exception& e) {
        failure = e.Message();
    }
    busy_ = false;
    if (!failure.empty()) {
        // A failed request has no usable answer; its reason says what went wrong instead.
        failure = HideUrlCredentials(failure);
        statusCode_ = 0;
        reasonPhrase_ = failure;
        std::string().swap(body_);  // hands back the memory of a partial, possibly cap-sized, body
        throw Exception("HTTP GET failed - " + failure);
    }
}

void THttpClient::SetFailure(const std::string& reason)
{
    statusCode_ = 0;
    timedOut_ = false;
    reasonPhrase_ = HideUrlCredentials(reason);
    std::string().swap(body_);
}

std::string HideUrlCredentials(const std::string& text)
{
    // One pass over each blank-separated word and each URL in it. The user information runs from
    // the start of the authority (after "scheme://", or the word's start when it has no scheme) to
    // an '@': the last one before the first '/', '?' or '#', or, when a ':' comes first (a
    // password that holds one of those), the first '@' after it, short of the next "://". Without
    // a scheme only "user:password@" counts, so mail addresses stay readable.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const size_t npos = std::string::npos;
    const size_t size = text.size();
    auto schemeAt = [&](size_t i) { return i + 3 <= size && text.compare(i, 3, "://") == 0; };
    std::string out;
    out.reserve(size);
    size_t pos = 0;
    while (pos < size) {
        if (blank(text[pos])) {
            out += text[pos++];
            continue;
        }
        size_t wordEnd = pos;
        while (wordEnd < size && !blank(text[wordEnd]))
            ++wordEnd;
        size_t cur = pos;
        bool first = true;
        while (cur < wordEnd) {
            size_t scheme = cur;
            while (scheme < wordEnd && !schemeAt(scheme))
                ++scheme;
            const bool hasScheme = scheme < wordEnd;
            if (!hasScheme && !first)
                break;
            first = false;
            const size_t start = hasScheme ? scheme + 3 : cur;
            size_t colon = npos;
            size_t delimiter = npos;
            size_t lastAtBefore = npos;
            size_t firstAtAfter = npos;
            size_t i = start;
            for (; i < wordEnd; ++i) {
                const char c = text[i];
                if (delimiter == npos) {
                    if (schemeAt(i))
                        break;  // an empty authority: the next URL starts here
                    if (c == '/' || c == '?' || c == '#')
                        delimiter = i;
                    else if (c == '@')
                        lastAtBefore = i;
                    else if (c == ':' && colon == npos)
                        colon = i;
                } else if (c == '@') {
                    firstAtAfter = i;
                    break;
                } else if (i > delimiter + 1 && schemeAt(i)) {
                    break;  // the next URL's own
                }
            }
            size_t at = npos;
            if (lastAtBefore != npos)
                at = lastAtBefore;
            else if (colon != npos && firstAtAfter != npos)
                at = firstAtAfter;
            const bool hide = at != npos && (hasScheme || (colon != npos && colon < at));
            out.append(text, cur, start - cur);
            if (hide) {
                out += "***";
                cur = at;
            } else {
                cur = start;
            }
            if (!hasScheme)
                break;
        }
        out.append(text, cur, wordEnd - cur);
        pos = wordEnd;
    }
    return out;
}
