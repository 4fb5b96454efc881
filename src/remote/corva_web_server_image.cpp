// "/image.jpg": the live image of one running copy, for clients that want a bare picture.
#include "remote/corva_web_server.h"

#include "remote/status_files.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "video/image_files.h"
#include "video/image_ops.h"

#include "platform/file_identity.h"
#include "platform/regex.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <future>

namespace {

struct TImageQuery
{
    int Camera = 1;
    std::string Resolution;
};

// The query's "camera" and "resolution", names and values in any case.
TImageQuery ReadImageQuery(std::string query)
{
    std::transform(query.begin(), query.end(), query.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    TImageQuery result;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        const std::string name = pair.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
        if (name == "camera" && !value.empty())
            result.Camera = StrToIntSafe(TrimText(value));
        else if (name == "resolution")
            result.Resolution = TrimText(value);
        start = end + 1;
    }
    return result;
}

// The asked size, when the text is width, a separator of non-digits and height, both between 1
// and MaxAnswerSide; otherwise false and the image keeps its size.
bool ReadSize(const std::string& text, int& width, int& height)
{
    if (text.empty() || text.size() > 40)
        return false;
    TRegex regex;
    regex.Expression = "^([0-9]+)[^0-9]+([0-9]+)$";
    regex.Subject = text;
    if (!regex.Search() || regex.Matches.size() < 3)
        return false;
    // A number of more than five digits is over the limit whatever it says.
    const auto side = [](const std::string& digits) {
        return digits.size() > 5 ? TCorvaWebServer::MaxAnswerSide + 1 : std::stoi(digits);
    };
    width = side(regex.Matches[1]);
    height = side(regex.Matches[2]);
    return width > 0 && height > 0 && width <= TCorvaWebServer::MaxAnswerSide &&
           height <= TCorvaWebServer::MaxAnswerSide;
}

TImage ReadImage(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return TImage();
    return ReadJpegFile(path);
}

// What an answer is made of: the picture, its mark and size, and the key of its encoded bytes.
struct TImagePlan
{
    std::string Source;
    bool Stopped = false;
    bool Sized = false;
    int Width = 0;
    int Height = 0;
    std::string Key;  // the picture file, its identity, the mark and the size
};

// The live picture of the copy (none: not known), marked when its camera is stopped; else the
// stock picture stands in for a copy without one. False when not even that is there.
bool PlanImage(const std::string& images, std::int32_t pid, const corva_data::TStatusAnswer* status,
               const std::string& resolution, TImagePlan& plan)
{
    bool stopped = false;
    bool unavailable = true;
    if (pid != 0 && status) {
        plan.Source = images + "camera/" + std::to_string(pid) + ".jpg";
        stopped = status->Status < 0;
        unavailable = status->LiveImageTime == "Image Unavailable";
    }
    std::string identity = FileIdentity(plan.Source);
    if (identity.empty() || (unavailable && !stopped)) {
        plan.Source = images + "unavailable.jpg";
        stopped = false;
        identity = FileIdentity(plan.Source);
    }
    if (identity.empty())
        return false;
    plan.Stopped = stopped;
    plan.Sized = ReadSize(resolution, plan.Width, plan.Height);
    plan.Key = plan.Source + "|" + identity + "|" + (stopped ? "stopped" : "live") + "|" +
               (plan.Sized ? std::to_string(plan.Width) + "x" + std::to_string(plan.Height) : std::string());
    return true;
}

} // namespace

std::int32_t TCorvaWebServer::CopyOfCamera(int camera)
{
    if (camera < 1 || camera > MaxCamera || !slotReader_ || !ListCopies)
        return 0;
    std::vector<int> running;
    if (!ListCopies(running))
        return 0;
    TProcRegData::TRegData& record = *slotReader_->RegData;
    for (const int pid : running) {
        record = TProcRegData::TRegData();
        record.ProcessId = pid;
        if (slotReader_->ReadFromRegistry() && record.ProcessId == pid && record.InstanceId == camera)
            return pid;
    }
    return 0;
}

bool TCorvaWebServer::AnswerCameraImage(const std::string& query, THttpListener::TAnswer& answer)
{
    bool answered = false;
    RequestGuard("TCorvaWebServer::HttpServerGetDocument", [&] {
        const TImageQuery asked = ReadImageQuery(query);
        const std::string images = Utility->DataFolder + "WWW/images/";
        std::uint64_t generation = 0;
        {
            std::lock_guard guard(keptLock_);
            generation = keptGeneration_;
        }
        // Only the copy in the camera's slot is asked. Which copy that is holds as long as an
        // answer does.
        std::int32_t pid = 0;
        {
            std::lock_guard slot(slotLock_);
            pid = CopyOfCamera(asked.Camera);
        }
        TTime until = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerFreshMs);
        TTime answerHolds = std::chrono::steady_clock::now();
        corva_data::TStatusAnswer status;
        const bool known = pid != 0 && StatusOf(pid, status, true, &answerHolds);
        until = std::min(until, answerHolds);
        TImagePlan plan;
        if (!PlanImage(images, pid, known ? &status : nullptr, asked.Resolution, plan))
            return;
        // A copy writes its live picture once per frame; every request between two frames gets
        // the same bytes, so they are encoded once for each size asked, also when many clients
        // ask at the same moment: the first makes them, the others wait for its bytes.
        const std::string makingKey = std::to_string(asked.Camera) + "|" + plan.Key;
        std::shared_ptr<const std::string> jpeg;
        std::shared_future<std::shared_ptr<const std::string>> made;
        std::promise<std::shared_ptr<const std::string>> making;
        bool maker = false;
        {
            std::lock_guard guard(keptLock_);
            for (const TKeptImage& kept : keptImages_)
                if (kept.Camera == asked.Camera && kept.Key == plan.Key)
                    jpeg = kept.Jpeg;
            if (!jpeg) {
                const auto other = makingImages_.find(makingKey);
                maker = other == makingImages_.end();
                if (maker) {
                    made = making.get_future().share();
                    makingImages_.emplace(makingKey, made);
                } else {
                    made = other->second;
                }
            }
        }
        if (!jpeg && !maker) {
            jpeg = made.get();
            if (!jpeg)
                return;
        }
        if (!jpeg) {
            // The waiters get the bytes, or nothing when they could not be made.
            struct TMade
            {
                TCorvaWebServer& server;
                const std::string& key;
                std::promise<std::shared_ptr<const std::string>>& making;
                std::shared_ptr<const std::string>& jpeg;
                ~TMade()
                {
                    std::lock_guard guard(server.keptLock_);
                    server.makingImages_.erase(key);
                    making.set_value(jpeg);
                }
            } handOver{*this, makingKey, making, jpeg};
            bool stopped = plan.Stopped;
            TImage image = ReadImage(plan.Source);
            if (image.Empty() && plan.Source != images + "unavailable.jpg") {
                stopped = false;
                image = ReadImage(images + "unavailable.jpg");
            }
            if (image.Empty())
                return;
            if (stopped)
                image = status_files::MarkCameraStopped(image);
            if (plan.Sized) {
                int width = plan.Width;
                int height = plan.Height;
                // A portrait request for a landscape image gets the landscape size.
                if (width < height && image.Width() > image.Height())
                    std::swap(width, height);
                image = ScaleBilinear(image, width, height);
            }
            const std::vector<std::uint8_t> encoded = EncodeJpeg(image);
            jpeg = std::make_shared<const std::string>(encoded.begin(), encoded.end());
            ++ImagesMade;
        }
        {
            std::lock_guard guard(keptLock_);
            // The sizes of an older picture or state go; of the rest the oldest, beyond the limit.
            const std::string picture = plan.Key.substr(0, plan.Key.rfind('|'));
            std::size_t sizes = 0;
            for (auto kept = keptImages_.begin(); kept != keptImages_.end();) {
                const bool same = kept->Camera == asked.Camera;
                if (same && (kept->Key == plan.Key || kept->Key.substr(0, kept->Key.rfind('|')) != picture)) {
                    kept = keptImages_.erase(kept);
                    continue;
                }
                sizes += same ? 1 : 0;
                ++kept;
            }
            if (sizes >= MaxKeptSizes)
                keptImages_.erase(std::find_if(keptImages_.begin(), keptImages_.end(),
                                               [&](const TKeptImage& k) { return k.Camera == asked.Camera; }));
            keptImages_.push_back(
                TKeptImage{asked.Camera, plan.Key, jpeg, known ? pid : 0, status, generation, AnswerFreshMs, until});
        }
        answer.Status = 200;
        answer.ContentType = "image/jpeg";
        answer.Shared = std::move(jpeg);
        answered = true;
    });
    return answered;
}

bool TCorvaWebServer::KeptCameraImage(const std::string& query, THttpListener::TAnswer& answer)
{
    const TImageQuery asked = ReadImageQuery(query);
    std::int32_t pid = 0;
    corva_data::TStatusAnswer status;
    const auto now = std::chrono::steady_clock::now();
    const auto holds = [&](const TKeptImage& k) {
        return k.Camera == asked.Camera && k.Pid != 0 && k.Generation == keptGeneration_ &&
               k.FreshMs == AnswerFreshMs && now < k.Until;
    };
    {
        std::lock_guard guard(keptLock_);
        const auto kept = std::find_if(keptImages_.begin(), keptImages_.end(), holds);
        if (kept == keptImages_.end())
            return false;
        pid = kept->Pid;
        status = kept->Status;
    }
    // The copy still runs, and its picture is the one encoded (no new frame, the same size).
    std::vector<int> running;
    if (!ListCopies || !ListCopies(running) || std::find(running.begin(), running.end(), pid) == running.end())
        return false;
    TImagePlan plan;
    if (!PlanImage(Utility->DataFolder + "WWW/images/", pid, &status, asked.Resolution, plan))
        return false;
    std::lock_guard guard(keptLock_);
    for (const TKeptImage& kept : keptImages_)
        if (holds(kept) && kept.Pid == pid && kept.Key == plan.Key) {
            answer.Status = 200;
            answer.ContentType = "image/jpeg";
            answer.Shared = kept.Jpeg;
            return true;
        }
    return false;
}
