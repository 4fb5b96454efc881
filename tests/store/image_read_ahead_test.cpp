// The player's read-ahead: a picture it prepared is only ever taken when it is exactly what the
// window's own read of the file gives at that moment; everything else is the window's own read.
#include "store/image_read_ahead.h"

#include "platform/exception.h"
#include "test_support.h"
#include "video/image_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TImage Noise(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    TImage image(width, height);
    for (std::size_t i = 0; i < image.ByteSize(); ++i)
        image.MutableBits()[i] = static_cast<std::uint8_t>(random() & 0xF0);
    return image;
}

std::string Bytes(const std::vector<std::uint8_t>& data) { return std::string(data.begin(), data.end()); }

// What a read of the file gives: its pixels, or the complaint, or "no file".
struct TSeen
{
    std::string Text;  // "pixels", "none" or the complaint
    std::vector<std::uint8_t> Pixels;
    bool operator==(const TSeen&) const = default;
};

TSeen SeenOf(const TImage& picture)
{
    if (picture.Empty())
        return {"none", {}};
    return {"pixels " + std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()),
            std::vector<std::uint8_t>(picture.Bits(), picture.Bits() + picture.ByteSize())};
}

TSeen SeenOf(const TStoredJpeg& jpeg)
{
    if (jpeg.Empty())
        return {"none", {}};
    const std::size_t bytes = std::size_t(jpeg.Width) * jpeg.Height * 4;
    std::vector<std::uint8_t> pixels(bytes);
    if (jpeg.Pixels32) {
        std::memcpy(pixels.data(), jpeg.Pixels32.get(), bytes);
    } else {
        try {
            DecodeJpegInto32(jpeg.Data->data(), jpeg.Data->size(), pixels.data(), jpeg.Width * 4, jpeg.Width,
                             jpeg.Height);
        } catch (const Exception& e) {
            return {"decodes not: " + e.Message(), {}};
        }
    }
    return {"pixels " + std::to_string(jpeg.Width) + "x" + std::to_string(jpeg.Height) + " of " +
                std::to_string(jpeg.Data->size()) + " bytes",
            pixels};
}

// A read as the window makes it; the complaint when it throws.
template <class Read>
TSeen Seen(Read read)
{
    try {
        return SeenOf(read());
    } catch (const Exception& e) {
        return {e.Message(), {}};
    }
}

// Records what the read-ahead's thread begins and finishes, and runs a step of the test there.
class Recorder
{
public:
    explicit Recorder(TImageReadAhead& readAhead)
    {
        readAhead.SeamForTesting = [this](const std::string& name, bool prepared) {
            if (prepared && OnPrepared)
                OnPrepared(name);
            std::lock_guard lock(mutex_);
            (prepared ? made_ : begun_).push_back(name);
            changed_.notify_all();
        };
    }
    // Waits until the thread has begun to prepare the name (n times in all).
    bool WaitBegun(const std::string& name, std::size_t times = 1) { return Wait(begun_, name, times); }
    // Waits until it has made a picture of it.
    bool WaitMade(const std::string& name) { return Wait(made_, name, 1); }
    std::vector<std::string> Begun()
    {
        std::lock_guard lock(mutex_);
        return begun_;
    }
    // Runs on the read-ahead's thread once a picture is made, before it is offered.
    std::function<void(const std::string& name)> OnPrepared;

private:
    bool Wait(const std::vector<std::string>& seen, const std::string& name, std::size_t times)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return std::count(seen.begin(), seen.end(), name) >= long(times); });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> begun_, made_;
};

struct TCase
{
    const char* name;
    bool jpeg;                                      // a JPEG (else a BMP) file
    std::function<void(const std::string&)> before; // makes the file before it is prepared
    std::function<void(const std::string&)> after;  // changes it once it is prepared
    bool used;                                      // the prepared picture is used
};

// For every kind of file and every change between the read-ahead's read and the show, in both
// forms the window takes: what the window's read gives with the prepared picture is exactly what
// its read gives without (the same pixels, the same complaint, or nothing), and the prepared
// picture is used for a good unchanged file only.
TEST(ImageReadAhead, WhatIsShownIsAlwaysWhatTheWindowsOwnReadGives)
{
    qvtest::TempDir dir;
    const std::string jpegA = Bytes(EncodeJpeg(Noise(64, 48, 1)));
    // Another picture in as many bytes: the first quantisation step of A made one larger.
    std::string jpegB = jpegA;
    const std::size_t table = jpegB.find("\xFF\xDB");
    ASSERT_NE(table, std::string::npos);
    ++jpegB[table + 5];
    const std::string bmpA = Bytes(EncodeBmp(Noise(20, 10, 3)));
    const std::string bmpB = Bytes(EncodeBmp(Noise(20, 10, 4)));
    // Cut short with an end marker after the cut: the header reads, the picture does not.
    const std::string cut = jpegA.substr(0, jpegA.size() * 8 / 10) + "\xFF\xD9";
    const auto write = [](const std::string& bytes) {
        return [bytes](const std::string& path) { qvtest::WriteFile(path, bytes); };
    };
    // The same size written in place with its modification time put back: nothing but the bytes
    // tell.
    const auto rewrite = [](const std::string& bytes) {
        return [bytes](const std::string& path) {
            struct stat before;
            ASSERT_EQ(stat(path.c_str(), &before), 0);
            ASSERT_EQ(bytes.size(), std::size_t(before.st_size));
            qvtest::WriteFile(path, bytes);
            const timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        };
    };
    const auto renameOver = [](const std::string& bytes) {
        return [bytes](const std::string& path) {
            qvtest::WriteFile(path + ".new", bytes);
            fs::rename(path + ".new", path);
        };
    };
    const TCase cases[] = {
        {"good JPEG", true, write(jpegA), {}, true},
        {"good BMP", false, write(bmpA), {}, true},
        {"missing", true, {}, {}, false},
        {"a folder", true, [](const std::string& p) { fs::create_directory(p); }, {}, false},
        {"cut JPEG", true, write(cut), {}, false},
        {"empty", true, write(""), {}, false},
        {"not a JPEG", true, write(bmpA), {}, false},
        {"JPEG rewritten in place", true, write(jpegA), rewrite(jpegB), false},
        {"BMP rewritten in place", false, write(bmpA), rewrite(bmpB), false},
        {"JPEG renamed over", true, write(jpegA), renameOver(jpegB), false},
        {"JPEG cut after", true, write(jpegA), [&](const std::string& p) { fs::resize_file(p, jpegA.size() / 2); },
         false},
        {"JPEG removed after", true, write(jpegA), [](const std::string& p) { fs::remove(p); }, false},
    };
    int serial = 0;
    for (const bool asJpeg : {false, true}) {
        TImageReadAhead readAhead;
        Recorder recorder(readAhead);
        for (const TCase& c : cases) {
            if (asJpeg && !c.jpeg)
                continue;  // played pictures are JPEGs
            SCOPED_TRACE(std::string(c.name) + (asJpeg ? ", played" : ", picture"));
            const std::string path = dir.File("image" + std::to_string(++serial) + (c.jpeg ? ".jpg" : ".bmp"));
            if (c.before)
                c.before(path);
            // The form the window takes is learnt from its last take.
            asJpeg ? (void)readAhead.TakeJpeg("") : (void)readAhead.TakePicture("", c.jpeg);
            recorder.OnPrepared = c.after;
            readAhead.Prepare("", path);
            ASSERT_TRUE(recorder.WaitBegun(path));
            TSeen shown;
            TSeen own;
            bool used = false;
            if (asJpeg) {
                const TStoredJpeg known = readAhead.TakeJpeg(path);
                shown = Seen([&] {
                    TStoredJpeg read = ReadStoredJpegFile(path, known);
                    used = known.Pixels32 && read.Pixels32 == known.Pixels32;
                    return read;
                });
                own = Seen([&] { return ReadStoredJpegFile(path); });
            } else {
                const TStoredPicture known = readAhead.TakePicture(path, c.jpeg);
                shown = Seen([&] {
                    TImage read = ReadStoredImageFile(path, c.jpeg, known);
                    used = !read.Empty() && read.Bits() == known.Picture.Bits();
                    return read;
                });
                own = Seen([&] { return ReadStoredImageFile(path, c.jpeg); });
            }
            EXPECT_EQ(used, c.used);
            EXPECT_EQ(shown.Text, own.Text);
            EXPECT_TRUE(shown == own);
        }
    }
}

// A guess that turns out wrong (the window shows another image: a step changed, Back, a jump)
// gives nothing for the image shown, and what was prepared is gone after it: it is never shown
// later either. Prepared in the wrong form it is not taken, and the next preparation takes the
// form asked for.
TEST(ImageReadAhead, AWrongGuessOrFormIsNeverTakenAndIsGivenUp)
{
    qvtest::TempDir dir;
    std::vector<std::string> files;
    for (unsigned i = 0; i < 4; ++i) {
        files.push_back(dir.File("image" + std::to_string(i) + ".jpg"));
        WriteJpegFile(files.back(), Noise(32, 16, i));
    }
    TImageReadAhead readAhead;
    Recorder recorder(readAhead);
    readAhead.Prepare(files[0], files[1]);  // the window shows 0, then is expected to show 1
    ASSERT_TRUE(recorder.WaitMade(files[1]));
    EXPECT_FALSE(readAhead.TakePicture(files[2], true).Data) << "Back or a jump: 2 is shown instead";
    EXPECT_FALSE(readAhead.TakePicture(files[1], true).Data) << "given up once another image was shown";

    // Prepared while the window still has another picture to take: kept until then.
    readAhead.Prepare(files[2], files[3]);
    ASSERT_TRUE(recorder.WaitBegun(files[3]));
    readAhead.Prepare(files[3], "");
    const TStoredPicture prepared = readAhead.TakePicture(files[3], true);
    ASSERT_TRUE(prepared.Data);
    EXPECT_TRUE(SeenOf(prepared.Picture) == SeenOf(ReadJpegFile(files[3])));

    // Prepared as a picture, asked for as a played JPEG: not given, and the next one is prepared
    // in the form asked for.
    readAhead.Prepare(files[0], files[1]);
    ASSERT_TRUE(recorder.WaitBegun(files[1], 2));
    EXPECT_FALSE(readAhead.TakeJpeg(files[1]).Data);
    readAhead.Prepare(files[1], files[2]);
    ASSERT_TRUE(recorder.WaitBegun(files[2], 1));
    const TStoredJpeg jpeg = readAhead.TakeJpeg(files[2]);
    ASSERT_TRUE(jpeg.Pixels32);
    EXPECT_TRUE(SeenOf(jpeg) == SeenOf(ReadStoredJpegFile(files[2])));
}

// The read-ahead ends with its owner while it decodes a large picture: the destruction waits for
// that one decode and nothing else, and leaves nothing behind (the leak check sees it).
TEST(ImageReadAhead, EndsWhileItDecodesALargePicture)
{
    qvtest::TempDir dir;
    const std::string path = dir.File("large.jpg");
    WriteJpegFile(path, TImage(4000, 3000));
    for (const bool asJpeg : {false, true}) {
        const auto start = std::chrono::steady_clock::now();
        {
            TImageReadAhead readAhead;
            Recorder recorder(readAhead);
            asJpeg ? (void)readAhead.TakeJpeg("") : (void)readAhead.TakePicture("", true);
            readAhead.Prepare("", path);
            ASSERT_TRUE(recorder.WaitBegun(path));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "no hang";
    }
}

} // namespace
