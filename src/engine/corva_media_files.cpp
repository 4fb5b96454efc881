// Image files, archives and movies: an alert's frames saved as JPEG or BMP files, ZIP archives,
// an MMS picture and AVI movies.
#include "engine/corva.h"
#include "engine/alert_store.h"
#include "engine/pending_alert.h"

#include "notify/ics_ftp_thread.h"
#include "platform/application_state.h"
#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/file_prefix.h"
#include "platform/folders.h"
#include "platform/named_lock.h"
#include "runtime/shared/log.h"
#include "runtime/shared/mutex.h"
#include "runtime/threads/action_thread.h"
#include "runtime/threads/qv_thread.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "store/event_log.h"
#include "store/alert.h"
#include "store/archive_index.h"
#include "store/images.h"
#include "store/recorder.h"
#include "store/sequence.h"
#include "toolkit/dialog_service.h"
#include "toolkit/message_pump.h"
#include "video/avi_writer.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/image_files.h"
#include "video/picture_file.h"
#include "video/image_ops.h"
#include "video/video_pin.h"

#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The picture shown where an image is missing, in the program's folder.
constexpr const char* PlaceholderImage = "WWW/images/noimage.jpg";

// The largest side of an MMS picture: far above any handset's screen.
constexpr int MaxMMSImageSide = 4096;

// A copy of the frame buffer taken when an operation begins. Pixels are shared, so it costs
// pointers, and frames that arrive while the operation pumps messages never mix in.
struct TFrameSnapshot
{
    explicit TFrameSnapshot(const TCorvaImageList& list)
        : Names(list.Names().begin(), list.Names().end()), Bitmaps(list.Bitmaps().begin(), list.Bitmaps().end())
    {
    }
    int Count() const { return static_cast<int>(Bitmaps.size()); }

    std::vector<std::string> Names;
    std::vector<TImage> Bitmaps;
};

std::string WithSeparator(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string TrimBlanks(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string WithoutBlanks(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

bool Exists(const std::string& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Deletes a file of that name; a link goes as a link. False when it stays.
void RemoveExisting(const std::string& path)
{
    std::error_code error;
    fs::remove(path, error);
}

bool IsJpegExtension(const std::string& extension)
{
    return Lower(TrimBlanks(extension)) == "jpg";
}

// Writes the image as JPEG (extension "jpg", any case and blanks around) or else as BMP.
void WriteImageFile(const std::string& path, const TImage& image, const std::string& extension)
{
    if (IsJpegExtension(extension))
        WriteJpegFile(path, image);
    else
        WriteBmpFile(path, image);
}

// The file's bytes of an image: JPEG (extension "jpg") or BMP.
std::string EncodeImageFile(const TImage& image, const std::string& extension)
{
    const std::vector<std::uint8_t> bytes = IsJpegExtension(extension) ? EncodeJpeg(image) : EncodeBmp(image);
    return std::string(bytes.begin(), bytes.end());
}

// The same as a new file of an alert: whole under its name or not there, never over another.
TStoreResult StoreImageFile(const std::string& path, const TImage& image, const std::string& extension, int& error)
{
    return StoreNewFile(path, EncodeImageFile(image, extension), error);
}

// ---- The archive's journal ----
// The names an archive run is about to create, written to the data folder before the first of
// them and removed once the alert is committed (or its files are taken back). A kill in between
// leaves it behind, and the next start removes the files it lists that no image row names: after
// a kill there is a whole alert, or none and no file of it. Only names that did not exist when the
// run began are listed, so a file of another record is never taken.
//   line 1 folder, line 2 prefix, line 3 extension, then one file name a line.

constexpr const char* JournalPrefix = "QuorvaneArchive.";
constexpr std::size_t MaxJournalBytes = std::size_t{4} << 20;

class TArchiveJournal
{
public:
    TArchiveJournal(const std::string& dataFolder, const std::string& folder, const std::string& prefix,
                    const std::string& extension, const std::vector<std::string>& names)
        : path_(dataFolder + JournalPrefix + std::to_string(getpid())), folder_(folder),
          text_(folder + "\n" + prefix + "\n" + extension + "\n"), listed_(names.begin(), names.end())
    {
        for (const std::string& name : names)
            text_ += name + "\n";
        Write();
    }
    // A file about to be made under a name the run did not expect (the one it expected was taken):
    // listed before it is made.
    void Claim(const std::string& path)
    {
        const std::string name = path.substr(folder_.size());
        if (!listed_.insert(name).second)
            return;
        text_ += name + "\n";
        Write();
    }
    // Unless the alert was committed, the files the run made go again: not one without its row.
    ~TArchiveJournal()
    {
        std::error_code error;
        if (!committed_)
            for (const std::string& path : created_)
                fs::remove(path, error);
        fs::remove(path_, error);
    }
    TArchiveJournal(const TArchiveJournal&) = delete;
    TArchiveJournal& operator=(const TArchiveJournal&) = delete;

    void Created(const std::string& path) { created_.push_back(path); }
    void Committed() { committed_ = true; }

private:
    void Write()
    {
        if (WriteFileAtomic(path_, text_) != TWriteResult::Written)
            throw Exception("Unable to write the archive journal " + path_);
    }

    std::string path_;
    std::string folder_;
    std::string text_;
    std::set<std::string> listed_;
    std::vector<std::string> created_;
    bool committed_ = false;
};


// The frame duration in units of 100 ns: seconds * 10^7 / steps, rounded half up.
std::int64_t FramePeriod(double seconds, int steps, int speed = 1)
{
    return static_cast<std::int64_t>(std::floor(seconds * 1e7 / steps / speed + 0.5));
}

// The writer and the pin that feeds it for one movie.
//   Start(width, height, period), Send(frame) for each, Finish(): the path, or raises the
//   writer's failure.
class TMovieFeed
{
public:
    // hold: the frames are encoded as they come and the file is made only by Finish.
    explicit TMovieFeed(const std::string& path, bool hold = false)
    {
        writer_.FileName = path;
        writer_.HoldFrames = hold;
        writer_.InputPin.Connect(feeder_);
    }
    void Start(const TImage& first, std::int64_t period)
    {
        TStreamOperation start;
        start.Kind = TStreamOperationKind::Start;
        start.Width = first.Width();
        start.Height = first.Height();
        start.Period = period;
        feeder_.SendOperation(start);
        Check();
    }
    void Send(const TImage& frame)
    {
        feeder_.Send(TVideoFrame(frame));
        Check();
    }
    std::string Finish()
    {
        TStreamOperation stop;
        stop.Kind = TStreamOperationKind::Stop;
        feeder_.SendOperation(stop);
        Check();
        return writer_.FileName;
    }

private:
    void Check()
    {
        const std::string failure = writer_.LastError();  // "" while the movie is sound
        if (!failure.empty())
            throw Exception(failure);
    }

    TVideoOutputPin feeder_;
    TVLDSVideoLogger writer_;  // declared after the feeder: it disconnects first
};

// The movie of frames into folder (ending in "/"), its frames given one by one in their order
// (Add) and its file made by Finish. A movie of that name there already is kept as it is.
class TBufferMovie
{
public:
    //   hold  the frames are encoded as they come and kept until Finish makes the file
    TBufferMovie(TUtility& hub, const std::string& folder, const std::string& prefix, const TFrameSnapshot& frames,
                 bool hold)
    {
        const std::string& first = frames.Names.front();
        const std::string& last = frames.Names.back();
        // The last stamp's time part, "_hh-nn-ss-zzz".
        const std::string lastTime = last.size() >= 13 ? last.substr(last.size() - 13) : last;
        path_ = folder + prefix + first + lastTime + ".avi";
        if (Exists(path_))
            return;

        double seconds = 0.0;
        TCorvaDateTime previous;
        previous.FromFileStamp(first);
        for (int i = 1; i < frames.Count(); ++i) {
            TCorvaDateTime current;
            current.FromFileStamp(frames.Names[i]);
            seconds += hub.SecondsBetween(previous, current);
            previous = current;
        }
        period_ = FramePeriod(seconds, frames.Count() - 1);
        feed_ = std::make_unique<TMovieFeed>(path_, hold);
        hold_ = hold;
    }

    // The next frame. Raises the writer's failure.
    void Add(const TImage& frame)
    {
        if (!feed_)
            return;
        if (!started_)
            feed_->Start(frame, period_);
        started_ = true;
        feed_->Send(frame);
    }

    // The movie's path, the existing file when there is one. Raises the writer's failure.
    std::string Finish()
    {
        // Held frames wait for a file that may have been made meanwhile.
        if (!feed_ || (hold_ && Exists(path_)))
            return path_;
        return feed_->Finish();
    }

private:
    std::string path_;
    std::int64_t period_ = 0;
    std::unique_ptr<TMovieFeed> feed_;  // none for a movie there already
    bool hold_ = false;
    bool started_ = false;
};

// The movie of the frames into folder (ending in "/"): its path, the existing file when there is
// one. Raises the writer's failure.
std::string BufferMovie(TUtility& hub, const std::string& folder, const std::string& prefix,
                        const TFrameSnapshot& frames)
{
    TBufferMovie movie(hub, folder, prefix, frames, false);
    for (const TImage& frame : frames.Bitmaps) {
        movie.Add(frame);
        ProcessMessages();
    }
    return movie.Finish();
}

// The folder the archive writes to, ending in "/".
std::string ArchiveFolder(const TUtility& hub, const TImages::TConfiguration& settings)
{
    return settings.ImageFolder.empty() ? hub.DataFolder + "Images/" : WithSeparator(settings.ImageFolder);
}

// Local midnight days days before today (the program's clock), the archive's age limit.
struct timespec DaysBeforeToday(int days)
{
    int year = 0;
    int month = 0;
    int day = 0;
    DecodeDate(Date(), year, month, day);
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day - days;
    local.tm_isdst = -1;
    struct timespec cutOff {};
    cutOff.tv_sec = mktime(&local);
    return cutOff;
}

} // namespace

// Empties a thread's temporary folder, or creates it with its parents.
void PrepareThreadFolder(TUtility& hub, const std::string& folder, const std::string& deleteFailure,
                         const std::string& createFailure)
{
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(folder, error))) {
        if (!hub.DeleteFolder(folder, false))
            throw Exception(deleteFailure);
        return;
    }
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder, error))
        throw Exception(createFailure);
}

std::string TCorvaForm::TCorva::ThreadFolderName(const TQVThread& thread) const
{
    char text[9];
    std::snprintf(text, sizeof text, "%02X%06X", static_cast<unsigned>(Utility->InstanceId) & 0xFFu,
                  static_cast<unsigned>(thread.ThreadId() & 0xFFFFFFu));
    return text;
}

// ---------------------------------------------------------------------------------------------
// One image
// ---------------------------------------------------------------------------------------------

std::string TCorvaForm::TCorva::SaveImage(const std::string& folder, const std::string& prefix, int index,
                                          const std::string& extension)
{
    std::string result;
    if (TempDriveLow)
        return result;
    GuardedReport("TCorvaForm::TCorva::SaveImage", [&] {
        // Asked on the window's thread (the web server's live image): a folder lock another
        // process holds is not waited for, and the picture is not written this time.
        NamedLockWaits tryOnly(false);
        if (!ImageMutex->Acquire(TMutex::LockWait())) {
            if (ImageMutex->LastError == ETIME)
                return;
            throw Exception("Unable to Acquire Image Folder Mutex - " +
                            SysErrorMessage(static_cast<int>(ImageMutex->LastError)));
        }
        TMutexRelease release(*ImageMutex);
        const TImage* image = ImageBuffer ? ImageBuffer->GetGraphic(index) : nullptr;
        if (!image)
            return;
        const std::string path = WithSeparator(folder) + prefix + ImageBuffer->Names()[index] + "." + extension;
        RemoveExisting(path);
        int error = 0;
        if (StoreImageFile(path, *image, extension, error) == TStoreResult::Stored)
            result = path;
    });
    return result;
}

// ---------------------------------------------------------------------------------------------
// The MMS picture and the e-mail and upload file sets
// ---------------------------------------------------------------------------------------------

namespace {

// Takes a folder's lock off the window's thread: waits in slices for as long as another process
// holds it (note names the holder once), and gives up when stopped says so or the program ends.
bool AcquireInSlices(TMutex& lock, const std::function<bool()>& stopped)
{
    for (;;) {
        if (lock.Acquire(TMutex::Slice()))
            return true;
        if (lock.LastError != ETIME || ApplicationTerminated() || stopped())
            return false;
    }
}

// Where a notice's files are written and how its thread is told apart: the thread's hub, the note
// of a lock found held, and whether the thread was stopped meanwhile.
struct TNoticeWriter
{
    TUtility& Hub;
    std::function<void(const std::string& note)> Note;
    std::function<bool()> Stopped;

    // The lock of name for this writer: failures are only recorded, a holder goes to Note.
    std::unique_ptr<TMutex> Lock(const std::string& name) const
    {
        auto lock = std::make_unique<TMutex>(nullptr, name);
        lock->HeldNote = Note;
        return lock;
    }
};

// The writer of a notice's own thread: a lock held elsewhere is said in the window's log.
TNoticeWriter ThreadWriter(TActionThread& thread)
{
    return {*thread.Utility, [&thread](const std::string& note) { thread.SendAppMessage(WM_LOGNOTE, note); },
            [&thread] { return thread.Terminated(); }};
}

// An MMS picture as the window hands it over: the frame, its size and where it goes.
struct TMMSImageRequest
{
    TImage Frame;
    int Width = 0;
    int Height = 0;
    std::string Path;
    std::string Folder;
    std::string LockName;
};

void WriteMMSImage(const TNoticeWriter& writer, const TMMSImageRequest& r, std::vector<std::string>& files)
{
    PrepareThreadFolder(writer.Hub, r.Folder, "Unable to delete files from temporary MMS upload folder",
                        "Unable to create temporary MMS upload folder");
    const std::unique_ptr<TMutex> lock = writer.Lock(r.LockName);
    if (!AcquireInSlices(*lock, writer.Stopped))
        throw Exception("Unable to Acquire MMS Image Folder Mutex - " +
                        SysErrorMessage(static_cast<int>(lock->LastError)));
    TMutexRelease release(*lock);
    WriteJpegFile(r.Path, ScaleBilinear(r.Frame, r.Width, r.Height));
    if (!Exists(r.Path))
        throw Exception("Unable to save MMS Image File");
    files.push_back(r.Path);
}

// An e-mail's or an upload's file set as the window hands it over: the frames as they were when
// the notice was made, and the settings of that moment.
struct TFileSetRequest
{
    explicit TFileSetRequest(const TCorvaImageList& buffer) : Frames(buffer) {}

    TFrameSnapshot Frames;
    TFileSetChoice Choice;
    bool Email = false;
    std::string Prefix;  // made safe
    std::string Folder;  // the thread's own, ending in "/"
    bool Jpeg = true;
    int Before = 0;
    bool DriveLow = false;  // nothing is written on a nearly full drive
    std::string LockName;  // the image folder's lock
    std::string Kind;  // "Email" or "FTP"
};

// Frame index as folder + prefix + its name + "." + extension, under the image folder's lock;
// "" when nothing was written.
std::string WriteFrame(const TNoticeWriter& writer, const TFileSetRequest& r, TMutex& lock, int index,
                       const std::string& extension)
{
    if (r.DriveLow)
        return "";
    if (!AcquireInSlices(lock, writer.Stopped))
        throw Exception("Unable to Acquire Image Folder Mutex - " + SysErrorMessage(static_cast<int>(lock.LastError)));
    TMutexRelease release(lock);
    const std::string path = r.Folder + r.Prefix + r.Frames.Names[static_cast<std::size_t>(index)] + "." + extension;
    RemoveExisting(path);
    int error = 0;
    return StoreImageFile(path, r.Frames.Bitmaps[static_cast<std::size_t>(index)], extension, error) ==
                   TStoreResult::Stored
               ? path
               : "";
}

// Writes the file set into the thread's fresh folder and lists it in files; missing names what
// could not be written.
void WriteFileSet(const TNoticeWriter& writer, const TFileSetRequest& r, std::vector<std::string>& files,
                  std::vector<std::string>& missing)
{
    files.clear();
    missing.clear();
    PrepareThreadFolder(writer.Hub, r.Folder, "Unable to delete files from temporary " + r.Kind + " attachment folder",
                        "Unable to create temporary " + r.Kind + " attachment folder");
    const std::string extension = r.Jpeg ? "jpg" : "bmp";
    const int count = r.Frames.Count();
    const std::unique_ptr<TMutex> lock = writer.Lock(r.LockName);

    // The file to send for frame index: the JPEG itself, or the BMP alone in a ZIP.
    const auto fileToSend = [&](int index) -> std::string {
        const std::string image = WriteFrame(writer, r, *lock, index, extension);
        if (image.empty() || r.Jpeg)
            return image;
        const std::string archive = r.Folder + r.Prefix + r.Frames.Names[static_cast<std::size_t>(index)] + ".zip";
        std::vector<std::string> packed{image};
        TNewFile zip(archive);
        return writer.Hub.ZipUnZip(zip.TempPath(), packed, true, false, false, false, false, true) &&
                       zip.Store() == TStoreResult::Stored
                   ? archive
                   : "";
    };
    const auto missed = [&](int index) {
        missing.push_back(r.Prefix + r.Frames.Names[static_cast<std::size_t>(index)] + "." + (r.Jpeg ? "jpg" : "zip"));
    };
    if (r.Choice.SingleImage) {
        const int index = std::max(std::min(count, r.Before) - 1, 0);
        const std::string file = fileToSend(index);
        if (!file.empty())
            files.push_back(file);
        else
            missed(index);
    } else if (r.Choice.AllImages) {
        // An upload lists the images after the trigger newest first ahead of those before it,
        // oldest first; an e-mail keeps the buffer's order.
        for (int i = 0; i < count; ++i) {
            const std::string file = fileToSend(i);
            if (file.empty()) {
                missed(i);
                continue;
            }
            if (r.Email || i < r.Before)
                files.push_back(file);
            else
                files.insert(files.begin(), file);
        }
    }
    if (r.Choice.Movie) {
        std::string movie;
        if (count >= 2) {
            try {
                movie = BufferMovie(writer.Hub, r.Folder, r.Prefix, r.Frames);
            } catch (const std::exception&) {
                // Named below as the movie that is missing.
            }
        }
        if (!movie.empty())
            files.push_back(movie);
        else if (count >= 2)
            missing.push_back("the movie");
    }
}

// The writer of the calling thread itself (a page's test, the suites): a lock held elsewhere is
// said in the engine's log.
TNoticeWriter HereWriter(TCorvaForm::TCorva& e)
{
    return {*e.Utility, [&e](const std::string& note) {
                if (e.Log)
                    e.Log->WriteRecord(note);
            },
            [] { return false; }};
}

// The MMS picture's request, taken from the window's state; its path also goes to mms->ImageFile.
std::shared_ptr<TMMSImageRequest> TakeMMSImage(TCorvaForm::TCorva& e, TQVThread* thread, TMMSPicture* mms)
{
    const TCorvaImageList* buffer = e.ImageBuffer.get();
    if (!thread)
        throw Exception("FTP Thread Pointer is NULL");
    if (!mms)
        throw Exception("MMS Configuration Pointer is NULL");
    if (!buffer || buffer->Count() == 0)
        throw Exception("No Images have been stored yet");
    // The size comes from a configuration the remote-control page can replace.
    if (mms->ImageWidth <= 0 || mms->ImageHeight <= 0 || mms->ImageWidth > MaxMMSImageSide ||
        mms->ImageHeight > MaxMMSImageSide)
        throw Exception("Invalid MMS Image Size [" + std::to_string(mms->ImageWidth) + " x " +
                        std::to_string(mms->ImageHeight) + "]");

    auto r = std::make_shared<TMMSImageRequest>();
    const std::string prefix = SafeFilePrefix(WithoutBlanks(mms->Prefix));
    r->Folder = e.TempFolder + "MMS/" + e.ThreadFolderName(*thread) + "/";
    const int count = buffer->Count();
    const int before = e.Camera ? e.Camera->Configuration->ImagesBefore : 0;
    const int index = std::clamp(mms->ImageIndex + before, 0, count - 1);
    r->Path = r->Folder + prefix + buffer->Names()[static_cast<std::size_t>(index)] + ".jpg";
    r->Frame = *buffer->GetGraphic(index);
    r->Width = mms->ImageWidth;
    r->Height = mms->ImageHeight;
    r->LockName = e.MMSImageMutex->Name;
    mms->ImageFile = r->Path;
    return r;
}

// An e-mail's or an upload's file set, taken from the window's state; null without frames.
std::shared_ptr<TFileSetRequest> TakeFileSet(TCorvaForm::TCorva& e, TQVThread* thread, const TFileSetChoice& choice)
{
    if (thread->Kind != tkEmail && thread->Kind != tkFTP)
        throw Exception("Invalid thread type");
    if (!e.ImageBuffer || e.ImageBuffer->Count() == 0)
        return nullptr;
    auto r = std::make_shared<TFileSetRequest>(*e.ImageBuffer);
    r->Choice = choice;
    r->Email = thread->Kind == tkEmail;
    r->Kind = r->Email ? "Email" : "FTP";
    // E-mail attachments may carry blanks in their names; file servers get none.
    r->Prefix = SafeFilePrefix(r->Email ? TrimBlanks(choice.Prefix) : WithoutBlanks(choice.Prefix));
    r->Folder = e.TempFolder + r->Kind + "/" + e.ThreadFolderName(*thread) + "/";
    r->Jpeg = e.Camera && e.Camera->Configuration->CompressImages;
    r->Before = e.Camera ? e.Camera->Configuration->ImagesBefore : 0;
    r->DriveLow = e.TempDriveLow;
    r->LockName = e.ImageMutex->Name;
    return r;
}

} // namespace

bool TCorvaForm::TCorva::ResizeMMSImage(TQVThread* thread, std::vector<std::string>* files, TMMSPicture* mms)
{
    bool result = false;
    GuardedReport("TCorvaForm::TCorva::ResizeMMSImage", [&] {
        if (!files)
            throw Exception("NULL file list");
        files->clear();
        const std::shared_ptr<TMMSImageRequest> request = TakeMMSImage(*this, thread, mms);
        WriteMMSImage(HereWriter(*this), *request, *files);
        result = !files->empty();
    });
    return result;
}

void TCorvaForm::TCorva::HandMMSImageOver(TICSFTPThread* thread, TMMSPicture* mms)
{
    const std::shared_ptr<TMMSImageRequest> request = TakeMMSImage(*this, thread, mms);
    std::vector<std::string>* files = &thread->UploadFiles;
    files->clear();
    thread->Prepare = [request, files](TActionThread& self) {
        WriteMMSImage(ThreadWriter(self), *request, *files);
    };
}

bool TCorvaForm::TCorva::CompressImages(TQVThread* thread, std::vector<std::string>* files,
                                        const TFileSetChoice& choice)
{
    if (!thread)
        return false;
    bool result = false;
    GuardedReport("TCorvaForm::TCorva::CompressImages", [&] {
        if (thread->Kind != tkEmail && thread->Kind != tkFTP)
            throw Exception("Invalid thread type");
        if (!files)
            throw Exception("NULL file list");
        files->clear();
        const std::shared_ptr<TFileSetRequest> request = TakeFileSet(*this, thread, choice);
        if (!request)
            return;
        // What could not be written is named for the thread, which reports the job as failed.
        std::vector<std::string> missing;
        WriteFileSet(HereWriter(*this), *request, *files, missing);
        if (auto* action = dynamic_cast<TActionThread*>(thread))
            action->MissingFiles = missing;
        result = !files->empty();
    });
    return result;
}

bool TCorvaForm::TCorva::HandFileSetOver(TActionThread* thread, std::vector<std::string>* files,
                                         const TFileSetChoice& choice, const std::string& failure)
{
    files->clear();
    const std::shared_ptr<TFileSetRequest> request = TakeFileSet(*this, thread, choice);
    if (!request)
        return false;
    thread->Prepare = [request, files, failure](TActionThread& self) {
        WriteFileSet(ThreadWriter(self), *request, *files, self.MissingFiles);
        if (files->empty())
            throw Exception(failure);
    };
    return true;
}

// ---------------------------------------------------------------------------------------------
// Movies
// ---------------------------------------------------------------------------------------------

std::string TCorvaForm::TCorva::MovieFolder(const std::string& folder) const
{
    std::string target = folder;
    if (target.empty() && Images)
        target = Images->Configuration->ImageFolder;
    return target.empty() ? target : WithSeparator(target);
}

std::string TCorvaForm::TCorva::CreateAVIMovie(const std::string& folder, const std::string& prefix,
                                               const TCorvaImageList* images)
{
    std::string result;
    GuardedReport("TCorvaForm::TCorva::CreateAVIMovie", [&] {
        const TCorvaImageList* list = images ? images : ImageBuffer.get();
        if (!list || list->Count() < 2)
            return;
        const std::string target = MovieFolder(folder);
        if (target.empty())
            return;
        result = BufferMovie(*Utility, target, prefix, TFrameSnapshot(*list));
    });
    return result;
}

std::string TCorvaForm::TCorva::CreateAVIMovie(const std::string& folder, TSequence* sequence, int speed)
{
    std::string result;
    GuardedReport("TCorvaForm::TCorva::CreateAVIMovie", [&] {
        if (!sequence || sequence->Count < 2)
            return;
        if (sequence->Count > MaxMovieFrames) {
            Dialogs().MessageBox("For practical file size reasons, sequences with greater than " +
                                     std::to_string(MaxMovieFrames) + " frames cannot be converted to a movie.",
                                 "Warning", TMsgIcon::Warning, TMsgButtons::Ok);
            return;
        }
        const std::string target = MovieFolder(folder);
        if (target.empty())
            return;
        speed = std::max(speed, 1);

        const TCorvaDateTime start = sequence->GetStartTime(true);
        const std::string path = target + SafeFilePrefix(sequence->FilePrefix) + start.ToFileStamp() + ".avi";
        if (Exists(path)) {
            result = path;
            return;
        }

        double seconds = 0.0;
        TCorvaDateTime previous = start;
        for (int i = 1; i < sequence->Count; ++i) {
            const TCorvaDateTime next = sequence->GetNextImageTime(true);
            seconds += Utility->SecondsBetween(previous, next);
            previous = next;
        }
        const std::int64_t period = FramePeriod(seconds, sequence->Count - 1, speed);

        sequence->GetStartTime(true);
        // A missing image shows the placeholder the program ships for its web pages.
        const std::string placeholder = ProgramFolder() + PlaceholderImage;
        TMovieFeed movie(path);
        for (int i = 0; i < sequence->Count; ++i) {
            const std::string file = sequence->GetImageFileName();
            // An image that is missing or does not decode (cut short, damaged) gets the
            // placeholder's frame: one bad file does not cost the movie.
            TImage image;
            if (!file.empty() && Exists(file)) {
                try {
                    image = ReadPictureFile(file);
                } catch (const std::exception&) {
                }
            }
            if (image.Empty())
                image = ReadPictureFile(placeholder);
            if (i == 0)
                movie.Start(image, period);
            movie.Send(image);
            sequence->GetNextImageTime(true);
            ProcessMessages();
        }
        result = movie.Finish();
    });
    return result;
}

// ---------------------------------------------------------------------------------------------
// The archive
// ---------------------------------------------------------------------------------------------

namespace {

// What an alert's archive takes of the window's state when it is handed over: the frames as they
// are then (frames that arrive meanwhile never mix in), the settings and the alert's description.
struct TArchiveRequest
{
    explicit TArchiveRequest(const TCorvaImageList& buffer) : Frames(buffer) {}

    TFrameSnapshot Frames;
    std::string Database;  // the event database's file
    std::string Folder;  // ends in "/"
    std::string Prefix;
    std::string Extension;
    TAlert Alert;
    int Before = 0;  // the images before the trigger
    bool Aged = false;  // files last written before CutOff go
    struct timespec CutOff {};
    int MaximumImages = 0;
    bool Movie = false;
};

// The order the database recorded the archive's images in, read on the store's connection: the
// worker waits for the database's lock as long as another copy holds it.
TArchiveIndex::TRecordingOrder StoreRecordingOrder(TAlertStore& store, const std::string& database,
                                                   const std::string& folder, const std::string& prefix)
{
    return [&store, database, folder, prefix](const std::string& kind) {
        std::string why;
        if (!store.OpenDatabase(database, why))
            throw Exception("Unable to open the event database: " + why);
        TDatabaseBracket bracket(store.Database());
        return store.Database().RecordedFileNames(1, folder, prefix, kind);
    };
}

// The alert is committed once: its files first, each whole under its name, then its image set,
// the set's rows and the alert's row in one transaction. A set whose files fail part-way holds the
// images stored, with their times and the trigger index among them; a commit that fails takes the
// files of this run back. The alert store's job: the database's lock and the archive's are waited
// for as long as another copy holds them, the database's first, as every taker of both takes them:
// a copy waiting for the database's then holds no other copy up by the archive's, and their logs
// name the database's holder rather than a copy that only waits. The pictures are encoded before
// either lock, under temporary names that stay this process's. The set's id goes to storing, and
// the movie when it is due; raises why the archive stored nothing or not all.
void StoreArchive(TAlertStore& store, TArchiveIndex& index, const std::string& dataFolder, TArchiveRequest& r,
                  TAlertStoring& storing, TUtility& hub)
{
    const std::string& folder = r.Folder;
    const std::string& prefix = r.Prefix;
    const std::string& extension = r.Extension;
    const TFrameSnapshot& frames = r.Frames;
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error))
        throw Exception("Unable to create images folder");

    // The movie's frames are encoded beside the files, each while the frame's planes are still in
    // the processor's cache, and kept: its file is made once the alert is recorded (see
    // ArchiveMovie). A failure of the movie is said then, as the movie's; the files go on.
    std::shared_ptr<TBufferMovie> movie;
    std::exception_ptr movieFailure;
    if (r.Movie) {
        try {
            movie = std::make_shared<TBufferMovie>(hub, folder, prefix, frames, true);
        } catch (...) {
            movieFailure = std::current_exception();
        }
    }
    const auto addToMovie = [&](const TImage& frame) {
        if (!movie)
            return;
        try {
            movie->Add(frame);
        } catch (...) {
            movieFailure = std::current_exception();
            movie.reset();
        }
    };
    const auto queueMovie = [&] {
        if (movie)
            storing.Movie = [movie] { movie->Finish(); };
        else if (movieFailure)
            storing.Movie = [movieFailure] { std::rethrow_exception(movieFailure); };
    };
    TAlert& alert = r.Alert;

    // The frames that got their temporary file, by buffer position. A folder that refuses one
    // file (read-only, full) refuses the rest: the first failure ends the writing and is the one
    // report.
    std::string failure;  // "" while every file is stored
    TStampedImageFiles files(folder, prefix, extension);
    std::vector<int> added;  // the buffer position of each file added
    for (int i = 0; i < frames.Count(); ++i) {
        TCorvaDateTime time;
        if (failure.empty() && time.FromFileStamp(frames.Names[i]) && !IsZeroTime(time)) {
            int writeError = 0;
            if (files.Add(EncodeImageFile(frames.Bitmaps[i], extension), time, writeError))
                added.push_back(i);
            else
                failure = "Unable to Save Image File";
        }
        addToMovie(frames.Bitmaps[i]);
    }

    std::string why;
    if (!store.OpenDatabase(r.Database, why)) {
        // Nothing was named yet. The movie is still made: with the database refusing, it is all
        // that is kept of the alert.
        queueMovie();
        throw Exception("Unable to record the image set in the event database: Unable to open the event database: " +
                        why);
    }
    TDatabaseBracket bracket(store.Database());
    TMutex& imagesLock = store.ImagesLock();
    if (!TAlertStore::AcquireWaiting(imagesLock))
        throw Exception("Unable to Acquire Images Folder Mutex - " +
                        SysErrorMessage(static_cast<int>(imagesLock.LastError)));
    TMutexRelease release(imagesLock);

    // The files first, each whole under its name; then the set, its rows and the alert's row
    // in one transaction. Until that commits, the journal names the files this run made.
    std::vector<std::string> fresh;  // names free as the naming began: the journal's
    for (const int i : added) {
        const std::string name = prefix + frames.Names[i] + "." + extension;
        if (!Exists(folder + name))
            fresh.push_back(name);
    }
    TArchiveJournal journal(dataFolder, folder, prefix, extension, fresh);
    // The frames that got their file, with the times their names carry. A frame whose file this
    // very frame already has (an alert close to the one before shares its images) gets its row
    // too; a name that holds another picture (a clock set back, another copy with this folder and
    // prefix) stays its record's, and the frame takes the next free millisecond's. The set's files
    // are made durable together, before the transaction.
    std::vector<int> positions;
    std::vector<TCorvaDateTime> times;
    const std::vector<TStampedImageFiles::TStored> stored =
        files.Store([&](const std::string& path) { journal.Claim(path); });
    for (std::size_t k = 0; k < stored.size(); ++k) {
        const TStampedImageFiles::TStored& file = stored[k];
        if (file.Result == TStoreResult::Failed) {
            failure = "Unable to Save Image File";
            break;
        }
        if (file.Result == TStoreResult::Stored)
            journal.Created(folder + prefix + file.Time.ToFileStamp() + "." + extension);
        positions.push_back(added[k]);
        times.push_back(file.Time);
    }

    // The trigger is the first stored image at or after the trigger frame; the set's times
    // are those of its stored images (the buffer's when none was stored).
    if (!times.empty()) {
        const int triggerFrame = std::clamp(r.Before, 0, frames.Count() - 1);
        const int trigger = static_cast<int>(std::lower_bound(positions.begin(), positions.end(), triggerFrame) -
                                             positions.begin());
        alert.TriggerIndex = std::min(trigger, static_cast<int>(times.size()) - 1);
        alert.StartTime = times.front();
        alert.AlertTime = times[static_cast<std::size_t>(alert.TriggerIndex)];
        alert.FinishTime = times.back();
    }
    try {
        store.Database().StoreAlert(alert, times);
    } catch (const Exception& e) {
        // The journal takes this run's files back. The movie is still made: with the database
        // refusing, it is all that is kept of the alert.
        queueMovie();
        throw Exception("Unable to record the image set in the event database: " + e.Message());
    }
    journal.Committed();
    storing.ImageSet = alert.SequenceRowId;
    if (!failure.empty())
        throw Exception(failure);

    index.Clean(folder, prefix, r.Aged ? &r.CutOff : nullptr, r.MaximumImages,
                StoreRecordingOrder(store, r.Database, folder, prefix));
    queueMovie();
}

// What the archive's job left, said on the window's thread: its failure, or where it saved.
void ReportArchive(TCorvaForm::TCorva& engine, const TAlertStoring& storing)
{
    if (!storing.Failure.empty())
        engine.AlertStore->Report("TCorvaForm::TCorva::SaveImagesToFolder", storing.Failure);
    else if (engine.Log)
        engine.Log->WriteRecord("Camera Images successfully saved to \"" + storing.Folder + "\"");
    engine.SetStatusMessage(false);
}

} // namespace

bool TCorvaForm::TCorva::HandOverArchive(const std::shared_ptr<TAlertStoring>& storing)
{
    bool handed = false;
    GuardedReport("TCorvaForm::TCorva::SaveImagesToFolder", [&] {
        const TImages::TConfiguration& settings = *Images->Configuration;
        if (!ImageBuffer || ImageBuffer->Count() == 0)
            throw Exception("No Images have been stored yet");
        if (settings.LowDiskSpace)
            throw Exception("Low Disk Space");
        if (!settings.SaveImages)
            throw Exception("Image Archiving not Enabled");
        const std::string folder = ArchiveFolder(*Utility, settings);
        if (folder.empty())
            throw Exception("Image Archive Folder undefined");

        auto request = std::make_shared<TArchiveRequest>(*ImageBuffer);
        TArchiveRequest& r = *request;
        r.Database = EventDatabase->DatabasePath;
        r.Folder = folder;
        r.Prefix = SafeFilePrefix(settings.FileNamePrefix);
        r.Extension = Camera && Camera->Configuration->CompressImages ? "jpg" : "bmp";
        r.Before = Camera ? Camera->Configuration->ImagesBefore : 0;
        // Files last written before this moment go; none with an age limit of 0.
        r.Aged = settings.MaximumImageAge != 0;
        if (r.Aged)
            r.CutOff = DaysBeforeToday(settings.MaximumImageAge);
        r.MaximumImages = settings.MaximumImages;
        r.Movie = settings.SaveAVIMovie && r.Frames.Count() >= 2;
        if (!EventLog || !EventLog->DescribeAlert(r.Alert))
            throw Exception("Unable to record the image set in the event database");
        r.Alert.FilePath = folder;
        r.Alert.FilePrefix = r.Prefix;
        r.Alert.FileExt = r.Extension;
        storing->Folder = folder;

        SetStatusMessage(true, "Saving Files...");
        const std::string dataFolder = Utility->DataFolder;
        AlertStore->Hand([this, request, storing, dataFolder](TAlertStore& store) {
            Guarded("TCorvaForm::TCorva::SaveImagesToFolder",
                    [&](const std::string&, const std::string& message) { storing->Failure = message; },
                    [&] { StoreArchive(store, *ArchiveIndex, dataFolder, *request, *storing, *Utility); });
            if (storing->ReportOnWindow)
                store.OnWindowThread([this, storing] { ReportArchive(*this, *storing); });
        });
        if (r.Movie)
            ArchiveMovie = [this, storing] {
                AlertStore->Hand([this, storing](TAlertStore& store) {
                    if (!storing->Movie)
                        return;
                    // A movie that fails is reported as the movie's failure; the images and the
                    // alert stay.
                    Guarded("TCorvaForm::TCorva::CreateAVIMovie",
                            [&](const std::string& where, const std::string& message) { store.Report(where, message); },
                            storing->Movie);
                });
            };
        handed = true;
    });
    PendingArchive = false;
    return handed;
}

std::int64_t TCorvaForm::TCorva::SaveImagesToFolder()
{
    auto storing = std::make_shared<TAlertStoring>();
    storing->ReportOnWindow = false;
    if (!HandOverArchive(storing))
        return -1;
    // The window's messages go on meanwhile, as they did while the archive was written here.
    while (AlertStore->Waiting() > 0)
        PumpMessages(10);
    ReportArchive(*this, *storing);
    // The movie of this archive, if one is due, is made here too.
    ArchiveMovie = storing->Movie;
    return storing->ImageSet;
}

void TCorvaForm::TCorva::HandOverRecord(const std::shared_ptr<TAlertStoring>& storing)
{
    AlertRecorded = true;
    TAlert alert;
    try {
        if (!EventLog || !EventLog->DescribeAlert(alert))
            return;
    } catch (...) {
        return;  // an empty buffer has no image 0: the alert cannot be recorded
    }
    AlertStore->Hand([this, alert = TAlert(alert), storing, database = EventDatabase->DatabasePath](
                         TAlertStore& store) {
        auto stored = std::make_shared<TEventLog::TStoredAlert>();
        std::string why;
        if (store.OpenDatabase(database, why)) {
            TDatabaseBracket bracket(store.Database());
            *stored = TEventLog::StoreAlert(store.Database(), alert, storing ? storing->ImageSet : -1);
            why = stored->Failure;
        }
        if (storing)
            storing->Recorded = stored->Stored;
        // Said as the archive's failures are; a close that waits for its alert says it itself.
        if (!stored->Stored && (!storing || storing->ReportOnWindow))
            store.Report("TEventLog::AddAlert", "Unable to record the alert in the event database: " + why);
        store.OnWindowThread([this, stored] {
            if (EventLog)
                EventLog->ShowStoredAlert(*stored);
        });
    });
}

void TCorvaForm::TCorva::MakeArchiveMovie()
{
    const std::function<void()> movie = std::move(ArchiveMovie);
    ArchiveMovie = nullptr;
    if (!movie)
        return;
    ObserveAction("movie");
    GuardedReport("TCorvaForm::TCorva::CreateAVIMovie", movie);
}

void KeepPendingAlert(TCorvaForm::TCorva& engine)
{
    TCorvaForm::TCorva& e = engine;
    if (!e.AnyPending() || e.CancelCountdown > 0 || !e.ImageBuffer || e.ImageBuffer->Count() == 0 ||
        !e.AnyActionEnabled())
        return;
    const bool archive = e.PendingArchive && e.Images->Configuration->SaveImages;
    const int images = e.ImageBuffer->Count();
    // Cleared first: a frame handled while the archive pumps messages must not fire the notices.
    e.ClearPending();
    auto storing = std::make_shared<TAlertStoring>();
    storing->ReportOnWindow = false;
    if (archive)
        e.HandOverArchive(storing);
    e.HandOverRecord(storing);
    e.AlertInProgress = false;
    // The program is closing: its last alert is stored before it ends, the archive's and the
    // database's locks waited for by the store as usual.
    e.AlertStore->Finish();
    if (archive) {
        ReportArchive(e, *storing);
        e.ArchiveMovie = storing->Movie;
    }
    if (e.Log)
        e.Log->WriteRecord(storing->Recorded ? "Alert stored at close with " + std::to_string(images) + " images"
                                             : "Alert at close could not be stored");
    e.MakeArchiveMovie();
}

namespace {

// Takes back the files of the archive runs that a kill ended before their alert was committed:
// those their journals list and no image row names. A journal whose database cannot be read stays
// for the next start, its files with it.
void SweepArchiveJournals(const std::string& dataFolder, TEventDatabase& db)
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dataFolder, error)) {
        const std::string journal = entry.path().string();
        std::string text;
        if (entry.path().filename().string().rfind(JournalPrefix, 0) != 0 ||
            !ReadWholeFile(journal, text, MaxJournalBytes))
            continue;
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        if (lines.size() >= 3) {
            const std::string& folder = lines[0];
            const std::string& prefix = lines[1];
            const std::string& extension = lines[2];
            std::vector<std::string> recorded;
            try {
                recorded = db.RecordedFileNames(1, folder, prefix, extension);
            } catch (...) {
                continue;
            }
            std::sort(recorded.begin(), recorded.end());
            for (std::size_t i = 3; i < lines.size(); ++i) {
                const std::string& name = lines[i];
                if (name.find('/') != std::string::npos ||
                    !IsStampedFileName(name, prefix, {extension.c_str()}) ||
                    std::binary_search(recorded.begin(), recorded.end(), name))
                    continue;
                if (fs::is_regular_file(fs::symlink_status(folder + name, error)))
                    fs::remove(folder + name, error);
            }
        }
        fs::remove(journal, error);
    }
}

} // namespace

void TCorvaForm::TCorva::SweepStaleTemporaries()
{
    GuardedReport("TCorvaForm::TCorva::SweepStaleTemporaries", [&] {
        // Under the archive's lock: a journal of a copy that is writing its alert is not stale. The
        // alert store sweeps, ahead of any alert, waiting for the lock and the database's off the
        // window's thread.
        if (EventDatabase && AlertStore)
            AlertStore->Hand([this, dataFolder = Utility->DataFolder, database = EventDatabase->DatabasePath](
                                 TAlertStore& store) {
                Guarded("TCorvaForm::TCorva::SweepStaleTemporaries",
                        [&](const std::string& where, const std::string& message) { store.Report(where, message); },
                        [&] {
                            // The database's lock first, as the archive's alerts take it.
                            std::string why;
                            if (!store.OpenDatabase(database, why))
                                return;
                            TDatabaseBracket bracket(store.Database());
                            TMutex& lock = store.ImagesLock();
                            if (!TAlertStore::AcquireWaiting(lock))
                                return;
                            TMutexRelease release(lock);
                            SweepArchiveJournals(dataFolder, store.Database());
                        });
            });
        std::vector<std::string> folders{Utility->DataFolder + "WWW/images/camera/"};
        if (Images)
            folders.push_back(Images->Configuration->EffectiveFolder());
        if (Recorder)
            folders.push_back(Recorder->Configuration->EffectiveFolder());
        for (const std::string& folder : folders)
            RemoveStaleTemporaries(folder);
    });
}

void TCorvaForm::TCorva::FollowImageArchive()
{
    GuardedReport("TCorvaForm::TCorva::FollowImageArchive", [&] {
        if (!Images || !EventDatabase || !ArchiveIndex || !AlertStore)
            return;
        const std::string folder = ArchiveFolder(*Utility, *Images->Configuration);
        const std::string prefix = SafeFilePrefix(Images->Configuration->FileNamePrefix);
        // The index is the store's: read there, with the database's lock waited for off the
        // window's thread.
        AlertStore->Hand([this, folder, prefix, database = EventDatabase->DatabasePath](TAlertStore& store) {
            Guarded("TCorvaForm::TCorva::FollowImageArchive",
                    [&](const std::string& where, const std::string& message) { store.Report(where, message); },
                    [&] { ArchiveIndex->Follow(folder, prefix, StoreRecordingOrder(store, database, folder, prefix)); });
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Tray items
// ---------------------------------------------------------------------------------------------

namespace {

constexpr const char* NoImagesText = "No Images have been stored yet";

void ShowNoImages()
{
    Dialogs().MessageBox(NoImagesText, "No Images", TMsgIcon::Warning, TMsgButtons::Ok);
}

std::string DocumentsFolder()
{
    const std::string folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    return WithSeparator(folder);
}

} // namespace

void TCorvaForm::SaveImage1Click(TObject*)
{
    TCorva& engine = *Corva;
    Guarded("TCorvaForm::SaveImage1Click", [&engine](const std::string& w, const std::string& m) { engine.ReportError(w, m); },
            [&] {
                // The dialog is the configuration's Save As too: whatever happens here, it is
                // handed back as that one.
                TSaveDialog& dialog = *SaveFileDialog;
                struct TRestore
                {
                    TSaveDialog& dialog;
                    std::string initialDir;
                    std::string fileName;
                    ~TRestore()
                    {
                        dialog.InitialDir = initialDir;
                        dialog.FileName = fileName;
                        dialog.Filter = "Configuration Files (*.ini)|*.ini";
                        dialog.Title = "Save Configuration File";
                    }
                } restore{dialog, dialog.InitialDir, dialog.FileName};
                dialog.InitialDir = DocumentsFolder();
                dialog.FileName.clear();
                dialog.Filter = "Image Files (*.bmp,*.jpg)|*.bmp;*.jpg";
                dialog.Title = "Save Image to File";

                const TCorvaImageList& buffer = *engine.ImageBuffer;
                const bool live = engine.Camera->Configuration->LiveVideo;
                if (live ? buffer.Count() == 0 : StringGrid->BackgroundBitmap().Empty()) {
                    ShowNoImages();
                    return;
                }
                dialog.FileName = SafeFilePrefix(engine.Images->Configuration->FileNamePrefix) +
                                  (buffer.Count() > 0 ? buffer.Names().back() : std::string());
                if (!dialog.Execute())
                    return;

                const std::string path = dialog.FileName;
                std::error_code error;
                if (fs::exists(fs::symlink_status(path, error)) && !fs::remove(path, error)) {
                    Dialogs().MessageBox("Unable to remove original file", "Error", TMsgIcon::Error, TMsgButtons::Ok);
                    return;
                }
                // The grid shows the newest frame with live video on; until it has been drawn
                // once, that frame is the picture.
                TImage picture = StringGrid->BackgroundBitmap();
                if (picture.Empty() && buffer.Count() > 0)
                    buffer.GetBitmap(buffer.Count() - 1, picture);
                const std::string extension = fs::path(path).extension().string();
                try {
                    WriteImageFile(path, picture, extension.empty() ? "" : extension.substr(1));
                } catch (const std::exception&) {
                    // Told below as the file that is not there.
                }
                if (!Exists(path))
                    Dialogs().MessageBox("Unable to save Image", "Error", TMsgIcon::Error, TMsgButtons::Ok);
            });
}

void TCorvaForm::RefreshImage1Click(TObject*)
{
    TCorva& engine = *Corva;
    Guarded("TCorvaForm::RefreshImage1Click",
            [&engine](const std::string& w, const std::string& m) { engine.ReportError(w, m); }, [&] {
                const TCorvaImageList& buffer = *engine.ImageBuffer;
                if (buffer.Count() == 0) {
                    ShowNoImages();
                    return;
                }
                TImage picture;
                buffer.GetBitmap(buffer.Count() - 1, picture);
                StringGrid->SetBackgroundBitmap(picture);
            });
}
