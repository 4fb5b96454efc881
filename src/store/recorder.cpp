#include "store/recorder.h"

#include "alarmio/scheduler.h"
#include "runtime/settings_file.h"
#include "platform/application_state.h"
#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/file_prefix.h"
#include "platform/named_lock.h"
#include "runtime/corva_date_time.h"
#include "runtime/engine_link.h"
#include "runtime/shared/mutex.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "store/images.h"
#include "store/store_worker.h"
#include "toolkit/virtual_keys.h"
#include "video/camera.h"
#include "video/image.h"
#include "video/image_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* Section = "Recorder";
constexpr double MinFrameInterval = 0.1;
constexpr double MaxFrameInterval = 1000000000.0;
constexpr int Never = 3;
// "Clean Time" in the file: the time of day on the 24-hour clock.
constexpr const char* CleanTimeForm = "hh:nn:ss";

// The folder and its missing parents, owner-only; false when it cannot be made.
bool MakeFolders(const std::string& folder)
{
    std::string part;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        part += folder[i];
        if ((folder[i] == '/' || i + 1 == folder.size()) && part != "/") {
            if (::mkdir(part.c_str(), 0700) != 0 && !(errno == EEXIST && IsFolder(part)))
                return false;
        }
    }
    return IsFolder(folder);
}

TDateTime LocalMoment(const timespec& when)
{
    tm local {};
    const time_t seconds = when.tv_sec;
    localtime_r(&seconds, &local);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).Val +
           EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), 0).Val;
}

// Deletes the recorder's files of one kind in folder: the names that are exactly prefix + a file
// stamp + "." + extension (never anything else in the folder), first those last written at or
// before cutoff (0: no age limit), then all but the keep recorded last (below 0: no limit).
// recordingOrder gives the names in the order they were recorded; it is asked only when there
// are more files than keep. The stamps cannot tell that order: after a clock set back the frames
// recorded last have the smallest names. A file the order does not know (its run is not in this
// database) counts as older than every known one, and among such files the smaller name as older.
void DeleteRecorderFiles(const std::string& folder, const std::string& prefix, const char* extension,
                         TDateTime cutoff, int keep, const std::function<std::vector<std::string>()>& recordingOrder)
{
    // The folder itself may not be a link: the clean-up would empty whatever it points to.
    // Without its trailing "/", which would make the kernel follow a link of that name.
    const std::string bare = WithoutTrailingSlashes(folder);
    const int dirFd = bare.empty() ? -1 : ::open(bare.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        throw Exception("Folder does not exist");
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        throw Exception("Folder does not exist");
    }
    struct TDirCloser
    {
        DIR* dir;
        ~TDirCloser() { ::closedir(dir); }
    } closer{dir};
    std::vector<std::string> kept;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsStampedFileName(name, prefix, {extension}))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (cutoff.Val != 0 && LocalMoment(st.st_mtim).Val <= cutoff.Val)
            ::unlinkat(dirFd, name.c_str(), 0);
        else
            kept.push_back(name);
    }
    if (keep < 0 || kept.size() <= static_cast<std::size_t>(keep))
        return;
    SortByRecordingOrder(kept, recordingOrder());
    for (std::size_t i = 0; i < kept.size() - static_cast<std::size_t>(keep); ++i)
        ::unlinkat(dirFd, kept[i].c_str(), 0);
}

// The same day of the month in the month after the one of from, or that month's last day where
// it is shorter.
TDateTime SameDayNextMonth(TDateTime from, int day)
{
    int year = 0, month = 0, ignored = 0;
    DecodeDate(from, year, month, ignored);
    if (++month > 12) {
        month = 1;
        ++year;
    }
    const int nextYear = month == 12 ? year + 1 : year;
    const int nextMonth = month == 12 ? 1 : month + 1;
    const int length = static_cast<int>(EncodeDate(nextYear, nextMonth, 1).Val - EncodeDate(year, month, 1).Val);
    return EncodeDate(year, month, std::min(day, length));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The storing, on the store's worker

// What the recorder's storing keeps from one job to the next. Only the store's worker touches it,
// one job after another, in the order the frames were handed over, but for the two counts of
// frames, which the window's thread keeps too.
struct TRecorderStoring
{
    std::atomic<int> FramesWaiting{0};  // handed over and not yet done (at most MaxWaitingFrames)
    std::atomic<int> FramesDropped{0};  // dropped for the bound since the log last said so

    // "MTXQuorvaneRecord": copies recording into one folder store their frames in turn.
    std::string LockName;
    std::unique_ptr<TMutex> Lock;  // the worker's object of it, made there (an object belongs to one thread)
    int Sequence = -1;  // the sequence the frames go to; -1 none yet
    bool NewSequence = false;  // a new sequence was asked for and is not yet started
    bool SaveFailureReport = true;  // the next frame that cannot be saved is reported
    int RefusedFrames = 0;  // frames the database refused since the last one it recorded
    // A wait for a lock ran out while the program closes: the frames and cleans handed over behind
    // it are dropped rather than each waiting as long again.
    bool ClosedOut = false;
    TDateTime NextClean = 0;
    bool FirstClean = true;
    int CleanDay = 0;  // monthly: the day of the month cleaning keeps to where the month has it
};

// A frame handed over, counted among those waiting until its job is done or, should the job never
// run (no store to take it), goes.
class TWaitingFrame
{
public:
    explicit TWaitingFrame(std::shared_ptr<TRecorderStoring> storing) : storing_(std::move(storing))
    {
        ++storing_->FramesWaiting;
    }
    ~TWaitingFrame() { Done(); }
    TWaitingFrame(const TWaitingFrame&) = delete;
    TWaitingFrame& operator=(const TWaitingFrame&) = delete;

    // True when this was the last frame waiting: the queue has drained of the recorder's frames.
    bool Done()
    {
        if (!storing_)
            return false;
        const bool last = --storing_->FramesWaiting == 0;
        storing_.reset();
        return last;
    }

private:
    std::shared_ptr<TRecorderStoring> storing_;
};

// The settings a job works with, as they were when it was handed over.
struct TRecorderSettings
{
    std::string Database;  // the event database's file
    std::string Folder;
    std::string Prefix;
    bool Jpeg = false;
    int CleanFrequency = Never;
    TDateTime CleanTime = 0;
    int MaximumImageAge = 0;
    int MaximumImages = 0;
};

// One job of the recorder on the store's worker. What it finds for the window (reports, the
// sequence it started, the next clean) goes back to the window's thread.
class TRecorderJob
{
public:
    TRecorderJob(TStoreWorker& store, TRecorderStoring& storing, const TRecorderSettings& settings,
                 std::weak_ptr<TRecorder*> recorder)
        : store_(store), storing_(storing), settings_(settings), recorder_(std::move(recorder))
    {
    }

    // A due frame: its sequence (a new one when newSequence asks for it), its file and its row,
    // then the clean when one is due.
    void StoreFrame(bool newSequence, const TImage& frame, TDateTime when)
    {
        Guarded("TRecorder::RecordImage", Reporter(), [&] { Store(newSequence, frame, when); });
        if (newSequence || started_)
            OnWindow([asked = newSequence, started = started_, id = startedId_](TRecorder& recorder) {
                recorder.SequenceStarted(asked, started, id);
            });
    }

    // Once the queue has drained of the frames, the frames dropped for its bound meanwhile are said
    // in the log, once for the whole run of them, as the log's writer says its dropped lines.
    void SayDropped()
    {
        if (const int dropped = storing_.FramesDropped.exchange(0); dropped > 0)
            store_.Note(std::to_string(dropped) + " recorder frames were dropped while the store was held up");
    }

    // Deletes old recorder files when a clean is due; true also when nothing was due.
    bool CleanFiles()
    {
        const TDateTime planned = storing_.NextClean;
        const bool cleaned = Guarded("TRecorder::CleanFiles", Reporter(), [&] { Clean(); });
        if (storing_.NextClean.Val != planned.Val)
            OnWindow([next = storing_.NextClean](TRecorder& recorder) { recorder.nextClean_ = next; });
        return cleaned;
    }

private:
    void Store(bool newSequence, const TImage& frame, TDateTime when);
    void Clean();
    // A database that refuses the frames (a full disk, a read-only file) refuses each of them, up
    // to ten a second: a run of refusals is said once as it begins (Refused raises then) and once
    // with its count as it ends (RecordedAgain, after the next frame that was recorded).
    void Refused(const std::string& why);
    void RecordedAgain();
    // body's value, run inside a bracket of the worker's connection to the event database, the
    // database's lock waited for as long as another process holds it.
    template <class Body>
    auto InDatabase(Body&& body)
    {
        std::string why;
        if (!store_.OpenDatabase(settings_.Database, why)) {
            storing_.ClosedOut = ApplicationTerminated();
            throw Exception("Unable to open the event database: " + why);
        }
        TDatabaseBracket bracket(store_.Database());
        return body(store_.Database());
    }
    void OnWindow(std::function<void(TRecorder&)> work)
    {
        store_.OnWindowThread([recorder = recorder_, work = std::move(work)] {
            if (const std::shared_ptr<TRecorder*> alive = recorder.lock())
                work(**alive);
        });
    }
    TReportFn Reporter()
    {
        return [this](const std::string& where, const std::string& message) {
            OnWindow([where, message](TRecorder& recorder) {
                if (recorder.Utility)
                    recorder.Utility->ReportError(where, message);
            });
        };
    }

    TStoreWorker& store_;
    TRecorderStoring& storing_;
    const TRecorderSettings& settings_;
    std::weak_ptr<TRecorder*> recorder_;
    bool started_ = false;  // this job started a sequence
    int startedId_ = -1;
};

void TRecorderJob::Store(bool newSequence, const TImage& frame, TDateTime when)
{
    TRecorderStoring& s = storing_;
    if (s.ClosedOut)
        return;
    if (!s.Lock) {
        s.Lock = std::make_unique<TMutex>(nullptr, s.LockName);
        s.Lock->HeldNote = [&store = store_](const std::string& note) { store.Note(note); };
    }
    if (!TStoreWorker::AcquireWaiting(*s.Lock)) {
        s.ClosedOut = ApplicationTerminated();
        throw Exception("Unable to Acquire Recorder Mutex - " + SysErrorMessage(static_cast<int>(s.Lock->LastError)));
    }
    TMutexRelease release(*s.Lock);
    if (frame.Empty())
        throw Exception("Bitmap Pointer is NULL");
    // A folder that cannot be made or refuses files fails every frame: that is said once, until
    // a frame is stored again, rather than ten times a second.
    const auto failOnce = [&s](const std::string& failure) {
        if (s.SaveFailureReport) {
            s.SaveFailureReport = false;
            throw Exception(failure);
        }
    };
    const std::string& folder = settings_.Folder;
    if (!IsFolder(folder) && !MakeFolders(folder)) {
        failOnce("Unable to create Recorder folder");
        return;
    }
    const TCorvaDateTime time(when);
    const std::string& prefix = settings_.Prefix;
    const std::string extension = settings_.Jpeg ? "jpg" : "bmp";

    // Frames go to the sequence this recorder opened, never to "the newest", which another copy
    // may have started meanwhile. A start that fails is tried again with the next frame.
    if (newSequence)
        s.NewSequence = true;
    if (s.NewSequence || s.Sequence < 0) {
        int id = -1;
        bool started = false;
        try {
            started = InDatabase([&](TEventDatabase& db) {
                return db.StartImageSequenceOrRaise(2, time, folder, prefix, extension, &id);
            });
        } catch (const Exception& refusal) {
            Refused(refusal.Message());
        }
        s.NewSequence = !started;
        if (started) {
            s.Sequence = id;
            started_ = true;
            startedId_ = id;
        }
        if (!started || id < 0) {
            CleanFiles();
            return;
        }
    }

    // The file is made first and never over an existing one: an image row then always has its
    // file, and neither a clock set back nor another copy recording into this folder with this
    // prefix can overwrite what was recorded. The row takes the time the file's name carries.
    TCorvaDateTime named = time;
    const std::vector<std::uint8_t> bytes = settings_.Jpeg ? EncodeJpeg(frame) : EncodeBmp(frame);
    int error = 0;
    const TStoreResult stored =
        StoreStampedImage(folder, prefix, extension, std::string(bytes.begin(), bytes.end()), named, error);
    const std::string fileName = folder + prefix + named.ToFileStamp() + "." + extension;
    if (stored == TStoreResult::Failed) {
        failOnce("Unable to save " + fileName + ": " + SysErrorMessage(error));
        return;
    }
    // A file that was there already holds this very picture, and stays whatever the row does.
    const bool made = stored == TStoreResult::Stored;
    s.SaveFailureReport = true;
    bool added = false;
    try {
        added = InDatabase([&](TEventDatabase& db) { return db.AddImageOrRaise(2, named, s.Sequence); });
    } catch (const Exception& refusal) {
        if (made)
            ::unlink(fileName.c_str());
        Refused(refusal.Message());
    }
    if (!added) {
        if (made)
            ::unlink(fileName.c_str());
        CleanFiles();
        return;
    }
    RecordedAgain();
    CleanFiles();
}

void TRecorderJob::Refused(const std::string& why)
{
    if (storing_.RefusedFrames++ == 0)
        throw Exception("The event database refuses the recorded frames: " + why);
}

void TRecorderJob::RecordedAgain()
{
    if (storing_.RefusedFrames == 0)
        return;
    const std::string count = std::to_string(storing_.RefusedFrames);
    storing_.RefusedFrames = 0;
    Reporter()("TRecorder::RecordImage",
               "The event database records frames again; " + count + " frames were not recorded");
}

void TRecorderJob::Clean()
{
    TRecorderStoring& s = storing_;
    const TRecorderSettings& c = settings_;
    const int frequency = c.CleanFrequency;
    if (frequency >= Never || frequency < 0 || s.ClosedOut)
        return;
    const TDateTime now = Now();
    const TDateTime today = std::floor(now.Val);
    if (s.FirstClean) {
        s.FirstClean = false;
        int year = 0, month = 0;
        DecodeDate(today, year, month, s.CleanDay);
        if (frequency == 0) {
            s.NextClean = today.Val + c.CleanTime.Val;
            if (now.Val > s.NextClean.Val)
                s.NextClean += 1;
        } else if (frequency == 1) {
            s.NextClean = today.Val + (7 - DayOfWeek(today)) + c.CleanTime.Val;
        } else {
            s.NextClean = SameDayNextMonth(today, s.CleanDay).Val + c.CleanTime.Val;
        }
        return;
    }
    if (now.Val < s.NextClean.Val)
        return;
    // One period per call: a missed period is caught up on the next recorded frames.
    if (frequency == 0)
        s.NextClean += 1;
    else if (frequency == 1)
        s.NextClean += 7;
    else
        s.NextClean = SameDayNextMonth(std::floor(s.NextClean.Val), s.CleanDay).Val + c.CleanTime.Val;
    const TDateTime cutoff = c.MaximumImageAge > 0 ? TDateTime(today.Val - c.MaximumImageAge) : TDateTime(0);
    const int keep = c.MaximumImages > 0 ? c.MaximumImages : -1;
    if (cutoff.Val == 0 && keep < 0)
        return;
    for (const char* extension : {"jpg", "bmp"})
        DeleteRecorderFiles(c.Folder, c.Prefix, extension, cutoff, keep, [&] {
            if (c.Database.empty())
                throw Exception("The recording order is unknown: no event database");
            return InDatabase([&](TEventDatabase& db) { return db.RecordedFileNames(2, c.Folder, c.Prefix, extension); });
        });
}

// ---------------------------------------------------------------------------------------------
// Settings

double TRecorder::TConfiguration::BoundedInterval(double seconds)
{
    return std::clamp(seconds, MinFrameInterval, MaxFrameInterval);
}

int TRecorder::TConfiguration::BoundedFrequency(int frequency)
{
    return frequency < 0 ? 1 : std::min(frequency, Never);
}

TDateTime TRecorder::TConfiguration::TimeOfDay(TDateTime value)
{
    return value.Val - std::floor(value.Val);
}

TRecorder::TConfiguration::TConfiguration(TRecorder* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
{
    Initialise();
}

TRecorder::TConfiguration::~TConfiguration()
{
}

void TRecorder::TConfiguration::Initialise()
{
    LowDiskSpace = false;
    RecordImages = false;
    NewSequence = false;
    MaximumImageAge = 30;
    MaximumImages = 1000;
    CleanFrequency = Never;
    SequenceRowId = -1;
    FrameInterval = 15.0;
    RecorderFolder.clear();
    FileNamePrefix.clear();
    CleanTime = 0;
}

std::string TRecorder::TConfiguration::EffectiveFolder() const
{
    return StoreFolder(RecorderFolder, Utility ? Utility->DataFolder : std::string(), "Recorder");
}

void TRecorder::TConfiguration::ShowRecordingState()
{
    if (Utility && Utility->Engine)
        Utility->Engine->ShowRecorderState(RecordImages);
}

bool TRecorder::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TRecorder::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        const IniFile::Snapshot s = file->Read();
        if (!TrimText(s.ReadString(Section, "Record Images", "")).empty())
            NewSequence = s.ReadBool(Section, "Record Images", false);
        RecordImages = s.ReadBool(Section, "Record Images", false);
        RecorderFolder = StoreFolder(s.ReadString(Section, "Recorder Folder", RecorderFolder), Utility->DataFolder,
                                     "Recorder");
        FileNamePrefix = StoredFilePrefix(s.ReadString(Section, "File Name Prefix", FileNamePrefix));
        MaximumImageAge = std::max(0, s.ReadInteger(Section, "Maximum Image Age", MaximumImageAge));
        MaximumImages = std::clamp(s.ReadInteger(Section, "Maximum Images", MaximumImages), 0, MaxImagesLimit);
        double interval = FrameInterval;
        ParseConfigurationReal(s.ReadString(Section, "Frame Interval", ""), interval);
        FrameInterval = BoundedInterval(interval);
        TDateTime clean = CleanTime;
        if (TryParseDateTime(TrimText(s.ReadString(Section, "Clean Time", "")), CleanTimeForm, clean))
            CleanTime = TimeOfDay(clean);
        CleanFrequency = BoundedFrequency(s.ReadInteger(Section, "Clean Frequency", CleanFrequency));
        ShowRecordingState();
    });
}

bool TRecorder::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TRecorder::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        const std::string folder =
            RecorderFolder.empty() || RecorderFolder.back() == '/' ? RecorderFolder : RecorderFolder + "/";
        file->Edit([&](IniFile::Snapshot& s) {
            s.WriteBool(Section, "Record Images", RecordImages);
            s.WriteString(Section, "Recorder Folder", folder);
            s.WriteString(Section, "File Name Prefix", FileNamePrefix);
            s.WriteInteger(Section, "Maximum Image Age", MaximumImageAge);
            s.WriteInteger(Section, "Maximum Images", MaximumImages);
            s.WriteString(Section, "Frame Interval", FloatToStrFixed(FrameInterval, -1));
            s.WriteString(Section, "Clean Time", FormatDateTime(CleanTimeForm, CleanTime));
            s.WriteInteger(Section, "Clean Frequency", CleanFrequency);
        });
    });
}

// ---------------------------------------------------------------------------------------------
// The module

TRecorder::TRecorder(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
    , storing_(std::make_shared<TRecorderStoring>())
    , self_(std::make_shared<TRecorder*>(this))
{
    storing_->LockName = TUtility::MutexName("Record");
}

TRecorder::~TRecorder() = default;

bool TRecorder::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F9 switches "Record Images"; the engine then writes the section.
    if (key != vk::F1 + 8)
        return false;
    Configuration->NewSequence = !Configuration->RecordImages;
    Configuration->RecordImages = !Configuration->RecordImages;
    if (TEngineLink* engine = Utility ? Utility->Engine : nullptr) {
        engine->WriteModuleToPanel(TModulePanel::Recorder);
        Configuration->ShowRecordingState();
        engine->SetStatusMessage(true, std::string("Record ") + (Configuration->RecordImages ? "ON" : "OFF"), 5);
    }
    return true;
}

void TRecorder::RecordImage(const TImage& frame, TDateTime when)
{
    GuardedBy(Utility, "TRecorder::RecordImage", [&] {
        if (when.Val == 0)
            throw Exception("Image Timestamp is zero");
        TConfiguration& c = *Configuration;
        // A full disk would also break the event database: nothing is stored while the disk is
        // short, and that is said once each time it becomes short.
        if (c.LowDiskSpace) {
            if (lowSpaceReport_) {
                lowSpaceReport_ = false;
                throw Exception("Not enough Disk Space");
            }
            return;
        }
        lowSpaceReport_ = true;
        // Frames between two stored ones cost only this comparison. A clock set back makes the
        // next frame due rather than holding recording off until the clock catches up.
        if (lastFrame_.Val != 0 && when.Val >= lastFrame_.Val &&
            Utility->SecondsBetween(lastFrame_, when) < c.FrameInterval)
            return;
        lastFrame_ = when;
        const TScheduler* scheduler = Utility->Engine ? Utility->Engine->Scheduler() : nullptr;
        if (!scheduler)
            return;
        const TScheduler::TConfiguration& schedule = *scheduler->Configuration;
        const bool record = schedule.Recording(c.RecordImages);
        if (!record)
            return;
        // The first frame asks for a sequence too, and so does the first after the settings were
        // read afresh; the frames handed over behind it go to the one it starts.
        // A frame dropped for the bound leaves the new sequence it asked for to the next one.
        if (storing_->FramesWaiting >= MaxWaitingFrames) {
            ++storing_->FramesDropped;
            return;
        }
        const bool newSequence = c.NewSequence || (c.SequenceRowId < 0 && startsHanded_ == 0);
        if (!Hand([newSequence, frame, when](TRecorderJob& job) { job.StoreFrame(newSequence, frame, when); }, true))
            return;
        c.NewSequence = false;
        if (newSequence)
            ++startsHanded_;
    });
}

bool TRecorder::CleanFiles()
{
    return Hand([](TRecorderJob& job) { job.CleanFiles(); });
}

bool TRecorder::Hand(std::function<void(TRecorderJob& job)> work, bool frame)
{
    TEngineLink* engine = Utility ? Utility->Engine : nullptr;
    if (!engine)
        return false;
    const TConfiguration& c = *Configuration;
    TRecorderSettings settings;
    const TEventDatabase* database = engine->EventDatabase();
    settings.Database = database ? database->DatabasePath : std::string();
    settings.Folder = c.EffectiveFolder();
    settings.Prefix = EffectiveFilePrefix(c.FileNamePrefix);
    const TCamera* camera = engine->Camera();
    settings.Jpeg = camera && camera->Configuration->CompressImages;
    settings.CleanFrequency = c.CleanFrequency;
    settings.CleanTime = c.CleanTime;
    settings.MaximumImageAge = c.MaximumImageAge;
    settings.MaximumImages = c.MaximumImages;
    std::shared_ptr<TWaitingFrame> waiting = frame ? std::make_shared<TWaitingFrame>(storing_) : nullptr;
    engine->HandToStore([storing = storing_, recorder = std::weak_ptr<TRecorder*>(self_), settings,
                         work = std::move(work), waiting](TStoreWorker& store) {
        TRecorderJob job(store, *storing, settings, recorder);
        work(job);
        if (waiting && waiting->Done())
            job.SayDropped();
    });
    return true;
}

void TRecorder::SequenceStarted(bool asked, bool started, int sequence)
{
    if (asked && startsHanded_ > 0)
        --startsHanded_;
    if (started)
        Configuration->SequenceRowId = sequence;
}
