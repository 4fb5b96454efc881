// Housekeeping: the free-space floor of the file systems the program writes to, the temporary
// folder, and the boxes that tell the outcome of an update check.
#include "engine/corva.h"

#include "notify/update_thread.h"
#include "platform/exception.h"
#include "platform/named_lock.h"
#include "runtime/shared/mutex.h"
#include "runtime/utility.h"
#include "runtime/version.h"
#include "store/images.h"
#include "store/recorder.h"
#include "toolkit/dialog_service.h"

#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 200 MB available to the user.
constexpr std::uint64_t FreeSpaceFloor = 209715200;
constexpr const char* ProductName = "Quorvane Security System";

std::mutex seamLock;
TCorvaForm::TCorva::TFreeSpaceQuery freeSpaceQuery;

bool StatvfsFreeSpace(const std::string& mountPoint, std::uint64_t& freeBytes)
{
    struct statvfs info{};
    if (statvfs(mountPoint.c_str(), &info) != 0)
        return false;
    freeBytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

bool QueryFreeSpace(const std::string& mountPoint, std::uint64_t& freeBytes)
{
    TCorvaForm::TCorva::TFreeSpaceQuery query;
    {
        std::lock_guard guard(seamLock);
        query = freeSpaceQuery;
    }
    return query ? query(mountPoint, freeBytes) : StatvfsFreeSpace(mountPoint, freeBytes);
}

// The file system a folder lies on: its device and mount point. A folder that does not exist yet
// is looked up through its nearest existing parent, where it will be made.
bool FileSystemOf(const std::string& folder, dev_t& device, std::string& mountPoint)
{
    std::error_code error;
    fs::path path = fs::absolute(folder, error).lexically_normal();
    if (error)
        return false;
    if (!path.has_filename())
        path = path.parent_path();
    struct stat info{};
    while (stat(path.c_str(), &info) != 0) {
        if (path == path.root_path())
            return false;
        path = path.parent_path();
    }
    device = info.st_dev;
    // Up to the last parent on the same device.
    while (path != path.root_path()) {
        struct stat parent{};
        if (stat(path.parent_path().c_str(), &parent) != 0 || parent.st_dev != device)
            break;
        path = path.parent_path();
    }
    mountPoint = path.string();
    return true;
}

// A folder of another slot's thread ("<slot><serial>" in hexadecimal, as ThreadFolderName makes
// them): the copy in that slot may be using it right now.
bool OtherSlotsThreadFolder(const std::string& name, int ownSlot)
{
    if (name.size() != 8 || name.find_first_not_of("0123456789ABCDEF") != std::string::npos)
        return false;
    return std::stoi(name.substr(0, 2), nullptr, 16) != (ownSlot & 0xFF);
}

bool IsRealFolder(const std::string& path)
{
    struct stat info{};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Removes a file, a link or a whole folder; true when it is gone.
bool RemoveEntry(TUtility& hub, const std::string& path)
{
    if (IsRealFolder(path))
        return hub.DeleteFolder(path, true);
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Empties the temporary folder that every copy shares, but for the thread folders of the other
// slots (under "Email/", "FTP/" and the like): a copy that starts must not take the attachments
// of another copy's notice from under it. False when something that should go stays.
bool EmptySharedTempFolder(TUtility& hub, const std::string& folder, int ownSlot)
{
    bool done = true;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string path = entry.path().string();
        std::vector<std::string> others;
        std::vector<std::string> own;
        if (IsRealFolder(path)) {
            std::error_code inner;
            for (const fs::directory_entry& thread : fs::directory_iterator(path, inner)) {
                const std::string name = thread.path().filename().string();
                if (OtherSlotsThreadFolder(name, ownSlot) && IsRealFolder(thread.path().string()))
                    others.push_back(name);
                else
                    own.push_back(thread.path().string());
            }
            if (inner)
                done = false;
        }
        if (others.empty()) {
            done = RemoveEntry(hub, path) && done;
            continue;
        }
        for (const std::string& item : own)
            done = RemoveEntry(hub, item) && done;
    }
    return done && !error;
}

} // namespace

void TCorvaForm::TCorva::SetFreeSpaceQueryForTesting(TFreeSpaceQuery query)
{
    std::lock_guard guard(seamLock);
    freeSpaceQuery = std::move(query);
}

bool TCorvaForm::TCorva::CheckDiskSpace()
{
    return GuardedReport("TCorvaForm::TCorva::CheckDiskSpace", [&] {
        struct Writer
        {
            std::string folder;
            bool* low;
        };
        const Writer writers[] = {
            {Images->Configuration->EffectiveFolder(), &Images->Configuration->LowDiskSpace},
            {Recorder->Configuration->EffectiveFolder(), &Recorder->Configuration->LowDiskSpace},
            {TempFolder, &TempDriveLow},
        };
        struct FileSystem
        {
            dev_t device;
            std::string mountPoint;
            std::vector<bool*> flags;
        };
        std::vector<FileSystem> systems;
        for (const Writer& writer : writers) {
            dev_t device = 0;
            std::string mountPoint;
            if (writer.folder.empty() || !FileSystemOf(writer.folder, device, mountPoint))
                continue;
            auto same = std::find_if(systems.begin(), systems.end(),
                                     [&](const FileSystem& s) { return s.device == device; });
            if (same == systems.end())
                systems.push_back({device, mountPoint, {writer.low}});
            else
                same->flags.push_back(writer.low);
        }
        for (const FileSystem& system : systems) {
            std::uint64_t freeBytes = 0;
            // A file system whose free space cannot be read is not held to be full: the
            // writers then go on and report their own failures.
            const bool low = QueryFreeSpace(system.mountPoint, freeBytes) && freeBytes < FreeSpaceFloor;
            for (bool* flag : system.flags)
                *flag = low;
            if (low) {
                const std::string text = "[" + system.mountPoint + "] < " + "200" + " MBytes Free";
                SetStatusMessage(true, text, 0, false, false, clWhite);
                ReportError("TCorvaForm::TCorva::CheckDiskSpace", text, false, true);
            }
        }
    });
}

bool TCorvaForm::TCorva::TakeFolderLockOrLeave(TMutex& mutex, bool& left, const std::string& failure)
{
    NamedLockWaits tryOnly(false);
    left = false;
    if (mutex.Acquire(TMutex::LockWait()))
        return true;
    left = mutex.LastError == ETIME;
    if (left)
        return false;
    throw Exception(failure + SysErrorMessage(static_cast<int>(mutex.LastError)));
}

bool TCorvaForm::TCorva::ClearTempFolder()
{
    return GuardedReport("TCorvaForm::TCorva::ClearTempFolder", [&] {
        if (TempFolder.empty())
            TempFolder = Utility->DataFolder + "Temp/";
        // Left to a later tick (FinishLeftClearings) while another process holds the lock.
        if (!TakeFolderLockOrLeave(*TempMutex, TempFolderLeft, "Unable to Acquire Temporary Folder Mutex - "))
            return;
        TMutexRelease release(*TempMutex);
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(TempFolder, error))) {
            if (!EmptySharedTempFolder(*Utility, TempFolder, Utility->InstanceId))
                throw Exception("Unable to clear temporary folder");
        } else {
            fs::create_directories(TempFolder, error);
            if (error || !fs::is_directory(TempFolder))
                throw Exception("Unable to create temporary folder");
        }
    });
}

void TCorvaForm::TCorva::FinishLeftClearings()
{
    if (CameraFolderLeft)
        ClearCameraFolder();
    // The temporary folder only while no notice of this copy has a thread: one that sends could
    // be using its folder there.
    if (TempFolderLeft && EmailThreadCount == 0 && FTPThreadCount == 0 && SMSThreadCount == 0)
        ClearTempFolder();
}

bool TCorvaForm::TCorva::CheckVersion(bool showUpToDate, bool showErrors)
{
    return GuardedReport("TCorvaForm::TCorva::CheckVersion", [&] {
        TVersion fetchedProgram(Utility);
        TVersion fetchedHelp(Utility);
        if (UpdateThread) {
            TUpdateHold hold(*UpdateThread);
            fetchedProgram = UpdateThread->ProgramVersion;
            fetchedHelp = UpdateThread->HelpVersion;
        }
        const TVersion& program = Utility->FileVersion;
        const TVersion& help = Utility->HelpVersion;
        const auto unknown = [](const TVersion& v) { return v.Text().empty() || v.GetCount() == 0; };
        const auto cannotTell = [&] {
            if (showErrors)
                Dialogs().MessageBox("Unable to check for updates.", "Update Error", TMsgIcon::Error, TMsgButtons::Ok);
        };
        if (unknown(program) || unknown(fetchedProgram) || unknown(help) || unknown(fetchedHelp)) {
            cannotTell();
            return;
        }
        if (program == fetchedProgram && help == fetchedHelp) {
            if (showUpToDate)
                Dialogs().MessageBox(std::string("The latest version of ") + ProductName + " is installed.",
                                     "Update Check Completed", TMsgIcon::Information, TMsgButtons::Ok);
            return;
        }
        const auto offer = [&](const std::string& what, const TVersion& version) {
            const int answer = Dialogs().MessageBox("A newer version of " + what + ProductName +
                                                        " is available.\r\nDo you wish to download version [" +
                                                        version.Text() + "]?",
                                                    "Update Check Completed", TMsgIcon::Information, TMsgButtons::YesNo);
            // Only the page opens, in the browser; the program downloads and runs nothing.
            if (answer == idYes)
                Dialogs().OpenUrl(DownloadPage);
        };
        if (program < fetchedProgram)
            offer("", fetchedProgram);
        else if (help < fetchedHelp)
            offer("the help documentation for ", fetchedHelp);
        else
            cannotTell();
    });
}
