// Frames, images, the web server's camera folder and movies.
#include "engine/corva.h"

#include "platform/exception.h"
#include "platform/named_lock.h"
#include "platform/process_list.h"
#include "runtime/shared/live_copies.h"
#include "runtime/shared/mutex.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

bool IsJpegName(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string extension = name.substr(name.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".jpg";
}

std::mutex processSeamLock;
TCorvaForm::TCorva::TProcessQuery processQuery;

} // namespace

void TCorvaForm::TCorva::SetProcessQueryForTesting(TProcessQuery query)
{
    std::lock_guard guard(processSeamLock);
    processQuery = std::move(query);
}

bool TCorvaForm::TCorva::ClearCameraFolder()
{
    return GuardedReport("TCorvaForm::TCorva::ClearCameraFolder", [&] {
        // Left to a later tick (FinishLeftClearings) while another process holds the lock.
        if (!TakeFolderLockOrLeave(*CameraMutex, CameraFolderLeft, "Unable to Acquire Camera Mutex - "))
            return;
        TMutexRelease release(*CameraMutex);

        const std::string imagesFolder = Utility->DataFolder + "WWW/images/";
        const std::string cameraFolder = imagesFolder + "camera/";
        const std::string ownTrigger = cameraFolder + std::to_string(getpid()) + "T.jpg";

        const auto makeFolder = [&] {
            std::error_code error;
            fs::create_directories(cameraFolder, error);
            if (error || !fs::is_directory(cameraFolder))
                throw Exception("Unable to create camera folder");
        };
        // The web page shows the placeholder until this copy's first trigger image.
        const auto placeholder = [&] {
            std::error_code error;
            fs::copy_file(imagesFolder + "noimage.jpg", ownTrigger, fs::copy_options::overwrite_existing, error);
            if (error)
                throw Exception("Unable to copy placeholder image");
            TriggerImageCaption = "Image Unavailable";
            TriggerPicture = {};
        };
        const auto clearAll = [&] {
            if (!Utility->DeleteFolder(cameraFolder, false))
                throw Exception("Unable to clear camera folder");
            makeFolder();
            placeholder();
        };

        std::error_code error;
        if (!fs::is_directory(fs::symlink_status(cameraFolder, error))) {
            makeFolder();
            placeholder();
            return;
        }

        std::vector<std::string> images;
        for (const fs::directory_entry& entry : fs::directory_iterator(cameraFolder, error)) {
            const std::string name = entry.path().filename().string();
            if (IsJpegName(name) && !entry.is_directory(error))
                images.push_back(name);
        }
        std::vector<int> processIds;
        TProcessQuery query;
        {
            std::lock_guard guard(processSeamLock);
            query = processQuery;
        }
        const bool listed = query ? query(processIds) : (processIds = ListCopies(), true);
        if (images.empty() || !listed) {
            clearAll();
            return;
        }

        // Every other running copy keeps its images: the web page shows its live image until it
        // writes the next one. This copy has written no live image yet: one under its id is an
        // ended process's, and its trigger image stays for the placeholder check below.
        std::set<std::string> keep;
        const int own = static_cast<int>(getpid());
        for (int id : processIds) {
            if (id != own)
                keep.insert(std::to_string(id) + ".jpg");
            keep.insert(std::to_string(id) + "T.jpg");
        }
        for (const std::string& name : images) {
            if (keep.count(name))
                continue;
            // A link is removed as a link, never followed.
            fs::remove(cameraFolder + name, error);
        }
        if (!fs::exists(fs::symlink_status(ownTrigger, error)))
            placeholder();
    });
}
