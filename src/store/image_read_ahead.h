// TImageReadAhead: reads and decodes the stored picture the player will announce next while the
// window shows the one before it, on a thread of its own, one picture at a time. It touches
// nothing but its own slot. Whatever it finds wrong with a file it keeps to itself: the window
// reads the file as it always does, reports what it finds, and skips only the decode of bytes
// the read-ahead has decoded already.
#pragma once

#include "video/image.h"
#include "video/image_files.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class TImageReadAhead
{
public:
    // Starts the thread, at the priority of the thread that makes the object.
    TImageReadAhead();
    // Ends the thread, waiting out a read or decode under way (a preparation not yet decoding is
    // given up).
    ~TImageReadAhead();
    TImageReadAhead(const TImageReadAhead&) = delete;
    TImageReadAhead& operator=(const TImageReadAhead&) = delete;

    // Said before the window is told to show the file shown: anything prepared for another name
    // is given up. next, when not empty, is prepared once the window has taken shown's picture
    // (at once when there is none), in the form the window took last.
    void Prepare(const std::string& shown, const std::string& next);
    // What was prepared for the name as ReadStoredPicture(name, jpeg) gives it; a preparation of
    // this very name under way is waited for. Empty when there is none: nothing, another name,
    // another form, or a file that gave no picture. What was prepared is given up either way,
    // and later preparations take this form. The caller still reads the file, and takes the
    // picture only when the file holds the bytes it was made of.
    TStoredPicture TakePicture(const std::string& name, bool jpeg);
    // The same as ReadStoredJpegDecoded(name) gives it.
    TStoredJpeg TakeJpeg(const std::string& name);

    // Test seam: runs on the thread with the name before each file is read (prepared false) and
    // when a picture made of it is offered, before it can be taken (prepared true). Set it before
    // the first Prepare.
    std::function<void(const std::string& name, bool prepared)> SeamForTesting;

private:
    enum class TForm { Picture, Jpeg };
    struct TPrepared
    {
        std::string Name;
        TForm Form = TForm::Picture;
        bool IsJpeg = true;
        TStoredPicture Picture;
        TStoredJpeg Jpeg;
    };
    std::optional<TPrepared> Take(const std::string& name, TForm form, bool jpeg);
    // Reads and decodes; false when the file gave no picture.
    bool Make(TPrepared& prepared);
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string wanted_;  // to prepare next
    std::string busy_;    // being prepared
    std::optional<TPrepared> ready_;
    TForm form_ = TForm::Picture;
    bool jpeg_ = true;
    bool ending_ = false;
    std::thread thread_;  // last: starts when everything else is there
};
