// An alert's images leaving the program: single images, the e-mail and upload file sets, the MMS
// picture, movies of the buffer and of a stored sequence, and the archive with its database rows
// and clean-up.
#include "engine_fixture.h"

#include "dialog_script.h"

#include "movie_probe.h"
#include "engine/alert_store.h"
#include "notify/email_thread.h"
#include "platform/file_prefix.h"
#include "platform/folders.h"
#include "runtime/threads/qv_thread.h"
#include "store/archive_index.h"
#include "store/event_database.h"
#include "store/event_log.h"
#include "store/images.h"
#include "store/sequence.h"
#include "store/store_fixture.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/image_files.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using enginetest::EngineTest;

// A thread object that is never started: the file sets only use its kind and serial.
class IdleThread : public TQVThread
{
public:
    // Kind is set in the body because it is inherited, and an initializer list cannot name a base
    // class's member.
    IdleThread(std::int32_t kind) : TQVThread(true, 0) { Kind = kind; }

protected:
    void Execute() override {}
};
using Thread = TThread<IdleThread>;

// The capture time of frame i of a test buffer: one frame every 250 ms from 14 Dec 2026 13:05:09.
TDateTime FrameTime(int i)
{
    // A TDateTime counts days, so a quarter of a second is 0.25 / 86400 of one. Frame 10 falls on
    // 13:05:11.500 and frame 29 on 13:05:16.250.
    return EncodeDate(2026, 12, 14) + EncodeTime(13, 5, 9, 0) + i * 0.25 / 86400.0;
}

// The stamp opens with an underscore and goes down to milliseconds: frame 0 gives
// _2026-12-14_13-05-09-000. Its date part, underscore included, is 11 characters, which is why
// tests of movie names take substr(11) to keep the time alone.
std::string Stamp(TDateTime time)
{
    return TCorvaDateTime(time).ToFileStamp();
}

// Gives each frame number its own bytes, so a lossless copy can be matched to its frame exactly.
// Picture 2 repeats 14, 74, 134. Larger numbers wrap at 256, so 99 starts at 181. JPEG changes the
// bytes, and tests of JPEG files therefore compare only the size.
TImage Picture(int i, int width = 32, int height = 24)
{
    TImage image(width, height);
    std::uint8_t* bits = image.MutableBits();
    for (std::size_t b = 0; b < image.ByteSize(); ++b)
        bits[b] = static_cast<std::uint8_t>(i * 7 + b % 3 * 60);
    return image;
}

// Keeps the order of the paths, since the order in which a file set is sent is part of what the
// tests check.
std::vector<std::string> FileNames(const std::vector<std::string>& paths)
{
    std::vector<std::string> names;
    for (const std::string& path : paths)
        names.push_back(fs::path(path).filename().string());
    return names;
}

// Lists whatever the folder holds, hidden files and subfolders included, sorted because a
// directory is read in no fixed order. Expected lists must be in the same byte order. A folder
// that does not exist gives an empty list, so a test that cares about the difference has to ask
// fs::exists.
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets a file's last-written time days before now.
void Age(const std::string& path, double days)
{
    // The first entry is the access time and the second the last-written time; both get the same
    // value. An age of 8 days takes 691,200 seconds off the present. Writing to the file
    // afterwards would make it new again, so callers write first and age last.
    struct timespec times[2] {};
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= static_cast<time_t>(days * 86400);
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Gives every test an engine over an empty event database, with an archive folder of its own and
// known settings. The tests fill the image buffer by hand instead of running a camera, then call
// the engine's file, movie or archive methods and look at the folder, the database rows and what
// the log gained.
class MediaFiles : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The database is replaced before Build, so the engine starts on an empty one of the right
        // schema. Removing a file that is not there is no error.
        fs::remove(folders.data.File("Quorvane.dat"));
        storetest::MakeEventDatabase(folders.data.File("Quorvane.dat"));
        Build();
        ASSERT_FALSE(engine->Failed());
        engine->TempFolder = folders.data.File("Temp/");
        // With 10 images before the trigger and 20 after, a full test buffer is 30 frames: 0 to 9
        // come before it and frame 10 is the trigger image. The indexes 9, 10 and 29 in the tests
        // follow from this.
        camera().ImagesBefore = 10;
        camera().ImagesAfter = 20;
        camera().CompressImages = true;
        archive().SaveImages = true;
        archive().SaveAVIMovie = false;
        archive().ImageFolder = folders.data.File("Archive/");
        archive().FileNamePrefix = "cam";
        // Zero switches a limit off, so no clean-up by age or count disturbs a test that does not
        // ask for it.
        archive().MaximumImageAge = 0;
        archive().MaximumImages = 0;
        // Taken last, so that the lines logged while the engine was built do not count as reports
        // of the test.
        startLog_ = LogText().size();
    }

    TCamera::TConfiguration& camera() { return *engine->Camera->Configuration; }
    TImages::TConfiguration& archive() { return *engine->Images->Configuration; }

    // count frames, one every 250 ms.
    void Fill(int count, int width = 32, int height = 24)
    {
        // Add returns the place a frame got. Checking it against i makes sure the buffer kept the
        // frames in order and dropped none, as the index arithmetic of the tests needs.
        engine->ImageBuffer->Clear();
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(engine->ImageBuffer->Add(Picture(i, width, height), Stamp(FrameTime(i))), i);
    }
    // count frames of the same camera from frame first on: a later alert's ring holds the frames
    // an earlier one kept after its trigger, the same pictures at the same times.
    void FillFrom(int first, int count)
    {
        // Picture and time both go by the absolute frame number, so frame 20 is byte for byte the
        // same whether it is the 21st frame of one alert or the first of the next.
        engine->ImageBuffer->Clear();
        for (int i = first; i < first + count; ++i)
            engine->ImageBuffer->Add(Picture(i), Stamp(FrameTime(i)));
    }
    // For times that do not follow the even 250 ms grid, such as a sequence across midnight or one
    // taken after the clock was set back. The pictures are still numbered from 0.
    void FillAt(const std::vector<TDateTime>& times)
    {
        engine->ImageBuffer->Clear();
        for (std::size_t i = 0; i < times.size(); ++i)
            engine->ImageBuffer->Add(Picture(static_cast<int>(i)), Stamp(times[i]));
    }

    // Gives the folder a thread's file set goes to, with a closing slash: Temp, then the kind of
    // set, then the thread's own name. The kind is passed in because it does not follow from the
    // thread: an MMS picture is made for an FTP thread but lands under MMS.
    std::string FolderOf(const char* kind, const TQVThread& thread) const
    {
        return engine->TempFolder + kind + "/" + engine->ThreadFolderName(thread) + "/";
    }
    // What the log gained since the set-up (the start-up's own lines left out).
    std::string Reports() const { return LogText().substr(std::min(startLog_, LogText().size())); }
    // The log gained exactly saves lines since the set-up, each the archive's word that an
    // alert's images are stored, and no report.
    void ExpectOnlySavedLines(std::size_t saves) const
    {
        // Only the end of a line is compared with this text, so whatever the log puts in front of
        // a message does not matter.
        const std::string saved = "Camera Images successfully saved to \"" + engine->Images->Configuration->ImageFolder + "\"";
        const std::string log = Reports();
        std::vector<std::string> lines;
        // Log lines end in CR LF, and the search goes on two characters past each one. Text after
        // the last line end would not be counted.
        for (std::size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(log.substr(at, end - at));
        EXPECT_EQ(lines.size(), saves) << log;
        // The length is tested first because the subtraction is unsigned: for a shorter line it
        // would wrap round to a huge offset.
        for (const std::string& line : lines)
            EXPECT_TRUE(line.size() >= saved.size() && line.compare(line.size() - saved.size(), saved.size(), saved) == 0)
                << line;
    }

private:
    // Length of the log once the set-up is done. Reports takes the lesser of this and the present
    // length, so a log that has become shorter gives an empty text instead of an exception from
    // substr.
    std::size_t startLog_ = 0;
};

// ---------------------------------------------------------------------------------------------
// File sets
// ---------------------------------------------------------------------------------------------

TEST_F(MediaFiles, FileSetsPickTheImagesAroundTheTrigger)
{
    // A full buffer: the trigger is frame 10, with ten frames before it and nineteen after.
    Fill(30);
    const auto name = [](int i, const char* extension) { return "cam" + Stamp(FrameTime(i)) + "." + extension; };

    Thread email(tkEmail);
    // The old entry must be gone afterwards: the engine replaces the caller's list, it does not
    // append to it.
    std::vector<std::string> files{"left from before"};
    TFileSetChoice single;
    single.SingleImage = true;
    single.Prefix = "cam";
    // A single image is the last one before the trigger: with ten before, that is frame 9.
    ASSERT_TRUE(engine->CompressImages(&email, &files, single));
    EXPECT_EQ(files, std::vector<std::string>{FolderOf("Email", email) + name(9, "jpg")});

    Thread ftp(tkFTP);
    TFileSetChoice all;
    all.AllImages = true;
    all.Prefix = "cam";
    ASSERT_TRUE(engine->CompressImages(&ftp, &files, all));
    std::vector<std::string> expected;
    // An FTP set goes out with the newest image after the trigger first, down to the trigger image
    // itself, and then the earlier images from the oldest on: 29 to 10, then 0 to 9.
    for (int i = 29; i >= 10; --i)
        expected.push_back(name(i, "jpg"));
    for (int i = 0; i <= 9; ++i)
        expected.push_back(name(i, "jpg"));
    EXPECT_EQ(FileNames(files), expected);
    EXPECT_EQ(fs::path(files.front()).parent_path().string() + "/", FolderOf("FTP", ftp));

    // The same choice for an e-mail thread gives plain time order, 0 to 29, so the order depends
    // on the kind of thread and not on the choice.
    ASSERT_TRUE(engine->CompressImages(&email, &files, all));
    ASSERT_EQ(files.size(), 30u);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(FileNames(files)[i], name(i, "jpg"));

    // MMS pictures are uploaded, so the method takes an FTP thread.
    Thread mmsThread(tkFTP);
    TMMSPicture mms;
    mms.ImageWidth = 80;
    mms.ImageHeight = 60;
    // Index 0 is the trigger image, frame 10 of the buffer.
    mms.ImageIndex = 0;
    mms.Prefix = "cam";
    ASSERT_TRUE(engine->ResizeMMSImage(&mmsThread, &files, &mms));
    const std::string picture = engine->TempFolder + "MMS/" + engine->ThreadFolderName(mmsThread) + "/" + name(10, "jpg");
    EXPECT_EQ(files, std::vector<std::string>{picture});
    EXPECT_EQ(mms.ImageFile, picture);
    // The picture is enlarged here, from 32 x 24 to 80 x 60: the size asked for is met even when
    // the frame is smaller.
    const TImage read = ReadJpegFile(picture);
    EXPECT_EQ(read.Width(), 80);
    EXPECT_EQ(read.Height(), 60);

    // "Image Index" counts from the first image after the trigger and stops at the last.
    mms.ImageIndex = 50;
    // 10 + 50 would be place 60 in a buffer whose last place is 29, so frame 29 is taken.
    ASSERT_TRUE(engine->ResizeMMSImage(&mmsThread, &files, &mms));
    EXPECT_EQ(FileNames(files), std::vector<std::string>{name(29, "jpg")});
    EXPECT_EQ(Reports(), "");
}

TEST_F(MediaFiles, ASingleImageStaysInsideASmallBuffer)
{
    // Fewer images than "images before": the last one; none before the trigger: the first.
    Thread email(tkEmail);
    std::vector<std::string> files;
    TFileSetChoice single;
    single.SingleImage = true;
    // The place is the number of images before the trigger less one, held inside the buffer. Four
    // images with 10 before are cut to 4, giving place 3. None before would give -1, which is
    // raised to 0. One image with 1 before gives place 0.
    for (const auto& [count, before, index] : {std::tuple{4, 10, 3}, std::tuple{4, 0, 0}, std::tuple{1, 1, 0}}) {
        Fill(count);
        camera().ImagesBefore = before;
        ASSERT_TRUE(engine->CompressImages(&email, &files, single));
        // No prefix was set in the choice, so the name falls back to Quorvane.
        EXPECT_EQ(FileNames(files), std::vector<std::string>{"Quorvane" + Stamp(FrameTime(index)) + ".jpg"})
            << count << " images, " << before << " before";
    }
}

TEST_F(MediaFiles, BitmapsTravelAsOneZipPerImage)
{
    Fill(3);
    // One image before the trigger makes frame 0 the earlier one and frames 1 and 2 the later
    // ones. The FTP order, latest first and then those before the trigger, is therefore 2, 1, 0.
    camera().ImagesBefore = 1;
    camera().CompressImages = false;
    Thread ftp(tkFTP);
    std::vector<std::string> files;
    TFileSetChoice all;
    all.AllImages = true;
    all.Prefix = "cam";
    ASSERT_TRUE(engine->CompressImages(&ftp, &files, all));
    ASSERT_EQ(FileNames(files), (std::vector<std::string>{"cam" + Stamp(FrameTime(2)) + ".zip",
                                                          "cam" + Stamp(FrameTime(1)) + ".zip",
                                                          "cam" + Stamp(FrameTime(0)) + ".zip"}));
    // The archive at place i holds frame 2 - i, by the order just checked.
    for (std::size_t i = 0; i < files.size(); ++i) {
        int error = 0;
        zip_t* archive = zip_open(files[i].c_str(), ZIP_RDONLY, &error);
        ASSERT_NE(archive, nullptr) << files[i];
        ASSERT_EQ(zip_get_num_entries(archive, 0), 1);
        // The name zip_get_name returns belongs to the open archive, so it is copied into a string
        // before zip_close.
        const std::string entry = zip_get_name(archive, 0, 0);
        EXPECT_EQ(entry, "cam" + Stamp(FrameTime(2 - static_cast<int>(i))) + ".bmp");
        zip_stat_t info;
        // libzip wants the structure initialised before it is filled. The size read from it is the
        // unpacked one, which is what the buffer below has to hold.
        zip_stat_init(&info);
        ASSERT_EQ(zip_stat_index(archive, 0, 0, &info), 0);
        std::vector<std::uint8_t> bytes(info.size);
        zip_file_t* file = zip_fopen_index(archive, 0, 0);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(zip_fread(file, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size()));
        zip_fclose(file);
        zip_close(archive);
        const TImage image = DecodeBmp(bytes);
        EXPECT_EQ(image.Width(), 32);
        // Bitmaps lose nothing, so the pixels must match byte for byte. The temporary picture
        // lives until the end of this whole expression, long enough for std::equal to read its
        // bits.
        EXPECT_TRUE(std::equal(image.Bits(), image.Bits() + image.ByteSize(), Picture(2 - static_cast<int>(i)).Bits()));
        // As the receiving end's own tool reads it.
        EXPECT_EQ(std::system(("unzip -tqq '" + files[i] + "'").c_str()), 0) << files[i];
    }
    // Each archive took its name only whole: no temporary is left beside them.
    for (const std::string& name : FolderNames(fs::path(files[0]).parent_path().string()))
        EXPECT_NE(name[0], '.') << name;
}

TEST_F(MediaFiles, AFileSetStartsInAnEmptiedFolderAndMayCarryTheMovie)
{
    Fill(4);
    Thread email(tkEmail);
    const std::string folder = FolderOf("Email", email);
    // A folder inside a folder makes sure that the emptying goes all the way down and does not
    // stop at plain files.
    fs::create_directories(folder + "old/deeper");
    qvtest::WriteFile(folder + "stale.jpg", "stale");
    std::vector<std::string> files;
    TFileSetChoice choice;
    // Neither the single image nor all images are asked for, so the movie is the whole set.
    choice.Movie = true;
    choice.Prefix = "cam";
    ASSERT_TRUE(engine->CompressImages(&email, &files, choice));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).extension(), ".avi");
    // The folder must hold exactly what the list names: the stale file and the old folders are
    // gone, and nothing used while making the movie is left behind.
    EXPECT_EQ(FolderNames(folder), FileNames(files));
    EXPECT_EQ(qvtest::ProbeMovie(files[0]).frames, 4);
}

TEST_F(MediaFiles, FileSetsRefuseWhatTheyCannotFill)
{
    Fill(3);
    std::vector<std::string> files{"kept"};
    TFileSetChoice all;
    all.AllImages = true;
    // A missing thread is refused without a word in the log, unlike the other mistakes below.
    EXPECT_FALSE(engine->CompressImages(nullptr, &files, all));
    EXPECT_EQ(Reports(), "");

    // An SMS carries no files, so there is no folder kind for its thread and the call is refused.
    Thread sms(tkSMS);
    EXPECT_FALSE(engine->CompressImages(&sms, &files, all));
    EXPECT_NE(Reports().find("TCorvaForm::TCorva::CompressImages: Invalid thread type"), std::string::npos);
    Thread email(tkEmail);
    EXPECT_FALSE(engine->CompressImages(&email, nullptr, all));
    EXPECT_NE(Reports().find("TCorvaForm::TCorva::CompressImages: NULL file list"), std::string::npos);

    engine->ImageBuffer->Clear();
    EXPECT_FALSE(engine->CompressImages(&email, &files, all));
    // With nothing to send the list is emptied as well, so a caller that ignores the result does
    // not send the files of an earlier set.
    EXPECT_TRUE(files.empty());

    Thread ftp(tkFTP);
    TMMSPicture mms;
    EXPECT_FALSE(engine->ResizeMMSImage(&ftp, &files, &mms));
    EXPECT_NE(Reports().find("TCorvaForm::TCorva::ResizeMMSImage: No Images have been stored yet"), std::string::npos);
    // The buffer is still empty here, yet the message about the pointer must appear: the pointer
    // tests have to be reached before the empty buffer can end the call.
    EXPECT_FALSE(engine->ResizeMMSImage(nullptr, &files, &mms));
    EXPECT_NE(Reports().find("FTP Thread Pointer is NULL"), std::string::npos);
    EXPECT_FALSE(engine->ResizeMMSImage(&ftp, &files, nullptr));
    EXPECT_NE(Reports().find("MMS Configuration Pointer is NULL"), std::string::npos);
}

// While it lives, no file of this process grows past the limit, as on a drive that is full: a
// write beyond it fails (its signal ignored).
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        // The default action of SIGXFSZ ends the process. Ignored, it lets the write come back
        // with an error, which is what the engine has to deal with.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        // The limit goes first and the signal handler second. In the other order a write between
        // the two steps could still end the process.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// An image that cannot be written is left out of the set and named for the sender's thread,
// which then tells the notice as failed; the images that could be written still go.
TEST_F(MediaFiles, AnImageThatCannotBeWrittenIsNamedForTheSender)
{
    camera().CompressImages = false;  // each bitmap is written whole before it is packed
    engine->ImageBuffer->Clear();
    // The middle bitmap has 1000 x 800 x 3 = 2,400,000 bytes of pixels against a limit of
    // 1,048,576. The other two have 2,304 each and fit easily.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(engine->ImageBuffer->Add(i == 1 ? Picture(i, 1000, 800) : Picture(i), Stamp(FrameTime(i))), i);
    const auto name = [](int i) { return "cam" + Stamp(FrameTime(i)) + ".zip"; };
    // A real e-mail thread type is used here because the missing names are kept in its
    // MissingFiles list.
    TThread<TEmailThread> email(true, 0);
    std::vector<std::string> files;
    TFileSetChoice all;
    all.AllImages = true;
    all.Prefix = "cam";
    // Declared outside the block, so that the result is checked after the limit is lifted. The
    // limit holds for every file this process writes, not just for the images.
    bool made = false;
    {
        // The small bitmaps fit, the large one (2.4 MB) does not.
        TFileSizeLimit full(1 << 20);
        made = engine->CompressImages(&email, &files, all);
    }
    ASSERT_TRUE(made) << Reports();
    EXPECT_EQ(FileNames(files), (std::vector<std::string>{name(0), name(2)}));
    // The sender is told the name the image would have travelled under, the zip's, not that of the
    // bitmap inside it.
    EXPECT_EQ(email.MissingFiles, std::vector<std::string>{name(1)});
}

TEST_F(MediaFiles, AnMMSPictureSizeFromOutsideIsChecked)
{
    Fill(12);
    Thread ftp(tkFTP);
    std::vector<std::string> files;
    // Zero, a negative number and one more than the largest width, 4096. The list must come back
    // empty each time.
    for (const auto& [width, height] : {std::pair{0, 120}, std::pair{160, -1}, std::pair{4097, 120}}) {
        TMMSPicture mms;
        mms.ImageWidth = width;
        mms.ImageHeight = height;
        EXPECT_FALSE(engine->ResizeMMSImage(&ftp, &files, &mms)) << width << " x " << height;
        EXPECT_TRUE(files.empty());
    }
    EXPECT_NE(Reports().find("Invalid MMS Image Size [4097 x 120]"), std::string::npos);
    TMMSPicture largest;
    // 4096 itself is still accepted, and the picture is really made at that width.
    largest.ImageWidth = 4096;
    largest.ImageHeight = 8;
    EXPECT_TRUE(engine->ResizeMMSImage(&ftp, &files, &largest));
}

// ---------------------------------------------------------------------------------------------
// Prefixes
// ---------------------------------------------------------------------------------------------

enum class Use { Archive, Email, FTP, MMS };

// One row of the prefix table: which path is taken, what the user typed and what the file name
// must begin with.
struct PrefixCase
{
    const char* name;
    Use use;
    const char* typed;
    const char* used;
};

// googletest finds this overload by the type's namespace and prints the case's name; without it a
// failure would show the raw bytes of the structure.
void PrintTo(const PrefixCase& c, std::ostream* out)
{
    *out << c.name;
}

class Prefixes : public MediaFiles, public ::testing::WithParamInterface<PrefixCase>
{
};

// Runs one typed prefix through the archive, a single-image set or the MMS picture, and compares
// the whole file name. The three take their prefix from different places: the archive from its
// configuration, the other two from the request.
TEST_P(Prefixes, EnterFileNamesMadeSafe)
{
    const PrefixCase& c = GetParam();
    Fill(12);
    // The MMS picture is the first image after the trigger, frame 10, and a single image the last
    // one before it, frame 9. For the archive, frame 9 is just one of the twelve that are written.
    const std::string stamp = Stamp(FrameTime(c.use == Use::MMS ? 10 : 9));
    std::vector<std::string> files;
    std::string folder;
    if (c.use == Use::Archive) {
        archive().FileNamePrefix = c.typed;
        ASSERT_GT(engine->SaveImagesToFolder(), 0);
        folder = archive().ImageFolder;
        files.push_back(folder + c.used + stamp + ".jpg");
        EXPECT_TRUE(fs::exists(files[0])) << files[0];
        // All twelve files must be in the archive folder itself, so a prefix such as ../../x has
        // not sent any of them elsewhere.
        EXPECT_EQ(FolderNames(folder).size(), 12u);
        return;
    }
    Thread thread(c.use == Use::Email ? tkEmail : tkFTP);
    if (c.use == Use::MMS) {
        TMMSPicture mms;
        mms.Prefix = c.typed;
        ASSERT_TRUE(engine->ResizeMMSImage(&thread, &files, &mms));
    } else {
        TFileSetChoice single;
        single.SingleImage = true;
        single.Prefix = c.typed;
        ASSERT_TRUE(engine->CompressImages(&thread, &files, single));
    }
    EXPECT_EQ(FileNames(files), std::vector<std::string>{std::string(c.used) + stamp + ".jpg"});
    // Nothing lands outside the thread's own folder.
    EXPECT_EQ(fs::path(files[0]).parent_path().filename().string(), engine->ThreadFolderName(thread));
}

// E-mail names lose only their outer blanks, while FTP and MMS names lose all of them. Separators,
// dots of a climbing path and wildcards are dropped: a/../b becomes ab and cam*? becomes cam. A
// prefix with nothing left in it becomes Quorvane.
INSTANTIATE_TEST_SUITE_P(
    Cases, Prefixes,
    ::testing::Values(PrefixCase{"ArchiveEmpty", Use::Archive, "", "Quorvane"},
                      PrefixCase{"ArchiveKeepsBlanks", Use::Archive, "front door", "front door"},
                      PrefixCase{"ArchiveOutsideTheFolder", Use::Archive, "../../x", "x"},
                      PrefixCase{"EmailBlanks", Use::Email, "   ", "Quorvane"},
                      PrefixCase{"EmailKeepsInnerBlanks", Use::Email, " front door ", "front door"},
                      PrefixCase{"FTPRemovesBlanks", Use::FTP, "front door", "frontdoor"},
                      PrefixCase{"FTPBlanks", Use::FTP, "  ", "Quorvane"},
                      PrefixCase{"FTPPattern", Use::FTP, "cam*?", "cam"},
                      PrefixCase{"MMSRemovesBlanks", Use::MMS, "front door", "frontdoor"},
                      PrefixCase{"MMSSeparator", Use::MMS, "a/../b", "ab"}));

TEST_F(MediaFiles, ThreadFoldersAreNamedBySlotAndSerial)
{
    // The folder name is eight upper-case hexadecimal digits, two for the instance and six for the
    // thread's serial. Instance 7 gives 07 and instance 12 gives 0C.
    hub->InstanceId = 7;
    Thread first(tkEmail);
    Thread second(tkEmail);
    const std::string a = engine->ThreadFolderName(first);
    const std::string b = engine->ThreadFolderName(second);
    EXPECT_EQ(a.size(), 8u);
    EXPECT_EQ(a.substr(0, 2), "07");
    // Two threads of the same kind must not share a folder, since each file set starts by emptying
    // its own.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    hub->InstanceId = 12;
    EXPECT_EQ(engine->ThreadFolderName(first).substr(0, 2), "0C");
    // The name is worked out anew at each call. Changing the instance changes the first two digits
    // and leaves the serial's six alone.
    EXPECT_EQ(engine->ThreadFolderName(first).substr(2), a.substr(2));
}

// ---------------------------------------------------------------------------------------------
// One image
// ---------------------------------------------------------------------------------------------

TEST_F(MediaFiles, SaveImageWritesJpegOrBitmapAndNothingWhileTheTempDriveIsLow)
{
    Fill(3);
    const std::string folder = folders.data.File("One/");
    fs::create_directories(folder);
    const std::string jpeg = engine->SaveImage(folder, "p", 1, " JPG ");
    // Blanks and case are ignored when the format is chosen, but the extension goes into the file
    // name exactly as it was given, blanks included.
    EXPECT_EQ(jpeg, folder + "p" + Stamp(FrameTime(1)) + ". JPG ");
    EXPECT_EQ(ReadJpegFile(jpeg).Width(), 32);
    const std::string bitmap = engine->SaveImage(folder, "p", 2, "bmp");
    const TImage read = ReadBmpFile(bitmap);
    EXPECT_TRUE(std::equal(read.Bits(), read.Bits() + read.ByteSize(), Picture(2).Bits()));
    // An existing file of that name is replaced.
    qvtest::WriteFile(bitmap, "old");
    EXPECT_EQ(engine->SaveImage(folder, "p", 2, "bmp"), bitmap);
    EXPECT_NE(qvtest::ReadFile(bitmap), "old");
    // The buffer holds places 0 to 2. One past the end and a negative place both give an empty
    // name, and neither is logged.
    EXPECT_EQ(engine->SaveImage(folder, "p", 3, "bmp"), "");
    EXPECT_EQ(engine->SaveImage(folder, "p", -1, "bmp"), "");

    // The flag alone stops the save, whatever folder is asked for. The caller learns of it from
    // the empty name.
    engine->TempDriveLow = true;
    EXPECT_EQ(engine->SaveImage(folder, "q", 0, "jpg"), "");
    EXPECT_FALSE(fs::exists(folder + "q" + Stamp(FrameTime(0)) + ".jpg"));
    EXPECT_EQ(Reports(), "");
}

// ---------------------------------------------------------------------------------------------
// Movies
// ---------------------------------------------------------------------------------------------

TEST_F(MediaFiles, AMovieAcrossMidnightIsNamedByTheLastTimeAndTimedByTheGap)
{
    const TDateTime day = EncodeDate(2024, 5, 1);
    // The gaps are uneven, 3 s and then 2.5 s. The movie has one duration for all frames, so it
    // must be the average.
    FillAt({day + EncodeTime(23, 59, 58, 0), day + 1 + EncodeTime(0, 0, 1, 0), day + 1 + EncodeTime(0, 0, 3, 500)});
    const std::string folder = folders.data.File("Movies/");
    fs::create_directories(folder);
    const std::string movie = engine->CreateAVIMovie(folder, "cam");
    // The first image gives date and time, the last only its time. Here the last image is from the
    // next day, which the name does not show.
    EXPECT_EQ(movie, folder + "cam_2024-05-01_23-59-58-000_00-00-03-500.avi");
    const qvtest::MovieFacts facts = qvtest::ProbeMovie(movie);
    ASSERT_EQ(facts.error, "");
    EXPECT_EQ(facts.frames, 3);
    EXPECT_EQ(facts.width, 32);
    EXPECT_EQ(facts.height, 24);
    // 5.5 s / 2 = 2.75 s, counted in units of 100 ns, gives 27,500,000. Taking the times of day
    // without their dates would give a negative span across midnight.
    EXPECT_EQ(facts.frameDuration, 27'500'000);  // 5.5 s over two steps
    // A second reader, independent of the test's own probe, has to agree on the frame count and
    // find no errors.
    const qvtest::ProbeReport probe = qvtest::RunFfprobe(movie);
    EXPECT_EQ(probe.errors, "");
    EXPECT_EQ(probe.frames, "3");
    EXPECT_TRUE(IsStampedMovieName(fs::path(movie).filename().string(), "cam"));
}

TEST_F(MediaFiles, AnExistingMovieIsReturnedUnwritten)
{
    Fill(3);
    const std::string folder = folders.data.File("Movies/");
    fs::create_directories(folder);
    // Built as the engine would build it: the full stamp of frame 0, then the last stamp without
    // its 11-character date, here _13-05-09-500.
    const std::string name = folder + "cam" + Stamp(FrameTime(0)) + Stamp(FrameTime(2)).substr(11) + ".avi";
    qvtest::WriteFile(name, "an older movie");
    // The name comes back as if the movie had just been made, so a caller cannot tell from it
    // whether anything was written.
    EXPECT_EQ(engine->CreateAVIMovie(folder, "cam"), name);
    EXPECT_EQ(qvtest::ReadFile(name), "an older movie");
}

TEST_F(MediaFiles, ABufferMovieNeedsTwoImagesAndAFolder)
{
    Fill(1);
    const std::string folder = folders.data.File("Movies/");
    fs::create_directories(folder);
    // One image has no time step to take a frame duration from, so no movie is made.
    EXPECT_EQ(engine->CreateAVIMovie(folder, "cam"), "");
    // Neither side is a multiple of four. The movie below comes out at 644 x 484, the next
    // multiples of four.
    Fill(2, 642, 482);
    archive().ImageFolder = "";
    // An empty folder argument means the archive's folder. When that is empty as well there is
    // nowhere to write, and the result is an empty name.
    EXPECT_EQ(engine->CreateAVIMovie("", "cam"), "");
    archive().ImageFolder = folder;
    const std::string movie = engine->CreateAVIMovie("", "cam");
    ASSERT_NE(movie, "");
    const qvtest::MovieFacts facts = qvtest::ProbeMovie(movie);
    EXPECT_EQ(facts.error, "");
    EXPECT_EQ(facts.width, 644);
    EXPECT_EQ(facts.height, 484);
    EXPECT_EQ(facts.frames, 2);
    EXPECT_EQ(Reports(), "");
}

TEST_F(MediaFiles, AMovieIsMadeOfTheBufferAsItWasWhenAsked)
{
    Fill(4);
    const std::string folder = folders.data.File("Movies/");
    fs::create_directories(folder);
    // A frame arriving while the movie pumps messages belongs to the next alert.
    TCorvaImageList* buffer = engine->ImageBuffer.get();
    // A queued call is run only when this thread handles its events, so the frame can arrive only
    // while CreateAVIMovie is pumping messages. Its size differs too, which would upset a movie
    // that picked it up.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [buffer] { buffer->Add(Picture(9, 64, 48), Stamp(FrameTime(9))); },
        Qt::QueuedConnection);
    const std::string movie = engine->CreateAVIMovie(folder, "cam");
    EXPECT_EQ(movie, folder + "cam" + Stamp(FrameTime(0)) + Stamp(FrameTime(3)).substr(11) + ".avi");
    // Five images show that the queued frame did arrive during the call. The four frames of the
    // movie then show that it was left out.
    EXPECT_EQ(buffer->Count(), 5);
    EXPECT_EQ(qvtest::ProbeMovie(movie).frames, 4);
}

// Builds a stored set by hand, database rows and files both, without going through the engine's
// archive. That lets a test choose the format and damage single files before it asks for the
// movie.
class SequenceMovies : public MediaFiles
{
protected:
    // A stored alert set of count images, one every 0.5 s, with its files in the archive folder.
    TSequence& Store(int count, const std::string& extension)
    {
        const std::string folder = archive().ImageFolder;
        fs::create_directories(folder);
        const TCorvaDateTime start(FrameTime(0));
        int row = -1;
        EXPECT_TRUE(engine->EventDatabase->StartImageSequence(1, start, folder, "seq", extension, &row));
        for (int i = 0; i < count; ++i) {
            // Every second frame time is used, which makes the step 0.5 s: image 1 has the time of
            // frame 2.
            const TDateTime time = FrameTime(2 * i);
            EXPECT_TRUE(engine->EventDatabase->AddImage(1, TCorvaDateTime(time), row));
            const std::string path = folder + "seq" + Stamp(time) + "." + extension;
            if (extension == "jpg")
                WriteJpegFile(path, Picture(i));
            else
                WriteBmpFile(path, Picture(i));
        }
        // The fixture owns the sequence. Another call of Store destroys the one before, so a
        // reference from an earlier call must not be used after it.
        sequence = std::make_unique<TSequence>(engine->EventDatabase.get());
        sequence->RowId = row;
        sequence->Type = 1;
        sequence->Count = count;
        sequence->FilePath = folder;
        sequence->FilePrefix = "seq";
        sequence->FileExt = extension;
        sequence->StartTime = start;
        // The last image's time: with three images that is frame 4, one second after the start.
        sequence->FinishTime = TCorvaDateTime(FrameTime(2 * (count - 1)));
        return *sequence;
    }
    std::string ImageFile(int i, const std::string& extension) const
    {
        return archive().ImageFolder + "seq" + Stamp(FrameTime(2 * i)) + "." + extension;
    }
    // Hides the base fixture's method with a const one, because ImageFile is const and could not
    // call the other.
    TImages::TConfiguration& archive() const { return *engine->Images->Configuration; }

    std::unique_ptr<TSequence> sequence;
};

TEST_F(SequenceMovies, TwoImagesGiveATwoFrameMovieAtTheSpeed)
{
    TSequence& stored = Store(2, "jpg");
    const std::string folder = folders.data.File("Movies/");
    fs::create_directories(folder);
    const std::string movie = engine->CreateAVIMovie(folder, &stored, 2);
    // A movie of a stored set is named by the set's own prefix and its start time alone. The last
    // time is not added, as it is for a movie of the buffer.
    EXPECT_EQ(movie, folder + "seq" + Stamp(FrameTime(0)) + ".avi");
    const qvtest::MovieFacts facts = qvtest::ProbeMovie(movie);
    ASSERT_EQ(facts.error, "");
    EXPECT_EQ(facts.frames, 2);
    EXPECT_EQ(facts.frameDuration, 2'500'000);  // 0.5 s between images, played twice as fast
    EXPECT_EQ(qvtest::RunFfprobe(movie).errors, "");
    EXPECT_EQ(Reports(), "");
}

TEST_F(SequenceMovies, ASpeedBelowOneCountsAsOne)
{
    TSequence& stored = Store(3, "bmp");
    // A speed of 0 would otherwise divide by zero or stretch the time. Counted as 1, it leaves the
    // 0.5 s step as it is: 5,000,000 units of 100 ns.
    const std::string movie = engine->CreateAVIMovie("", &stored, 0);
    EXPECT_EQ(movie, archive().ImageFolder + "seq" + Stamp(FrameTime(0)) + ".avi");
    EXPECT_EQ(qvtest::ProbeMovie(movie).frameDuration, 5'000'000);
    EXPECT_EQ(qvtest::ProbeMovie(movie).frames, 3);
}

TEST_F(SequenceMovies, FilesAreReadByTheirContentAndAMissingOneByThePlaceholder)
{
    // Three images with three different fates: a proper bitmap, a JPEG under a bitmap's name and a
    // file that is missing. The movie must still get three frames.
    TSequence& stored = Store(3, "bmp");
    // The second image was stored as JPEG under the set's BMP name; the third is gone.
    WriteJpegFile(ImageFile(1, "bmp"), Picture(1));
    fs::remove(ImageFile(2, "bmp"));
    // The build ships the placeholder beside the program; a suite built alone may not have it yet.
    const std::string placeholder = ProgramFolder() + "WWW/images/noimage.jpg";
    // Remembers whether the test made the placeholder itself, so that it removes only its own and
    // leaves the one the build provided.
    const bool ownPlaceholder = !fs::exists(placeholder);
    if (ownPlaceholder) {
        fs::create_directories(fs::path(placeholder).parent_path());
        WriteJpegFile(placeholder, Picture(5, 320, 240));
    }
    const std::string movie = engine->CreateAVIMovie("", &stored, 1);
    // Removed before the first check, so a failing one cannot leave it behind for other tests.
    if (ownPlaceholder)
        fs::remove(placeholder);
    EXPECT_EQ(Reports(), "");
    const qvtest::MovieFacts facts = qvtest::ProbeMovie(movie);
    EXPECT_EQ(facts.error, "");
    EXPECT_EQ(facts.frames, 3);
    EXPECT_EQ(facts.width, 32);
}

// An image that is there but is no picture gets the placeholder's frame, as a missing one does:
// one bad file does not cost the movie. A FIFO is not even opened: read the usual way it would
// wait for a writer, and the window with it, for ever.
TEST_F(SequenceMovies, AnImageThatIsThereButDoesNotDecodeGetsThePlaceholderFrame)
{
    // The encoded picture as a string, because the test's file writer takes text.
    const std::string jpeg = [] {
        const std::vector<std::uint8_t> bytes = EncodeJpeg(Picture(1));
        return std::string(bytes.begin(), bytes.end());
    }();
    // Each case has a function that spoils the file at the path it is given, after Store has
    // written a good one there.
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> spoil;
    } cases[] = {
        {"not a picture", [](const std::string& path) { qvtest::WriteFile(path, "not a picture at all"); }},
        {"cut short", [&](const std::string& path) { qvtest::WriteFile(path, jpeg.substr(0, jpeg.size() / 2)); }},
        {"a FIFO",
         [](const std::string& path) {
             // mkfifo does not replace an existing file, so the good image has to go first.
             fs::remove(path);
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         }},
    };
    const std::string placeholder = ProgramFolder() + "WWW/images/noimage.jpg";
    const bool ownPlaceholder = !fs::exists(placeholder);
    if (ownPlaceholder) {
        fs::create_directories(fs::path(placeholder).parent_path());
        WriteJpegFile(placeholder, Picture(5, 320, 240));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the same names and times. An emptied folder keeps the movie and the
        // spoilt file of one case from being found by the next.
        fs::remove_all(archive().ImageFolder);
        TSequence& stored = Store(3, "jpg");
        // The middle image is spoilt, so good frames must come both before and after the
        // placeholder's.
        c.spoil(ImageFile(1, "jpg"));
        const std::string movie = engine->CreateAVIMovie("", &stored, 1);
        EXPECT_EQ(Reports(), "");
        const qvtest::MovieFacts facts = qvtest::ProbeMovie(movie);
        EXPECT_EQ(facts.error, "");
        EXPECT_EQ(facts.frames, 3);
    }
    if (ownPlaceholder)
        fs::remove(placeholder);
}

TEST_F(SequenceMovies, MoreThanFiveHundredImagesAreRefusedWithAWarning)
{
    TSequence& stored = Store(2, "jpg");
    // The set still has only two files. The refusal goes by the Count field, before any image is
    // read.
    stored.Count = 501;
    dialogs->ExpectMessageBox(idOk, "For practical file size reasons, sequences with greater than 500 frames cannot "
                                    "be converted to a movie.");
    EXPECT_EQ(engine->CreateAVIMovie("", &stored, 1), "");
    ASSERT_EQ(dialogs->Calls().size(), 1u);
    EXPECT_EQ(dialogs->Calls()[0].Caption, "Warning");
    EXPECT_EQ(dialogs->Calls()[0].Icon, TMsgIcon::Warning);
    // Just the two images: no movie was begun before the refusal.
    EXPECT_EQ(FolderNames(archive().ImageFolder).size(), 2u);
    // A set of one and no set at all are refused without a dialog. None is scripted for them.
    stored.Count = 1;
    EXPECT_EQ(engine->CreateAVIMovie("", &stored, 1), "");
    EXPECT_EQ(engine->CreateAVIMovie("", nullptr, 1), "");
}

// ---------------------------------------------------------------------------------------------
// The archive
// ---------------------------------------------------------------------------------------------

TEST_F(MediaFiles, TheArchiveWritesItsFilesAndCommitsItsSetWithTheAlert)
{
    Fill(30);
    archive().SaveAVIMovie = true;
    engine->PendingArchive = true;
    // Returns the row number of the new set, or -1 when nothing was recorded. The pending flag
    // must be cleared either way.
    const std::int64_t id = engine->SaveImagesToFolder();
    ASSERT_GT(id, 0) << Reports();
    EXPECT_FALSE(engine->PendingArchive);
    const std::string database = folders.data.File("Quorvane.dat");
    const std::string folder = archive().ImageFolder;
    const auto rows = storetest::Rows(database, "SELECT [id], [type], [start], [trigger], [finish], [count], "
                                                "[filepath], [fileprefix], [fileext] FROM [sequences]");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{std::to_string(id), "1", TCorvaDateTime(FrameTime(0)).ToSqlStamp(),
                                                 TCorvaDateTime(FrameTime(10)).ToSqlStamp(),
                                                 TCorvaDateTime(FrameTime(29)).ToSqlStamp(), "30", folder, "cam", "jpg"}));
    // The alert's row comes with its set, in the same transaction.
    EXPECT_EQ(storetest::Rows(database, "SELECT [sequence], [trigger] FROM [alerts]"),
              (std::vector<std::vector<std::string>>{{std::to_string(id), "10"}}));
    // The rows count from 1, while the alert's trigger counts from 0. Trigger 10 is therefore the
    // image whose index here is 11.
    const auto images = storetest::Rows(database, "SELECT [index], [sequence], [timestamp] FROM [images] ORDER BY [index]");
    ASSERT_EQ(images.size(), 30u);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(images[i], (std::vector<std::string>{std::to_string(i + 1), std::to_string(id),
                                                       TCorvaDateTime(FrameTime(i)).ToSqlStamp()}));
    std::vector<std::string> expected;
    for (int i = 0; i < 30; ++i)
        expected.push_back("cam" + Stamp(FrameTime(i)) + ".jpg");
    std::sort(expected.begin(), expected.end());
    // The movie waits for the alert's row, and is made of the frames as they were.
    EXPECT_EQ(FolderNames(folder), expected);
    // Replaces the buffer before the movie is made. The 30 frames counted below can then come only
    // from what the archive kept aside for it.
    Fill(3);
    engine->MakeArchiveMovie();
    const std::string movie = "cam" + Stamp(FrameTime(0)) + Stamp(FrameTime(29)).substr(11) + ".avi";
    expected.push_back(movie);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(folder), expected);
    EXPECT_EQ(qvtest::ProbeMovie(folder + movie).frames, 30);
    EXPECT_NE(LogText().find("Camera Images successfully saved to \"" + folder + "\""), std::string::npos);

    // A second alert is a set of its own; names another record holds are left to it.
    Fill(2);
    camera().CompressImages = false;
    const std::int64_t second = engine->SaveImagesToFolder();
    EXPECT_GT(second, id);
    // The format is stored with each set, so one folder can hold sets of both kinds.
    EXPECT_EQ(storetest::Single(database, "SELECT [fileext] FROM [sequences] WHERE [id] = " + std::to_string(second)),
              "bmp");
    // The second alert has the same first two frame times as the first one, but its names end in
    // .bmp and so do not meet the JPEG files.
    EXPECT_EQ(ReadBmpFile(folder + "cam" + Stamp(FrameTime(1)) + ".bmp").Width(), 32);
}

TEST_F(MediaFiles, TheArchiveSavesTheBufferAsItWasWhenAsked)
{
    Fill(5);
    TCorvaImageList* buffer = engine->ImageBuffer.get();
    // Queued as in the movie test above: if the save handles events, the extra frame reaches the
    // buffer in the middle of it. Files and rows must still number five.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [buffer] { buffer->Add(Picture(9), Stamp(FrameTime(40))); },
        Qt::QueuedConnection);
    const std::int64_t id = engine->SaveImagesToFolder();
    ASSERT_GT(id, 0);
    EXPECT_EQ(FolderNames(archive().ImageFolder).size(), 5u);
    EXPECT_EQ(storetest::Single(folders.data.File("Quorvane.dat"), "SELECT COUNT(*) FROM [images]"), "5");
}

// One reason for refusing to archive, with the message it must leave in the log. Each row of the
// table breaks one condition and leaves the other two in order.
struct RefusalCase
{
    const char* name;
    bool empty;
    bool lowDisk;
    bool saveImages;
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class ArchiveRefusals : public MediaFiles, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(ArchiveRefusals, ReportAndWriteNothing)
{
    const RefusalCase& c = GetParam();
    Fill(c.empty ? 0 : 3);
    archive().LowDiskSpace = c.lowDisk;
    archive().SaveImages = c.saveImages;
    // A refused archive is no longer pending either; left set, the flag would say that one is
    // still to come.
    engine->PendingArchive = true;
    EXPECT_EQ(engine->SaveImagesToFolder(), -1);
    EXPECT_NE(LogText().find(std::string("TCorvaForm::TCorva::SaveImagesToFolder: ") + c.message), std::string::npos)
        << LogText();
    EXPECT_FALSE(engine->PendingArchive);
    // The refusal comes before anything is created, so not even the folder appears.
    EXPECT_FALSE(fs::exists(archive().ImageFolder));
    EXPECT_EQ(storetest::Single(folders.data.File("Quorvane.dat"), "SELECT COUNT(*) FROM [sequences]"), "0");
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveRefusals,
                         ::testing::Values(RefusalCase{"Empty", true, false, true, "No Images have been stored yet"},
                                           RefusalCase{"LowDisk", false, true, true, "Low Disk Space"},
                                           RefusalCase{"Off", false, false, false, "Image Archiving not Enabled"}));

TEST_F(MediaFiles, AnArchiveWhoseSetCannotBeRecordedIsReportedAndNeverToldAsSaved)
{
    Fill(3);
    archive().SaveAVIMovie = true;
    engine->PendingArchive = true;
    // The event database cannot take the set's row.
    fs::remove(folders.data.File("Quorvane.dat"));
    EXPECT_EQ(engine->SaveImagesToFolder(), -1);
    const std::string log = Reports();
    // Neither half may be missing: a report of the failure must be there and the word of success
    // must not.
    EXPECT_EQ(log.find("successfully saved"), std::string::npos) << log;
    EXPECT_NE(log.find("TCorvaForm::TCorva::SaveImagesToFolder: Unable to record the image set in the event database"),
              std::string::npos)
        << log;
    // Image files without a database row would belong to no set, so none may remain once the row
    // could not be written.
    EXPECT_EQ(FolderNames(archive().ImageFolder), std::vector<std::string>{});
    // The movie is all that can be kept of the alert.
    EXPECT_TRUE(engine->ArchiveMovie);
    EXPECT_FALSE(engine->PendingArchive);
}

// An alert whose row cannot be written while the program runs is said in the log with the reason,
// once, as the archive's failures are; the alert store's worker found it and nobody said it.
TEST_F(MediaFiles, AnAlertThatCannotBeRecordedIsReportedWithItsReason)
{
    const std::string database = folders.data.File("Quorvane.dat");
    // Each case spoils the database or the buffer and names the reason that must follow the fixed
    // part of the report.
    struct Case
    {
        const char* name;
        std::function<void()> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"a damaged database file", [&] { qvtest::WriteFile(database, std::string(4096, 'x')); },
         "file is not a database"},
        {"a database whose schema is not ours",
         [&] { storetest::RunSql(database, "CREATE TRIGGER [images] AFTER INSERT ON [images] BEGIN SELECT 1; END;"); },
         "The database is not an event database: unexpected trigger [images]"},
        // Without an archive the alert's own set needs the frames' capture times.
        {"frames whose names carry no time",
         [&] {
             // A name without a capture time, unlike those Fill uses. The alert's own set takes
             // its times from the names, so it cannot be recorded.
             engine->ImageBuffer->Clear();
             engine->ImageBuffer->Add(Picture(0), "Bitmap1");
         },
         "The alert has no capture times"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty, proper database and a proper buffer, because the case
        // before has ruined one of them.
        fs::remove(database);
        storetest::MakeEventDatabase(database);
        Fill(3);
        const std::size_t before = Reports().size();
        c.spoil();
        engine->RecordAlert();
        // Finish waits for the store's worker, and sendPostedEvents then runs what was queued for
        // this thread. Without both steps the log could be read before the report is in it.
        engine->AlertStore->Finish();
        QCoreApplication::sendPostedEvents();
        const std::string log = Reports().substr(before);
        EXPECT_NE(log.find(std::string("TEventLog::AddAlert: Unable to record the alert in the event database: ") + c.reason),
                  std::string::npos)
            << log;
        // Counting line ends shows that the failure is told once and that nothing else was logged
        // along with it.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
}

// Two alerts closer than the ring: the second one's images before its trigger are the first one's
// images after it. Each set holds every frame of its alert, the shared files included, and the
// alert's trigger index points at its trigger image.
TEST_F(MediaFiles, AnAlertCloseToTheOneBeforeKeepsEveryFrameAndItsTrigger)
{
    const std::string database = folders.data.File("Quorvane.dat");
    // The three alerts hold frames 0 to 29, 20 to 49 and 25 to 54, with their triggers at 10, 30
    // and 35. Frames 25 to 29 belong to all three.
    struct Alert
    {
        int first;  // its first frame; the trigger is 10 frames later
        std::int64_t set = -1;
    } alerts[] = {{0}, {20}, {25}};
    for (Alert& alert : alerts) {
        FillFrom(alert.first, 30);
        alert.set = engine->SaveImagesToFolder();
        ASSERT_GT(alert.set, 0) << Reports();
        // SaveImagesToFolder has already stored the alert's row together with the set. Adding the
        // alert under the same set must leave that row as the only one, which is why three are
        // counted below and not six.
        engine->EventLog->AddAlert(alert.set);
    }
    ExpectOnlySavedLines(3);
    EXPECT_EQ(storetest::Single(database, "SELECT COUNT(*) FROM [alerts]"), "3");
    for (const Alert& alert : alerts) {
        SCOPED_TRACE("alert from frame " + std::to_string(alert.first));
        const std::string set = std::to_string(alert.set);
        EXPECT_EQ(storetest::Rows(database, "SELECT [start], [trigger], [finish], [count] FROM [sequences] WHERE "
                                            "[id] = " + set),
                  (std::vector<std::vector<std::string>>{{TCorvaDateTime(FrameTime(alert.first)).ToSqlStamp(),
                                                          TCorvaDateTime(FrameTime(alert.first + 10)).ToSqlStamp(),
                                                          TCorvaDateTime(FrameTime(alert.first + 29)).ToSqlStamp(),
                                                          "30"}}));
        const auto images =
            storetest::Rows(database, "SELECT [timestamp] FROM [images] WHERE [sequence] = " + set + " ORDER BY [index]");
        ASSERT_EQ(images.size(), 30u);
        for (int i = 0; i < 30; ++i) {
            EXPECT_EQ(images[i][0], TCorvaDateTime(FrameTime(alert.first + i)).ToSqlStamp());
            // Each row's file must be there and readable, whichever of the alerts wrote it.
            EXPECT_EQ(ReadJpegFile(archive().ImageFolder + "cam" + Stamp(FrameTime(alert.first + i)) + ".jpg").Width(),
                      32);
        }
        // One alert row per set, its trigger index the trigger image's place.
        EXPECT_EQ(storetest::Rows(database, "SELECT [trigger] FROM [alerts] WHERE [sequence] = " + set),
                  (std::vector<std::vector<std::string>>{{"10"}}));
    }
}

// A name that holds another picture (a clock set back, another copy with the same folder and
// prefix storing a frame of the same millisecond) stays its record's; the frame takes the next
// free millisecond's name, and the set keeps every image, each row naming its own file.
TEST_F(MediaFiles, AFrameWhoseNameHoldsAnotherPictureTakesTheNextFreeMillisecond)
{
    const std::string database = folders.data.File("Quorvane.dat");
    const std::string folder = archive().ImageFolder;
    fs::create_directories(folder);
    const double ms = 1 / 86400000.0;
    // Frame 0 finds its own name taken. Frame 3 finds both its own name and the one a millisecond
    // later taken, so it has to look further than one step.
    const std::vector<TDateTime> others = {FrameTime(0), FrameTime(3), FrameTime(3) + ms};
    // These pictures are 8 wide and the frames 32, so the width alone tells whose picture a file
    // holds.
    for (const TDateTime at : others)
        WriteJpegFile(folder + "cam" + Stamp(at) + ".jpg", Picture(99, 8, 8));
    Fill(30);
    const std::int64_t set = engine->SaveImagesToFolder();
    ASSERT_GT(set, 0) << Reports();
    // The times the set must end up with: frame 0 moves by 1 ms to 13:05:09.001 and frame 3 by 2
    // ms to 13:05:09.752. The others keep theirs. The set's start moves with frame 0.
    const auto named = [&](int i) { return TDateTime(FrameTime(i) + (i == 0 ? 1 : i == 3 ? 2 : 0) * ms); };
    EXPECT_EQ(storetest::Rows(database, "SELECT [start], [trigger], [count] FROM [sequences] WHERE [id] = " +
                                            std::to_string(set)),
              (std::vector<std::vector<std::string>>{{TCorvaDateTime(named(0)).ToSqlStamp(),
                                                      TCorvaDateTime(FrameTime(10)).ToSqlStamp(), "30"}}));
    EXPECT_EQ(storetest::Single(database, "SELECT [trigger] FROM [alerts] WHERE [sequence] = " + std::to_string(set)),
              "10");
    const auto images = storetest::Rows(database, "SELECT [timestamp] FROM [images] WHERE [sequence] = " +
                                                      std::to_string(set) + " ORDER BY [index]");
    ASSERT_EQ(images.size(), 30u);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(images[i][0], TCorvaDateTime(named(i)).ToSqlStamp()) << i;
        EXPECT_EQ(ReadJpegFile(folder + "cam" + Stamp(named(i)) + ".jpg").Width(), 32) << i;
    }
    for (const TDateTime at : others)
        EXPECT_EQ(ReadJpegFile(folder + "cam" + Stamp(at) + ".jpg").Width(), 8);
    // 3 files that were there before and 30 new ones: none was overwritten and no frame was left
    // out.
    EXPECT_EQ(FolderNames(folder).size(), 33u);
}

// What a kill leaves between an archive's files and its commit: files its journal lists that no
// row names. The next start takes exactly those back.
TEST_F(MediaFiles, TheStartUpSweepTakesBackTheFilesOfAnArchiveKilledBeforeItsCommit)
{
    Fill(3);
    const std::int64_t set = engine->SaveImagesToFolder();
    ASSERT_GT(set, 0) << Reports();
    const std::string folder = archive().ImageFolder;
    // Three kinds of file are told apart. The recorded one is in the journal and has a row, the
    // orphan is in the journal without a row, and the unlisted one has neither. Only the orphan
    // may go.
    const std::string recorded = "cam" + Stamp(FrameTime(1)) + ".jpg";
    const std::string orphan = "cam" + Stamp(FrameTime(5)) + ".jpg";
    const std::string unlisted = "cam" + Stamp(FrameTime(6)) + ".jpg";
    for (const std::string& name : {orphan, unlisted})
        WriteJpegFile(folder + name, Picture(5));
    const std::string outside = folders.data.File("precious.jpg");
    qvtest::WriteFile(outside, "precious");
    // A link under a name that the archive could have given, also listed in the journal. Neither
    // the link nor the file it points to may be removed.
    fs::create_symlink(outside, folder + "cam" + Stamp(FrameTime(7)) + ".jpg");
    // The journal's lines are the folder, the prefix, the extension and then one file name each.
    // The last name climbs out of the folder and must not be followed.
    qvtest::WriteFile(folders.data.File("QuorvaneArchive.999999"),
                      folder + "\ncam\njpg\n" + recorded + "\n" + orphan + "\n" + "cam" + Stamp(FrameTime(7)) +
                          ".jpg\n../precious.jpg\n");

    engine->SweepStaleTemporaries();
    // The journals are swept by the alert store, ahead of any alert handed over after.
    engine->AlertStore->Finish();
    EXPECT_FALSE(fs::exists(folders.data.File("QuorvaneArchive.999999")));
    EXPECT_FALSE(fs::exists(folder + orphan));
    EXPECT_TRUE(fs::exists(folder + recorded)) << "named by a row";
    EXPECT_TRUE(fs::exists(folder + unlisted)) << "not the journal's";
    EXPECT_EQ(qvtest::ReadFile(outside), "precious");
    EXPECT_TRUE(fs::is_symlink(folder + "cam" + Stamp(FrameTime(7)) + ".jpg"));
    ExpectOnlySavedLines(1);  // the archive's own, before the sweep
}

// The database refuses the alert (its file system is full): one report with SQLite's reason, and
// not one image file left without its row.
TEST_F(MediaFiles, ADatabaseOnAFullDiskRefusesTheAlertOnceWithItsReasonAndKeepsNoFile)
{
    const std::string small = folders.data.File("small/");
    fs::create_directories(small);
    // Mounting needs rights that an ordinary test run may not have, in which case the test is
    // skipped and does not fail.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
        GTEST_SKIP() << "mounting a small file system is not allowed here (" << std::strerror(errno) << ")";
    struct TUnmount
    {
        std::string path;
        // The engine still has its database open on this file system when the test ends, and a
        // plain unmount would be refused as busy. The lazy one detaches it now and lets it go with
        // the last open file.
        ~TUnmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    const std::string database = small + "Quorvane.dat";
    storetest::MakeEventDatabase(database);
    engine->EventDatabase = std::make_unique<TEventDatabase>(engine->Utility, database);
    // The program has its connection open before the disk fills, as it has while it runs.
    ASSERT_EQ(engine->EventDatabase->RecordedFileNames(1, archive().ImageFolder, "cam", "jpg"),
              std::vector<std::string>{});
    // What room is left goes to a file of its own.
    {
        const std::string block(4096, 'x');
        std::FILE* filler = std::fopen((small + "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        // Each block is flushed at once. Otherwise stdio could hold it in memory and the full disk
        // would show only when the file is closed.
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    Fill(30);
    archive().SaveAVIMovie = false;
    EXPECT_EQ(engine->SaveImagesToFolder(), -1);
    const std::string log = Reports();
    const std::string report =
        "TCorvaForm::TCorva::SaveImagesToFolder: Unable to record the image set in the event database: "
        "database or disk is full";
    EXPECT_NE(log.find(report), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(log.find("Unknown Exception"), std::string::npos) << log;
    // The archive folder is on the ordinary disk, so the images themselves could be written. They
    // have to be taken back because the database refused their set.
    EXPECT_EQ(FolderNames(archive().ImageFolder), std::vector<std::string>{});
    // The journal that lists an archive's files until its commit must be gone as well. A search
    // backwards from place 0 matches only at the start of the name.
    for (const std::string& name : FolderNames(folders.data.File("")))
        EXPECT_NE(name.rfind("QuorvaneArchive.", 0), 0u) << name;
}

TEST_F(MediaFiles, TheArchiveFolderDefaultsToTheDataFolder)
{
    Fill(2);
    archive().ImageFolder = "";
    ASSERT_GT(engine->SaveImagesToFolder(), 0);
    // With no folder configured the images go to Images under the data folder, which is created
    // when needed.
    EXPECT_EQ(FolderNames(folders.data.File("Images/")).size(), 2u);
}

// What lies in the folder before an alert of two images is archived, and which of it the clean-up
// must take away. Whatever is not listed as gone has to survive.
struct CleanCase
{
    const char* name;
    int maximumAge;  // days; 0 none
    int maximumImages;  // 0 none
    std::vector<std::pair<std::string, double>> before;  // name, age in days
    std::vector<std::string> gone;
};

void PrintTo(const CleanCase& c, std::ostream* out)
{
    *out << c.name;
}

class ArchiveCleanUp : public MediaFiles, public ::testing::WithParamInterface<CleanCase>
{
};

TEST_P(ArchiveCleanUp, RemovesExactlyWhatIsTooOldOrTooMany)
{
    const CleanCase& c = GetParam();
    const std::string folder = archive().ImageFolder;
    fs::create_directories(folder);
    for (const auto& [name, age] : c.before) {
        qvtest::WriteFile(folder + name, "old");
        // Comes after the write, which would otherwise set the time to now.
        Age(folder + name, age);
    }
    archive().MaximumImageAge = c.maximumAge;
    archive().MaximumImages = c.maximumImages;
    Fill(2);
    ASSERT_GT(engine->SaveImagesToFolder(), 0);

    // The two images just saved count towards the limit but must themselves remain.
    std::vector<std::string> expected{"cam" + Stamp(FrameTime(0)) + ".jpg", "cam" + Stamp(FrameTime(1)) + ".jpg"};
    for (const auto& entry : c.before)
        if (std::find(c.gone.begin(), c.gone.end(), entry.first) == c.gone.end())
            expected.push_back(entry.first);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(folder), expected);
}

TEST_F(MediaFiles, AnArchiveThatFailsPartWayClosesItsSetWithWhatItStoredAndReportsOnce)
{
    Fill(30);
    archive().SaveAVIMovie = true;
    const std::string folder = archive().ImageFolder;
    // The fourth image's temporary name is taken by a folder: its file cannot be written, as on
    // a full or read-only disk.
    const std::string blocked = ".cam" + Stamp(FrameTime(3)) + ".jpg." + std::to_string(getpid()) + ".part";
    // The folder has the very name under which the fourth image would be written before it takes
    // its final one, so opening it as a file fails.
    fs::create_directories(folder + blocked);
    // A part of an alert is still worth storing: the call succeeds and returns the shortened set.
    const std::int64_t id = engine->SaveImagesToFolder();
    ASSERT_GT(id, 0);
    const std::string database = folders.data.File("Quorvane.dat");
    // Its times are those of the images it holds; the trigger, cut off, is the last of them.
    EXPECT_EQ(storetest::Rows(database, "SELECT [trigger], [finish], [count] FROM [sequences] WHERE [id] = " +
                                            std::to_string(id)),
              (std::vector<std::vector<std::string>>{{TCorvaDateTime(FrameTime(2)).ToSqlStamp(),
                                                      TCorvaDateTime(FrameTime(2)).ToSqlStamp(), "3"}}));
    EXPECT_EQ(storetest::Single(database, "SELECT [trigger] FROM [alerts] WHERE [sequence] = " + std::to_string(id)),
              "2");
    EXPECT_EQ(storetest::Single(database, "SELECT COUNT(*) FROM [images]"), "3");
    std::vector<std::string> written{blocked};
    // A dot sorts before any letter, so this list is already in the order FolderNames gives, with
    // the blocked name first.
    for (int i = 0; i < 3; ++i)
        written.push_back("cam" + Stamp(FrameTime(i)) + ".jpg");
    EXPECT_EQ(FolderNames(folder), written);
    const std::string log = LogText();
    const std::string report = "TCorvaForm::TCorva::SaveImagesToFolder: Unable to Save Image File";
    ASSERT_NE(log.find(report), std::string::npos) << log;
    // Searches on from just past the first report, so a second one anywhere in the log would be
    // found.
    EXPECT_EQ(log.find(report, log.find(report) + 1), std::string::npos) << log;
    // No movie of a set cut short.
    EXPECT_FALSE(engine->ArchiveMovie);
    EXPECT_FALSE(engine->PendingArchive);
}

// Names in the form the archive gives. For the age limit the tests set the file's last-written
// time themselves, so the dates in these names do not have to agree with the day the tests run.
const std::string Old = "cam_2026-11-01_10-00-00-000";
const std::string Recent = "cam_2026-12-12_10-00-00-000";

// With a limit of 3, three old JPEGs and the two new ones make five, so the two oldest go; the
// lone bitmap and movie are counted apart. With both limits, age takes the 8-day-old file first,
// then four are left and one more goes. Extensions match in either case, and cam2 is another
// prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveCleanUp,
    ::testing::Values(
        CleanCase{"AgeOnly",
                  5,
                  0,
                  {{Old + ".jpg", 8}, {Old + ".BMP", 8}, {Old + ".avi", 8}, {Old + "_10-00-09-000.avi", 8},
                   {Recent + ".jpg", 2}, {Recent + "_10-00-09-000.avi", 2},
                   // Not the archive's: another prefix, other names, a file of another extension.
                   {"cam2_2026-11-01_10-00-00-000.jpg", 8}, {"camera notes.txt", 8}, {Old + ".txt", 8},
                   {Old + ".avi.part", 8}},
                  {Old + ".jpg", Old + ".BMP", Old + ".avi", Old + "_10-00-09-000.avi"}},
        CleanCase{"CountKeepsTheNewestNamesPerExtension",
                  0,
                  3,
                  {{"cam_2026-12-01_10-00-00-000.jpg", 1}, {"cam_2026-12-02_10-00-00-000.jpg", 1},
                   {"cam_2026-12-03_10-00-00-000.jpg", 1}, {"cam_2026-12-01_10-00-00-000.bmp", 1},
                   {Old + ".avi", 400}, {"cam2_2026-12-01_10-00-00-000.jpg", 1}},
                  {"cam_2026-12-01_10-00-00-000.jpg", "cam_2026-12-02_10-00-00-000.jpg"}},
        CleanCase{"AgeAndCount",
                  5,
                  3,
                  {{Old + ".jpg", 8}, {"cam_2026-12-10_10-00-00-000.jpg", 1}, {"cam_2026-12-11_10-00-00-000.jpg", 1}},
                  {Old + ".jpg", "cam_2026-12-10_10-00-00-000.jpg"}},
        CleanCase{"NoLimits", 0, 0, {{Old + ".jpg", 800}, {Old + ".avi", 800}}, {}}));

TEST_F(MediaFiles, AfterTheClockIsSetBackTheCountKeepsTheImagesSavedLast)
{
    // Two alerts of three images each, the second after the clock went back a day: its names are
    // the smaller ones, yet its images are the ones saved last.
    archive().MaximumImages = 3;
    const double day = 1.0;
    std::vector<TDateTime> first;
    std::vector<TDateTime> second;
    // The first alert is stamped 15 December and the second 14 December, although it is saved
    // later. Going by the names alone would keep the wrong three.
    for (int i = 0; i < 3; ++i) {
        first.push_back(FrameTime(i) + day);
        second.push_back(FrameTime(i));
    }
    FillAt(first);
    ASSERT_GT(engine->SaveImagesToFolder(), 0) << Reports();
    FillAt(second);
    const std::int64_t id = engine->SaveImagesToFolder();
    ASSERT_GT(id, 0) << Reports();

    std::vector<std::string> expected;
    for (const TDateTime time : second)
        expected.push_back("cam" + Stamp(time) + ".jpg");
    EXPECT_EQ(FolderNames(archive().ImageFolder), expected);
    // Every image row of the alert just saved still names its file.
    const auto stamps = storetest::Rows(folders.data.File("Quorvane.dat"),
                                        "SELECT [timestamp] FROM [images] WHERE [sequence] = " + std::to_string(id));
    // Removing the new files instead would leave these three rows pointing at nothing.
    EXPECT_EQ(stamps.size(), 3u);
}

// With 900,000 files in the archive every alert froze the window for seconds while its clean-up
// read the folder three times. The folder is read once; later alerts only add and remove.
TEST_F(MediaFiles, AlertsKeepTheArchiveCountWithoutReadingItsFolderAgain)
{
    archive().MaximumImages = 4;
    int reads = 0;
    for (int alert = 0; alert < 3; ++alert) {
        SCOPED_TRACE(alert);
        FillFrom(3 * alert, 3);
        ASSERT_GT(engine->SaveImagesToFolder(), 0) << Reports();
        std::vector<std::string> expected;
        // The last four frames so far: alert 0 keeps 0 to 2, alert 1 keeps 2 to 5 and alert 2
        // keeps 5 to 8.
        for (int i = std::max(0, 3 * alert + 3 - 4); i < 3 * alert + 3; ++i)
            expected.push_back("cam" + Stamp(FrameTime(i)) + ".jpg");
        EXPECT_EQ(FolderNames(archive().ImageFolder), expected);
        if (alert == 0)
            reads = engine->ArchiveIndex->Reads();
    }
    // The number of reads is noted after the first alert and must not have grown since, although
    // files were added and removed each time.
    EXPECT_EQ(engine->ArchiveIndex->Reads(), reads);
}

// Two copies of one data folder store an alert each while a third process holds the event
// database's lock (a copy stopped in the middle of a write): the log names that process as the
// holder each copy waits for, once a copy, and never a copy that only waits itself, as one that
// held the archive's lock through its wait for the database's was named; once the holder lets go,
// both alerts are stored whole.
TEST_F(MediaFiles, CopiesWaitingForTheDatabaseLogItsHolderNeverEachOther)
{
    const std::string database = engine->EventDatabase->DataMutex.Name;
    // The mutex object is left undeleted in the child process, so the lock is still held after
    // this function returns and until the child is killed.
    qvtest::THoldingChild holder([database] { return (new TMutex(nullptr, database))->Acquire(60000); });
    ASSERT_TRUE(holder.Held());
    const std::string heldBy = " is held by process ";
    const std::string realHolder = "The lock " + database + heldBy + std::to_string(holder.Pid());
    // Counts how often a text occurs in the log. It is used for the full note naming the real
    // holder and for the part common to every such note.
    const auto notes = [&](const std::string& note) {
        const std::string log = LogText();
        std::size_t count = 0;
        for (std::size_t at = log.find(note); at != std::string::npos; at = log.find(note, at + 1))
            ++count;
        return count;
    };
    const std::string folder = archive().ImageFolder;
    // The other copy's alert is on its way first: it has waited the lock's wait once it notes it.
    const pid_t other = qvtest::StartHelper(
        "archiving_copy", {QV_HOOK_STANDIN, folder, "north", std::to_string(TMutex::LockWait())});
    ASSERT_GT(other, 0);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return notes(realHolder) >= 1; })) << LogText();
    Fill(3);
    ASSERT_TRUE(engine->HandOverArchive(std::make_shared<TAlertStoring>()));
    // Ends when both copies have named the real holder, or as soon as some other process is named,
    // since the test has then failed and need not wait any longer.
    ASSERT_TRUE(qvtest::PumpUntil([&] { return notes(realHolder) >= 2 || notes(heldBy) > notes(realHolder); }))
        << LogText();
    EXPECT_EQ(notes(realHolder), 2u) << LogText();
    // Equal counts mean that every note about a holder names the real one.
    EXPECT_EQ(notes(heldBy), notes(realHolder)) << "a holder that only waits itself:\n" << LogText();

    // The holder has to go first: Finish waits for an alert that cannot be stored while the lock
    // is held.
    holder.Kill();
    engine->AlertStore->Finish();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(hubtest::Reap(other), 0);
    EXPECT_EQ(storetest::Rows(folders.data.File("Quorvane.dat"),
                              "SELECT [fileprefix], [count] FROM [sequences] JOIN [alerts] ON [alerts].[sequence] = "
                              "[sequences].[id] ORDER BY [fileprefix]"),
              (std::vector<std::vector<std::string>>{{"cam", "3"}, {"north", "3"}}));
    // Three images from each copy. The prefixes cam and north keep their names apart in the shared
    // folder.
    EXPECT_EQ(FolderNames(folder).size(), 6u);
}

TEST_F(MediaFiles, TheCleanUpLeavesLinksAlone)
{
    const std::string folder = archive().ImageFolder;
    fs::create_directories(folder);
    const std::string outside = folders.data.File("precious.jpg");
    qvtest::WriteFile(outside, "precious");
    // Whoever follows the link sees a file 30 days old, well past the limit of 5. The limit of one
    // image is exceeded as well, so both rules would have a reason to remove it.
    Age(outside, 30);
    fs::create_symlink(outside, folder + Old + ".jpg");
    archive().MaximumImageAge = 5;
    archive().MaximumImages = 1;
    Fill(2);
    ASSERT_GT(engine->SaveImagesToFolder(), 0);
    EXPECT_EQ(qvtest::ReadFile(outside), "precious");
    EXPECT_TRUE(fs::is_symlink(folder + Old + ".jpg"));
}

// ---------------------------------------------------------------------------------------------
// Tray items
// ---------------------------------------------------------------------------------------------

using ShownDialogs = qvtest::TShownDialogs;

// The tray's image commands share one save dialog with the configuration commands. The fixture
// gives that dialog known settings, and the tests check that they are back after each use, whether
// it succeeded, failed or was cancelled.
class TrayImage : public MediaFiles
{
protected:
    void SetUp() override
    {
        MediaFiles::SetUp();
        form->SaveFileDialog->InitialDir = "/configurations/";
        form->SaveFileDialog->FileName = "mine.ini";
        form->SaveFileDialog->Filter = "Configuration Files (*.ini)|*.ini";
        form->SaveFileDialog->Title = "Save Configuration File";
    }
    void ExpectDialogHandedBack()
    {
        EXPECT_EQ(form->SaveFileDialog->InitialDir, "/configurations/");
        EXPECT_EQ(form->SaveFileDialog->FileName, "mine.ini");
        EXPECT_EQ(form->SaveFileDialog->Filter, "Configuration Files (*.ini)|*.ini");
        EXPECT_EQ(form->SaveFileDialog->Title, "Save Configuration File");
    }

    // The scoped object below owns the script, and this pointer only gives the tests access to it.
    // It must be declared first, because members are initialised in the order of their
    // declaration.
    ShownDialogs* script = new ShownDialogs;
    TScopedDialogs scoped{std::unique_ptr<TDialogService>(script)};
};

// A file name chosen in the dialog and the format that must come of it.
struct SaveCase
{
    const char* name;
    const char* file;
    bool jpeg;
};

void PrintTo(const SaveCase& c, std::ostream* out)
{
    *out << c.name;
}

class TraySave : public TrayImage, public ::testing::WithParamInterface<SaveCase>
{
};

TEST_P(TraySave, SavesTheGridPictureByTheChosenExtension)
{
    const SaveCase& c = GetParam();
    Fill(3);
    camera().LiveVideo = false;
    // With live video off, this puts the newest buffered frame, frame 2, into the grid, and the
    // grid's picture is what will be saved.
    form->RefreshImage1Click(nullptr);
    Fill(4);  // the grid keeps showing what it showed
    const std::string path = folders.data.File(c.file);
    qvtest::WriteFile(path, "an older file");
    script->ExpectSaveFile(true, path);
    form->SaveImage1Click(nullptr);

    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].Title, "Save Image to File");
    EXPECT_EQ(script->shown[0].Filter, "Image Files (*.bmp,*.jpg)|*.bmp;*.jpg");
    // The proposed name goes by the buffer, whose newest frame is now frame 3, while the picture
    // itself comes from the grid.
    EXPECT_EQ(script->shown[0].FileName, "cam" + Stamp(FrameTime(3)));
    EXPECT_NE(script->shown[0].InitialDir, "/configurations/");
    const std::string bytes = qvtest::ReadFile(path);
    ASSERT_GE(bytes.size(), 2u);
    // The first two bytes show the format really written: FF D8 for JPEG and the letters BM for a
    // bitmap.
    EXPECT_EQ(bytes.substr(0, 2), c.jpeg ? "\xFF\xD8" : "BM");
    const TImage saved = c.jpeg ? ReadJpegFile(path) : ReadBmpFile(path);
    EXPECT_EQ(saved.Width(), 32);
    if (!c.jpeg) {
        // Only a bitmap can be compared exactly. It must be frame 2, which the grid showed, not
        // frame 3 from the refilled buffer.
        EXPECT_TRUE(std::equal(saved.Bits(), saved.Bits() + saved.ByteSize(), Picture(2).Bits()));
    }
    ExpectDialogHandedBack();
    EXPECT_TRUE(script->UnexpectedCalls().empty());
}

// The extension is compared without regard to case, and any name other than a JPEG one is written
// as a bitmap, even .png.
INSTANTIATE_TEST_SUITE_P(Cases, TraySave,
                         ::testing::Values(SaveCase{"Jpeg", "shot.jpg", true}, SaveCase{"JpegUpperCase", "shot.JPG", true},
                                           SaveCase{"Bitmap", "shot.bmp", false},
                                           SaveCase{"AnyOtherName", "shot.png", false}));

TEST_F(TrayImage, WithoutAPictureTheUserIsTold)
{
    // Live video: the buffer is what counts; motion only: the grid's picture.
    camera().LiveVideo = true;
    script->ExpectMessageBox(idOk, "No Images have been stored yet");
    form->SaveImage1Click(nullptr);
    camera().LiveVideo = false;
    // The buffer has images now, but nothing has been put into the grid, so the answer is the same
    // as before.
    Fill(2);
    script->ExpectMessageBox(idOk, "No Images have been stored yet");
    form->SaveImage1Click(nullptr);
    engine->ImageBuffer->Clear();
    script->ExpectMessageBox(idOk, "No Images have been stored yet");
    // Refreshing from an empty buffer is told in the same way and leaves the grid without a
    // picture.
    form->RefreshImage1Click(nullptr);
    ASSERT_EQ(script->Calls().size(), 3u);
    for (const TDialogCall& call : script->Calls()) {
        EXPECT_EQ(call.Caption, "No Images");
        EXPECT_EQ(call.Icon, TMsgIcon::Warning);
    }
    // The user is told before the save dialog would open, so it has not been shown at all.
    EXPECT_TRUE(script->shown.empty());
    EXPECT_TRUE(form->StringGrid->BackgroundBitmap().Empty());
    ExpectDialogHandedBack();
    EXPECT_TRUE(script->UnexpectedCalls().empty());
}

TEST_F(TrayImage, WithLiveVideoTheNewestFrameIsSaved)
{
    Fill(3);
    camera().LiveVideo = true;
    const std::string path = folders.data.File("live.bmp");
    script->ExpectSaveFile(true, path);
    // The grid was never refreshed here: with live video on, the picture comes straight from the
    // buffer, whose newest frame is frame 2.
    form->SaveImage1Click(nullptr);
    const TImage saved = ReadBmpFile(path);
    EXPECT_TRUE(std::equal(saved.Bits(), saved.Bits() + saved.ByteSize(), Picture(2).Bits()));
    EXPECT_TRUE(script->UnexpectedCalls().empty());
}

TEST_F(TrayImage, AFileThatCannotBeReplacedIsLeftAlone)
{
    Fill(3);
    camera().LiveVideo = true;
    // A folder of that name, with something in it, cannot be removed as a file.
    const std::string path = folders.data.File("taken.jpg");
    // The folder inside is what keeps the removal from succeeding, as an empty folder could be
    // removed like a file.
    fs::create_directories(path + "/inside");
    script->ExpectSaveFile(true, path);
    script->ExpectMessageBox(idOk, "Unable to remove original file");
    form->SaveImage1Click(nullptr);
    ASSERT_EQ(script->Calls().size(), 2u);
    EXPECT_EQ(script->Calls()[1].Caption, "Error");
    // The failed removal must end the command with everything still in place and nothing written.
    EXPECT_TRUE(fs::is_directory(path + "/inside"));
    ExpectDialogHandedBack();

    // A name in a folder that does not exist cannot be written.
    script->ExpectSaveFile(true, folders.data.File("no/such/folder/x.jpg"));
    script->ExpectMessageBox(idOk, "Unable to save Image");
    form->SaveImage1Click(nullptr);
    EXPECT_TRUE(script->UnexpectedCalls().empty());

    // Cancel writes nothing.
    script->ExpectSaveFile(false, folders.data.File("cancelled.jpg"));
    form->SaveImage1Click(nullptr);
    EXPECT_FALSE(fs::exists(folders.data.File("cancelled.jpg")));
    ExpectDialogHandedBack();
    EXPECT_TRUE(script->UnexpectedCalls().empty());
}

} // namespace
