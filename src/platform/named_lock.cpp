#include "platform/named_lock.h"

#include "platform/folders.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiter looks again at a lock that another process holds.
constexpr auto PollInterval = std::chrono::milliseconds(2);

// This process's view of one name. flock alone cannot say which thread holds a name, so the
// process keeps the holder and its acquire count here; the file lock is taken once per process.
struct Entry
{
    std::thread::id owner;    // default id: nobody in this process
    int count = 0;
    bool trying = false;      // one thread of this process is polling the file lock
    bool abandoned = false;   // the last holder thread ended without releasing
    int heldFd = -1;          // the file of the object that took the lock
    bool ownsHeldFd = false;  // that object has closed since: the file stays open for the lock alone
};

struct Table
{
    std::mutex mutex;
    std::condition_variable changed;
    std::unordered_map<std::string, Entry> entries;  // node-based: references stay valid
};

Table* table_ = nullptr;

thread_local bool waitsAllowed = true;

// A forked child holds nothing: its copies of the held files share the parent's lock, so it
// closes them without unlocking, and it starts with a table of its own.
void BeforeFork()
{
    table_->mutex.lock();
}

void AfterForkInParent()
{
    table_->mutex.unlock();
}

void AfterForkInChild()
{
    table_->mutex.unlock();
    for (auto& [key, entry] : table_->entries) {
        if (entry.heldFd >= 0 && entry.ownsHeldFd)
            close(entry.heldFd);
    }
    table_->entries.clear();
}

// Never destroyed: threads that end during process exit still find it.
Table& TheTable()
{
    static Table* table = [] {
        table_ = new Table;
        pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
        return table_;
    }();
    return *table;
}

void FreeEntry(Entry& entry)
{
    if (entry.heldFd >= 0) {
        flock(entry.heldFd, LOCK_UN);
        if (entry.ownsHeldFd)
            close(entry.heldFd);
    }
    entry.heldFd = -1;
    entry.ownsHeldFd = false;
    entry.owner = std::thread::id();
    entry.count = 0;
}

// Frees whatever a thread still holds when it ends, as the system does for a dead owner.
struct ExitWatch
{
    std::vector<std::string> keys;

    ~ExitWatch()
    {
        Table& table = TheTable();
        const auto me = std::this_thread::get_id();
        std::lock_guard lock(table.mutex);
        for (const std::string& key : keys) {
            auto it = table.entries.find(key);
            if (it != table.entries.end() && it->second.owner == me) {
                FreeEntry(it->second);
                it->second.abandoned = true;
            }
        }
        table.changed.notify_all();
    }
};

void WatchOnThreadExit(const std::string& key)
{
    thread_local ExitWatch watch;
    if (std::find(watch.keys.begin(), watch.keys.end(), key) == watch.keys.end())
        watch.keys.push_back(key);
}

std::string EscapedName(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
            c == '-' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

std::string NamedLock::LockFilePath(const std::string& name)
{
    return RuntimeFolder() + EscapedName(name) + ".lock";
}

std::unique_ptr<NamedLock> NamedLock::Open(const std::string& name, int& error)
{
    error = 0;
    std::string folder;
    try {
        folder = RuntimeFolder();
    } catch (...) {
        error = EACCES;
        return nullptr;
    }

    int fd = -1;
    std::string key;
    if (name.empty()) {
        static std::atomic<unsigned long> unnamed{0};
        key = "\x01unnamed#" + std::to_string(++unnamed);
        fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } else {
        key = name;
        fd = open(LockFilePath(name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = EINVAL;
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<NamedLock>(new NamedLock(name, std::move(key), fd));
}

NamedLock::NamedLock(std::string name, std::string key, int fd)
    : name_(std::move(name)), key_(std::move(key)), fd_(fd)
{
}

NamedLock::~NamedLock()
{
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(key_);
    // The lock belongs to the file that took it: while its thread still holds the name, the file
    // stays open and the last release closes it. (An open file's number is never another's.)
    if (it != table.entries.end() && it->second.heldFd == fd_ && !it->second.ownsHeldFd)
        it->second.ownsHeldFd = true;
    else
        close(fd_);
    if (name_.empty() && it != table.entries.end() && it->second.count == 0 && !it->second.trying)
        table.entries.erase(it);
}

NamedLock::WaitResult NamedLock::Wait(int timeoutMs, int& error)
{
    error = 0;
    if (!waitsAllowed)
        timeoutMs = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const auto me = std::this_thread::get_id();
    Table& table = TheTable();

    // First the other threads of this process: while one of them holds the name or polls the
    // file lock, wait for it here.
    std::unique_lock lock(table.mutex);
    Entry& entry = table.entries[key_];
    for (;;) {
        if (entry.owner == me) {
            ++entry.count;
            return WaitResult::Acquired;
        }
        if (entry.owner == std::thread::id() && !entry.trying)
            break;
        if (table.changed.wait_until(lock, deadline) == std::cv_status::timeout &&
            !(entry.owner == std::thread::id() && !entry.trying)) {
            error = ETIME;
            return WaitResult::TimedOut;
        }
    }
    entry.trying = true;
    lock.unlock();

    // Then the other processes: poll the file lock until the deadline (at least once).
    int failure = 0;
    bool got = false;
    for (;;) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            got = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            failure = errno;
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            failure = ETIME;
            break;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(PollInterval, deadline - now));
    }

    lock.lock();
    entry.trying = false;
    WaitResult result;
    if (got) {
        entry.owner = me;
        entry.count = 1;
        entry.heldFd = fd_;
        entry.ownsHeldFd = false;
        result = entry.abandoned ? WaitResult::Abandoned : WaitResult::Acquired;
        entry.abandoned = false;
        WatchOnThreadExit(key_);
    } else {
        error = failure;
        result = failure == ETIME ? WaitResult::TimedOut : WaitResult::Failed;
    }
    table.changed.notify_all();
    return result;
}

int NamedLock::Release()
{
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(key_);
    if (it == table.entries.end() || it->second.owner != std::this_thread::get_id())
        return EPERM;
    if (--it->second.count == 0) {
        FreeEntry(it->second);
        table.changed.notify_all();
    }
    return 0;
}

int NamedLock::HolderPid() const
{
    struct stat st {};
    if (fstat(fd_, &st) != 0)
        return 0;
    // Lines as "1: FLOCK  ADVISORY  WRITE 4051 fe:00:10953064 0 EOF": the holder's pid, then the
    // file's device (major and minor in hexadecimal) and inode. A waiter's line has "->" after
    // the number.
    std::ifstream table("/proc/locks");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, file;
        long pid = 0;
        if (!(fields >> number >> kind) || kind != "FLOCK" || !(fields >> advisory >> mode >> pid >> file))
            continue;
        unsigned fileMajor = 0, fileMinor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &fileMajor, &fileMinor, &inode) == 3 && inode == st.st_ino &&
            fileMajor == major(st.st_dev) && fileMinor == minor(st.st_dev) && pid > 0)
            return static_cast<int>(pid);
    }
    return 0;
}

NamedLockWaits::NamedLockWaits(bool allowed) : previous_(waitsAllowed)
{
    waitsAllowed = allowed;
}

NamedLockWaits::~NamedLockWaits()
{
    waitsAllowed = previous_;
}

bool NamedLockWaits::Allowed()
{
    return waitsAllowed;
}

std::string SysErrorMessage(int code)
{
    char buffer[256];
    // The GNU variant returns the text, which may or may not be the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}
