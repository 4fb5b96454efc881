/*
 * Turns single FTP commands into libcurl transfers that share one control connection. Apart from
 * Quit, the client's commands go through Perform, which sets the easy handle up afresh, enters the
 * folder kept in folder_, sends the command texts after that and runs the transfer in
 * PerformFtpTransfer. Callbacks collect the last reply and the listing on the way, and List and
 * Size read their answers from there. Perform also sets the flags and the error text that callers
 * read, and it drops both handles after a lost connection, so that the next command opens new
 * ones. UploadFileByFtp strings these commands together for one file.
 */
#include "notify/ftp_client.h"

#include "runtime/net/http_client.h"
#include "runtime/text_helpers.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>

namespace {

// A listing larger than this is not a folder of ours.
constexpr std::size_t MaxListingSize = 64u * 1024u * 1024u;

// Tells a broken connection from a mere refusal. A DELE answered with 550 ends as
// CURLE_QUOTE_ERROR, falls to the default and leaves the connection in use; the results listed
// here make Perform close the handles. A cancelled or timed-out transfer counts as broken because
// its replies may still be on their way.
bool ConnectionLost(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_PARTIAL_FILE:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_LOGIN_DENIED:
        return true;
    default:
        return false;
    }
}

void LowerInPlace(std::string& text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
}

std::string Lower(std::string text)
{
    LowerInPlace(text);
    return text;
}

// Splits a listing into names. False when its last line does not end (the data connection was
// cut). With facts (MLSD) every line is "facts; name": a line without them is the rest of a name
// that holds a line break (libcurl's ASCII mode turns CR and CRLF into LF), and the listing cannot
// be trusted. Only plain files of an MLSD listing are names.
bool SplitListing(const std::string& data, bool facts, std::vector<std::string>& names,
                  std::unordered_map<std::string, std::int64_t>& sizes)
{
    names.clear();
    sizes.clear();
    if (data.empty())
        return true;
    if (data.back() != '\n')
        return false;
    // Lines are looked at in place; only the names are copied.
    const std::string_view text(data);
    std::string known;
    std::size_t start = 0;
    while (start < text.size()) {
        // The check for a final line break guarantees a hit here. Without it find could give npos,
        // stop + 1 would wrap to 0 and the loop would start over without end.
        const std::size_t stop = text.find('\n', start);
        std::string_view line = text.substr(start, stop - start);
        start = stop + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if (!facts) {
            names.emplace_back(line);
            continue;
        }
        // In "type=file;size=12; a; b.zip" the first "; " is at 17 and the first blank at 18, so
        // the name is "a; b.zip". In "rest of name; x" a blank at 4 comes before the mark at 12:
        // these are no facts, and the listing is refused.
        const std::size_t mark = line.find("; ");
        if (mark == std::string_view::npos || line.find(' ') < mark)
            return false;
        // Keeps the closing ";" of the last fact, so that the search for "type=file;" also works
        // when the type comes last. The name itself is not lowered.
        known.assign(line.substr(0, mark + 1));
        LowerInPlace(known);
        if (known.find("type=file;") == std::string::npos)
            continue;
        names.emplace_back(line.substr(mark + 2));
        // The size fact saves a SIZE command per file when the folder is pruned by size.
        const std::size_t size = known.find("size=");
        // The hit must begin a fact, not end a longer fact name. For "type=file;size=12;" size is
        // 10 and the next ";" is at 17, so 17 - 10 - 5 = 2 characters, "12", are read. The right
        // side of the assignment runs first: a number stoll cannot read leaves the name without an
        // entry in sizes.
        if (size != std::string::npos && (size == 0 || known[size - 1] == ';')) {
            try {
                sizes[names.back()] = std::stoll(known.substr(size + 5, known.find(';', size) - size - 5));
            } catch (...) {
            }
        }
    }
    return true;
}

} // namespace

int PerformFtpTransfer(CURLM* multi, CURL* easy)
{
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    // This stays the answer when a multi call fails before the transfer has reported its end.
    CURLcode result = CURLE_FAILED_INIT;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        // curl_multi_perform says just that nothing runs any more. The transfer's own result waits
        // in the message queue and has to be read before the handle is removed.
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    result = message->data.result;
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, FtpWaitSliceMs, nullptr) != CURLM_OK)
            break;
    }
    // A finished transfer leaves its connection in the multi handle's cache for the next one.
    curl_multi_remove_handle(multi, easy);
    return result;
}

bool SafeFtpName(const std::string& name)
{
    // An empty name passes, which Perform relies on: commands that work on the folder hand it an
    // empty name.
    return name.find_first_of("\r\n") == std::string::npos;
}

// The libcurl side of the client. The callbacks get a pointer to this object, so it has to outlive
// the handles; a null easy tells Perform to open them.
struct TFtpClient::Impl
{
    CURL* easy = nullptr;
    CURLM* multi = nullptr; // holds the control connection between commands
    // libcurl writes here while the handle has it set, so it lives as long as the handle does.
    char errorText[CURL_ERROR_SIZE] = {};
    // After several commands this is the reply to the last one sent, which is how Size gets its
    // number.
    std::string lastReply;
    // Grows across the chunks of one transfer; List empties it before each attempt.
    std::string body;
    std::string proxyUrl;
    std::string caFile;  // none: plain FTP; kept for VerifyPeerWithAuthorities, which keeps a pointer
    bool bodyTooLarge = false;
    TFtpClient* owner = nullptr;

    // Stores "213 1024\r\n" as "213 1024" and passes over "230-Welcome", whose fourth character is
    // a hyphen. Header lines of a proxy's HTTP answer do not begin with a digit and are passed
    // over too. The full byte count must be returned, or libcurl ends the transfer with an error.
    static size_t OnReply(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        // The last line of a reply carries its code and a blank.
        if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[3] == ' ')
            self->lastReply = line;
        return size * count;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        // Tested before the append, so the body cannot grow past the limit. Returning 0 for a
        // chunk makes libcurl stop the transfer, and the flag lets Perform give the real reason.
        if (self->body.size() + size * count > MaxListingSize) {
            self->bodyTooLarge = true;
            return 0;
        }
        self->body.append(data, size * count);
        return size * count;
    }

    static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* self = static_cast<Impl*>(user);
        // A nonzero answer ends the transfer with CURLE_ABORTED_BY_CALLBACK, which Perform reads
        // as cancelled. With no CancelRequested set the transfer runs on.
        return self->owner->CancelRequested && self->owner->CancelRequested() ? 1 : 0;
    }

    static size_t OnRead(char* buffer, size_t size, size_t count, void* user)
    {
        // Here user is the FILE that Put opened, not the Impl the other callbacks get.
        return std::fread(buffer, size, count, static_cast<std::FILE*>(user));
    }

    void Open()
    {
        easy = curl_easy_init();
        multi = curl_multi_init();
        // Without a multi handle the easy one is given up as well, so that Perform sees the
        // failure by testing easy alone.
        if (!multi)
            Close();
    }
    // Can be called again at no cost, since both pointers are null afterwards. The next Perform
    // then opens new handles and logs in again.
    void Close()
    {
        if (multi)
            curl_multi_cleanup(multi);  // sends QUIT on a connection still open
        if (easy)
            curl_easy_cleanup(easy);
        multi = nullptr;
        easy = nullptr;
    }
};

TFtpClient::TFtpClient(TFtpSettings settings)
    : Settings(std::move(settings)), impl_(std::make_unique<Impl>())
{
    // A plain pointer back is enough: the client can be neither copied nor moved, so its address
    // does not change.
    impl_->owner = this;
}

TFtpClient::~TFtpClient()
{
    // Impl has no destructor of its own, so the handles must be released here, before unique_ptr
    // frees it.
    impl_->Close();
}

std::string TFtpClient::FolderUrl() const
{
    std::string url = "ftp://" + Settings.Host + ":" + std::to_string(Settings.Port) + "/";
    for (const std::string& level : folder_) {
        char* escaped = curl_easy_escape(nullptr, level.c_str(), static_cast<int>(level.size()));
        url += std::string(escaped ? escaped : "") + "/";
        curl_free(escaped);
    }
    return url;
}

bool TFtpClient::Perform(const std::string& name, const std::vector<std::string>& commands, int timeoutMs,
                         const std::function<void(void*)>& setup)
{
    cancelled_ = false;
    timedOut_ = false;
    errorMessage_.clear();
    Impl& d = *impl_;
    // Comes before a handle is touched, so a refused name leaves the connection as it is. The
    // commands are tested whole, with the names already in them.
    if (!SafeFtpName(name) || !std::all_of(commands.begin(), commands.end(), SafeFtpName)) {
        errorMessage_ = "Name holds a line break";
        return false;
    }
    if (!d.easy)
        d.Open();
    if (!d.easy) {
        errorMessage_ = "Unable to create the FTP connection";
        return false;
    }
    CURL* easy = d.easy;
    // Clears what the command before had set, such as an upload or MLSD. The open connection is
    // held by the multi handle and survives this.
    curl_easy_reset(easy);
    std::string url = FolderUrl();
    if (!name.empty()) {
        char* escaped = curl_easy_escape(nullptr, name.c_str(), static_cast<int>(name.size()));
        url += escaped ? escaped : "";
        curl_free(escaped);
    }
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_USERNAME, Settings.UserName.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, Settings.Password.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, d.errorText);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnReply);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &d);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &d);
    // libcurl takes 0 as no limit or as its default, hence the lower bound of 1. This limit is in
    // milliseconds and covers the whole transfer, folder changes included; the next one is in
    // seconds and covers the wait for a reply.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(1, timeoutMs)));
    curl_easy_setopt(easy, CURLOPT_FTP_RESPONSE_TIMEOUT, static_cast<long>(std::max(1, Settings.Timeout)));
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
    VerifyPeerWithAuthorities(easy, d.caFile);
    if (Settings.UseProxy) {
        // Through the tunnel only the passive data connection reaches the server.
        d.proxyUrl = "http://" + Settings.ProxyHost + ":" + std::to_string(Settings.ProxyPort);
        curl_easy_setopt(easy, CURLOPT_PROXY, d.proxyUrl.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
        if (!Settings.ProxyUsername.empty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, Settings.ProxyUsername.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, Settings.ProxyPassword.c_str());
        }
    } else {
        // An empty proxy, unlike one left unset, keeps libcurl from taking a proxy out of
        // environment variables such as ftp_proxy.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        if (!Settings.Passive)
            curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");
    }
    curl_slist* quote = nullptr;
    for (const std::string& command : commands)
        quote = curl_slist_append(quote, command.c_str());
    // These go out after the folder has been entered, so the bare names in DELE or RNFR mean files
    // in it. libcurl stops at the first refused command and does not copy the list, which must
    // therefore live until the transfer has ended.
    if (quote)
        curl_easy_setopt(easy, CURLOPT_POSTQUOTE, quote);
    // By default no data connection is opened. setup runs after this so that List and Put can
    // switch it back on.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    if (setup)
        setup(easy);
    d.lastReply.clear();
    d.errorText[0] = '\0';
    d.bodyTooLarge = false;
    const CURLcode code = static_cast<CURLcode>(PerformFtpTransfer(d.multi, easy));
    curl_slist_free_all(quote);
    curl_easy_setopt(easy, CURLOPT_POSTQUOTE, nullptr);
    if (code == CURLE_OK) {
        connected_ = true;
        return true;
    }
    cancelled_ = code == CURLE_ABORTED_BY_CALLBACK;
    timedOut_ = code == CURLE_OPERATION_TIMEDOUT;
    // Replies from 400 up are refusals: "550 No such file" becomes the error text, while after a
    // "150" followed by a broken transfer libcurl's own text says more. On a timeout the last
    // reply is not the cause and is passed over.
    const bool serverRefused = !d.lastReply.empty() && d.lastReply[0] >= '4';
    errorMessage_ = serverRefused && !timedOut_ ? d.lastReply
                    : d.errorText[0]           ? std::string(d.errorText)
                                               : std::string(curl_easy_strerror(code));
    if (d.bodyTooLarge)
        errorMessage_ = "Listing too large";
    // A refusal leaves the handles and connected_ as they were, which lets List make its second
    // attempt over the same connection.
    if (ConnectionLost(code)) {
        // The handle's connection may be half-way through a transfer: drop it.
        d.Close();
        connected_ = false;
    }
    return false;
}

// A transfer without commands or data is enough to log in. The folder is emptied first, so that
// the URL names the login folder.
bool TFtpClient::Connect(int timeoutMs)
{
    folder_.clear();
    return Perform("", {}, timeoutMs, {});
}

bool TFtpClient::Quit(int)
{
    impl_->Close();
    connected_ = false;
    folder_.clear();
    return true;
}

bool TFtpClient::Cwd(const std::string& name, int timeoutMs)
{
    // The level goes in first because the URL, and with it libcurl's CWD, is built from folder_.
    // If the server refuses, it comes out again and later commands stay in the old folder.
    folder_.push_back(name);
    if (Perform("", {}, timeoutMs, {}))
        return true;
    folder_.pop_back();
    return false;
}

bool TFtpClient::Mkd(const std::string& name, int timeoutMs)
{
    return Perform("", {"MKD " + name}, timeoutMs, {});
}

bool TFtpClient::TypeSet(bool image, int timeoutMs)
{
    return Perform("", {image ? "TYPE I" : "TYPE A"}, timeoutMs, {});
}

bool TFtpClient::List(std::vector<std::string>& names, int timeoutMs)
{
    names.clear();
    listedSizes_.clear();
    // MLSD first: its lines show where a name with a line break splits. Servers without it get
    // NLST, whose names cannot show that.
    // Only the facts the pruning reads: a server formats every fact of every line, and for a
    // folder of a thousand uploads that work is most of the job's own time. A server that refuses
    // the choice (the asterisk lets the listing go on) sends its usual facts.
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> chooseFacts(
        curl_slist_append(nullptr, "*OPTS MLST type;size;"), &curl_slist_free_all);
    for (const bool facts : {true, false}) {
        impl_->body.clear();
        const bool ok = Perform("", {}, timeoutMs, [facts, &chooseFacts](void* easy) {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
            if (facts) {
                curl_easy_setopt(easy, CURLOPT_QUOTE, chooseFacts.get());
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "MLSD");
            } else {
                curl_easy_setopt(easy, CURLOPT_DIRLISTONLY, 1L);
            }
        });
        // The facts list is freed when this method ends, so the handle must not keep a pointer to
        // it. After a lost connection Perform has already closed the handle, and easy is null.
        if (impl_->easy)
            curl_easy_setopt(impl_->easy, CURLOPT_QUOTE, nullptr);
        const std::string reply = Lower(impl_->lastReply);
        if (!ok) {
            // Some servers answer an empty folder with a refusal.
            if ((reply.starts_with("450") || reply.starts_with("550")) && reply.find("no files") != std::string::npos) {
                errorMessage_.clear();
                return true;
            }
            // 500 and 502 mean that the server does not know MLSD, so the loop goes on to NLST.
            // Another refusal, or one of NLST itself, ends the listing.
            if (facts && (reply.starts_with("500") || reply.starts_with("502")) && connected_)
                continue;
            return false;
        }
        if (!SplitListing(impl_->body, facts, names, listedSizes_)) {
            names.clear();
            errorMessage_ = "Listing cut off or holding a name with a line break";
            return false;
        }
        return true;
    }
    return false;
}

bool TFtpClient::Size(const std::string& name, std::int64_t& size, int timeoutMs)
{
    size = 0;
    if (!Perform("", {"TYPE I", "SIZE " + name}, timeoutMs, {}))
        return false;
    // lastReply belongs to SIZE, the later of the two commands. From "213 1024" the text after the
    // fourth character, "1024", is the size; a reply of another kind becomes the error text.
    const std::string& reply = impl_->lastReply;
    if (!reply.starts_with("213 ")) {
        errorMessage_ = reply;
        return false;
    }
    try {
        size = std::stoll(reply.substr(4));
    } catch (...) {
        errorMessage_ = reply;
        return false;
    }
    return true;
}

bool TFtpClient::Put(const std::string& localPath, const std::string& name, int timeoutMs)
{
    std::FILE* file = std::fopen(localPath.c_str(), "rb");
    if (!file) {
        errorMessage_ = "Unable to open " + localPath;
        return false;
    }
    struct stat info {};
    // A length of -1 tells libcurl the size is unknown, and it then sends until the file ends.
    const curl_off_t length = fstat(fileno(file), &info) == 0 ? info.st_size : -1;
    const bool ok = Perform(name, {}, timeoutMs, [&](void* easy) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Impl::OnRead);
        curl_easy_setopt(easy, CURLOPT_READDATA, file);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, length);
    });
    // The read callback uses the file until Perform returns, so it cannot be closed sooner.
    std::fclose(file);
    return ok;
}

bool TFtpClient::Dele(const std::string& name, int timeoutMs)
{
    return Perform("", {"DELE " + name}, timeoutMs, {});
}

bool TFtpClient::Rename(const std::string& from, const std::string& to, int timeoutMs)
{
    // Both go in one transfer because RNTO has to follow RNFR directly; if RNFR is refused, RNTO
    // is not sent.
    return Perform("", {"RNFR " + from, "RNTO " + to}, timeoutMs, {});
}

bool UploadFileByFtp(const TFtpSettings& settings, const std::string& localPath, std::string& failure,
                     std::function<bool()> cancelRequested)
{
    TFtpClient client(settings);
    client.CancelRequested = std::move(cancelRequested);
    // Seconds to milliseconds: 60 gives 60000, and 0 or less is raised to 1000.
    const int timeoutMs = std::max(1, settings.Timeout) * 1000;
    failure.clear();
    if (!client.Connect(timeoutMs)) {
        failure = "Failed to connect to FTP server [" + settings.Host + "]: " + client.ErrorMessage();
        return false;
    }
    std::string folder = settings.Folder;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    std::vector<std::string> levels;
    SplitString(folder, "/", levels);
    for (const std::string& level : levels) {
        // Leaving out ".." keeps the path below the login folder, and empty levels come from
        // doubled or outer slashes.
        if (level.empty() || level == "." || level == "..")
            continue;
        // Tries to enter the level first and creates it when that fails, then enters it again,
        // since MKD does not change the folder.
        if (!client.Cwd(level, timeoutMs) && !(client.Mkd(level, timeoutMs) && client.Cwd(level, timeoutMs))) {
            failure = "Failed to change FTP directory [" + settings.Host + "/" + settings.Folder +
                      "]: " + client.ErrorMessage();
            return false;
        }
    }
    const std::size_t slash = localPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? localPath : localPath.substr(slash + 1);
    // A path that ends in "/" leaves no name, and nothing is sent. On this and the other early
    // returns the client's destructor closes the connection.
    if (name.empty() || !client.Put(localPath, name, timeoutMs)) {
        failure = "Failed to upload file: [" + name + "]: " + client.ErrorMessage();
        return false;
    }
    client.Quit(timeoutMs);
    return true;
}
