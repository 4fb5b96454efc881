// The frame buffer: camera frames around a trigger, oldest first, each with a name (the capture
// time stamp of its frame). Frames are held uncompressed; because image pixels are shared, a copy
// of the whole buffer (a snapshot for an action) copies pointers, not pixels.
// Not locked: every caller runs on the user-interface thread.
#pragma once

#include "platform/guard.h"
#include "video/image.h"

#include <cstddef>
#include <deque>
#include <string>

class TCorvaImageList
{
public:
    // report receives the buffer's complaints about memory (once per filling of the buffer);
    // without one they go to standard error.
    explicit TCorvaImageList(TReportFn report = {});

    // Size of the frames now held; the buffer does not enforce it, its users keep it.
    int Width = 320;
    int Height = 240;

    int Count() const { return static_cast<int>(bitmaps_.size()); }

    // Appends a frame and returns its index, or -1 for an empty image, a frame larger than the
    // whole memory budget or any other failure. At the budget the oldest frames are dropped to
    // make room, so indexes of the frames kept move down. The name is trimmed, a trailing ".bmp" and any folder part
    // removed; an empty name becomes "Bitmap" followed by the number of images held.
    int Add(const TImage& bitmap, const std::string& name);
    void Clear();
    // Out-of-range indexes are ignored.
    void Delete(int index);
    // Copies image index into bitmap (a pointer copy); out of range leaves bitmap as it was.
    void GetBitmap(int index, TImage& bitmap) const;
    // The stored image, or null out of range. The pointer stays valid while images are only
    // added and deleted at either end (the ring's pattern) and the buffer is not cleared.
    const TImage* GetGraphic(int index) const;

    // Readies frame memory for count frames like like (blocks of the sizes its pixels or its
    // planes take), so that the frames an alert collects beyond the ring take warm blocks rather
    // than fresh pages while the camera waits (see FrameMemory::Reserve). Blocks taken since, as
    // by the ring filling up after the first call, are readied again; when count are kept it only
    // looks, so it may be called at every frame. Within the room the memory budget has left
    // beside the frames held.
    void ReserveFrames(const TImage& like, int count);

    const std::deque<std::string>& Names() const { return names_; }
    const std::deque<TImage>& Bitmaps() const { return bitmaps_; }

    // The settings allow buffers far larger than the machine's memory; past this many bytes the
    // oldest frames are dropped. Defaults to a quarter of physical memory.
    std::size_t MemoryBudget() const { return budget_; }
    void SetMemoryBudget(std::size_t bytes) { budget_ = bytes; }
    std::size_t MemoryUsed() const { return bytes_; }
    static std::size_t DefaultMemoryBudget();

private:
    bool ValidIndex(int index) const;
    void ReportBudget(const std::string& message);

    std::deque<std::string> names_;
    std::deque<TImage> bitmaps_;
    std::size_t bytes_ = 0;
    std::size_t budget_;
    // One report per filling of the buffer: a full buffer drops a frame for every frame that
    // follows, and a report per frame would flood the log. Freeing room re-arms it.
    bool budgetReported_ = false;
    TReportFn report_;
};
