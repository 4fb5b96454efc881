#include "video/corva_image_list.h"

#include "video/frame_memory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

// The stored name: trimmed, "Bitmap<n>" when empty, a trailing ".bmp" (case-sensitive, only
// when its first occurrence ends the name) and any folder part removed.
std::string FrameName(const std::string& given, std::size_t held)
{
    std::size_t begin = 0, end = given.size();
    while (begin < end && IsBlank(given[begin]))
        ++begin;
    while (end > begin && IsBlank(given[end - 1]))
        --end;
    std::string name = given.substr(begin, end - begin);
    if (name.empty())
        name = "Bitmap" + std::to_string(held);
    const std::size_t ext = name.find(".bmp");
    if (ext != std::string::npos && ext + 4 == name.size())
        name.erase(ext);
    // Names come from Windows-style and Linux paths alike.
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    return name;
}

} // namespace

TCorvaImageList::TCorvaImageList(TReportFn report) : budget_(DefaultMemoryBudget()), report_(std::move(report)) {}

std::size_t TCorvaImageList::DefaultMemoryBudget()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return std::size_t(1) << 30; // unknown machine: 1 GiB
    return static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(pageSize);
}

void TCorvaImageList::ReserveFrames(const TImage& like, int count)
{
    // The blocks a frame takes as it comes: a camera's frame holds its planes, whose sizes are
    // not its BGR pixels'; blocks of that size would be readied for nothing, and each alert's
    // planes would land on fresh pages. Planes of one size (the two chroma planes of 4:2:2, all
    // three of 4:4:4) take a block each.
    std::vector<std::size_t> blocks = like.BlockBytes();
    if (blocks.empty() || count <= 0)
        return;
#if !defined(__SANITIZE_THREAD__)  // that build's images take no frame memory
    // The frames the list will still take, counted as Add counts them.
    const std::size_t room = budget_ - std::min(bytes_, budget_);
    const std::size_t frames = std::min(static_cast<std::size_t>(count), room / like.ByteSize());
    std::sort(blocks.begin(), blocks.end());
    for (auto same = blocks.begin(); same != blocks.end();) {
        const auto next = std::upper_bound(same, blocks.end(), *same);
        if (*same >= FrameMemory::MinBytes)
            FrameMemory::Reserve(*same, frames * static_cast<std::size_t>(next - same));
        same = next;
    }
#endif
}

bool TCorvaImageList::ValidIndex(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < names_.size() &&
           static_cast<std::size_t>(index) < bitmaps_.size();
}

int TCorvaImageList::Add(const TImage& bitmap, const std::string& name)
{
    if (bitmap.Empty())
        return -1;
    try {
        const std::size_t size = bitmap.ByteSize();
        // A frame larger than the whole budget could only be kept by emptying the buffer, and
        // still would not fit: refuse it and keep what is there.
        if (size > budget_) {
            ReportBudget("Frame of " + std::to_string(size >> 20) + " MB is larger than the frame buffer memory limit of " +
                         std::to_string(budget_ >> 20) + " MB; it is not kept");
            return -1;
        }
        // At the budget the oldest frames make room: an alert is stored with the frames around
        // it, never with stale ones.
        if (bytes_ > budget_ - size) {
            ReportBudget("Frame buffer memory limit of " + std::to_string(budget_ >> 20) +
                         " MB reached; the oldest frames are dropped");
            while (!bitmaps_.empty() && bytes_ > budget_ - size) {
                bytes_ -= bitmaps_.front().ByteSize();
                bitmaps_.pop_front();
                names_.pop_front();
            }
        }
        names_.push_back(FrameName(name, names_.size()));
        try {
            bitmaps_.push_back(bitmap);
        } catch (...) {
            names_.pop_back(); // keep the two lists parallel
            throw;
        }
        bytes_ += size;
        return Count() - 1;
    } catch (...) {
        return -1;
    }
}

void TCorvaImageList::ReportBudget(const std::string& message)
{
    if (budgetReported_)
        return;
    budgetReported_ = true;
    if (report_)
        report_("TCorvaImageList::Add", message);
    else
        std::fprintf(stderr, "TCorvaImageList::Add: %s\n", message.c_str());
}

void TCorvaImageList::Clear()
{
    names_.clear();
    bitmaps_.clear();
    bytes_ = 0;
    budgetReported_ = false;
}

void TCorvaImageList::Delete(int index)
{
    if (!ValidIndex(index))
        return;
    const auto at = static_cast<std::ptrdiff_t>(index);
    bytes_ -= bitmaps_[static_cast<std::size_t>(index)].ByteSize();
    bitmaps_.erase(bitmaps_.begin() + at);
    names_.erase(names_.begin() + at);
    // Room was freed: the next time the buffer fills up is worth a report of its own.
    budgetReported_ = false;
}

void TCorvaImageList::GetBitmap(int index, TImage& bitmap) const
{
    if (ValidIndex(index))
        bitmap = bitmaps_[static_cast<std::size_t>(index)];
}

const TImage* TCorvaImageList::GetGraphic(int index) const
{
    return ValidIndex(index) ? &bitmaps_[static_cast<std::size_t>(index)] : nullptr;
}
