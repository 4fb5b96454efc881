// TVLDSVideoLogger: the pipeline's AVI writer. It writes the frames that reach its input pin into
// an AVI file with the "Microsoft Video 1" codec and no sound.
//
// Set FileName, then send through the pin: a Start operation (width, height, frame period in
// units of 100 ns) opens the file, each frame is written, and Stop closes it. The movie is
// written under a temporary name beside FileName (a TNewFile) and takes its name only when Stop
// finished and synced it, never over an existing file, so a failed, unfinished or killed run
// never leaves a broken file that a later run would take as done.
//
// The codec takes frames whose sides are multiples of 4: the movie's size is the start's size
// rounded up, the picture sits in its top-left corner and the margin repeats its last column and
// row. A frame of another size than the start's is scaled to it.
//
// A camera's frame of the start's size that still carries its JPEG's planes is read from them:
// its blocks whose planes are those of the frame before are skipped, and the colour is made only
// for the rest, a row of blocks at a time, so writing it never makes the frame's own BGR pixels.
#pragma once

#include "video/image.h"
#include "video/video_pin.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class TVLDSVideoLogger
{
public:
    TVLDSVideoLogger();
    ~TVLDSVideoLogger();  // an open movie is abandoned, its temporary file removed
    TVLDSVideoLogger(const TVLDSVideoLogger&) = delete;
    TVLDSVideoLogger& operator=(const TVLDSVideoLogger&) = delete;

    // The movie's path; read when a Start arrives.
    std::string FileName;
    // Read when a Start arrives: the frames are encoded as they come and kept, and the file is
    // made only by Stop, which writes them. For a movie whose frames are made before it may be
    // stored (an alert's, before its row is written).
    bool HoldFrames = false;

    // Connect the feeding output pin here.
    TVideoInputPin InputPin;

    // The operations the pin runs, also callable directly. Each returns false after a failure,
    // whose text LastError() keeps; after a failure the rest of the run is ignored and Stop
    // removes what was written.
    //   period  frame duration in units of 100 ns (64 bits: a 32-bit count ends at 214.7 s)
    bool Start(int width, int height, std::int64_t period);
    bool Write(const TImage& frame);
    bool Stop();

    bool Active() const;
    // Frames written since the last Start.
    int FramesWritten() const;
    // The size of the movie's frames (the start's size rounded up to multiples of 4).
    int MovieWidth() const;
    int MovieHeight() const;
    // "" while nothing failed since the last Start.
    std::string LastError() const;

private:
    struct TEncoder;
    // Makes the temporary file and writes the header; lock_ held.
    bool OpenFile();
    // Writes the frame the encoder made, or keeps it while frames are held; lock_ held.
    bool WritePacket(bool key);
    // Writes an encoded frame into the file; lock_ held.
    bool PutPacket(std::uint8_t* data, std::size_t size, bool key);
    void Fail(const std::string& message);
    void Abandon();

    mutable std::mutex lock_;  // the pin may deliver on another thread than the one that asks
    std::unique_ptr<TEncoder> encoder_;
    std::string error_;
    int frames_ = 0;
    int movieWidth_ = 0;
    int movieHeight_ = 0;
};
