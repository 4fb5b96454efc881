/*
 * A single background thread loads the image that is likely to be shown next, and at most one
 * finished result is held. Prepare names the file, Run takes the name and lets Make read it with
 * the lock released, and Take hands the result over or tells the caller to read for itself. The
 * wanted name, the busy name and the ready result are shared under mutex_, and changed_ wakes both
 * sides when they change.
 */
#include "video/image_read_ahead.h"

#include <cstddef>
#include <memory>
#include <utility>

TImageReadAhead::TImageReadAhead() : thread_([this] { Run(); }) {}

TImageReadAhead::~TImageReadAhead()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so Run cannot test its condition, miss the flag and then sleep
        // through the wake-up.
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TImageReadAhead::Prepare(const std::string& shown, const std::string& next)
{
    // Declared outside the locked block, so a dropped picture is freed after the mutex is
    // released.
    std::optional<TPrepared> stale;
    {
        std::lock_guard lock(mutex_);
        // A result for the shown image stays for Take; until it is taken, Run does not begin the
        // next one.
        if (ready_ && ready_->Name != shown)
            stale = std::exchange(ready_, std::nullopt);
        wanted_ = next;
    }
    changed_.notify_all();
}

bool TImageReadAhead::Take(const std::string& name, TForm form, bool jpeg, TPrepared& prepared)
{
    std::optional<TPrepared> taken;
    {
        std::unique_lock lock(mutex_);
        form_ = form;
        jpeg_ = jpeg;
        // Waits only while the thread is reading this very file; another file in work does not
        // hold the caller up.
        changed_.wait(lock, [&] { return ending_ || busy_.empty() || busy_ != name; });
        // The slot is emptied even when the result does not match, or Run would never start again.
        taken = std::exchange(ready_, std::nullopt);
        // Not begun yet: the caller reads it now.
        if (wanted_ == name)
            wanted_.clear();
    }
    changed_.notify_all();
    if (!taken || taken->Name != name || taken->Form != form || taken->IsJpeg != jpeg)
        return false;
    // Whatever happened to the file since it was read, the window's own read sees.
    TStoredFileIdentity now;
    if (!StoredFileIdentity(name, now) || !(now == taken->Identity))
        return false;
    prepared = std::move(*taken);
    return true;
}

bool TImageReadAhead::TakePicture(const std::string& name, bool jpeg, TImage& picture)
{
    TPrepared prepared;
    if (!Take(name, TForm::Picture, jpeg, prepared))
        return false;
    picture = std::move(prepared.Picture);
    return true;
}

bool TImageReadAhead::TakeJpeg(const std::string& name, TStoredJpeg& jpeg)
{
    TPrepared prepared;
    if (!Take(name, TForm::Jpeg, true, prepared))
        return false;
    jpeg = std::move(prepared.Stored);
    return true;
}

bool TImageReadAhead::Make(TPrepared& prepared)
{
    try {
        if (BeforeReadForTesting)
            BeforeReadForTesting(prepared.Name);
        if (prepared.Form == TForm::Picture) {
            prepared.Picture = ReadStoredImageFile(prepared.Name, prepared.IsJpeg, &prepared.Identity);
            return !prepared.Picture.Empty();
        }
        TStoredJpeg& jpeg = prepared.Stored;
        jpeg = ReadStoredJpegFile(prepared.Name, &prepared.Identity);
        {
            std::lock_guard lock(mutex_);
            // Skips the decoding at the end, so the destructor's join does not wait for it.
            if (jpeg.Empty() || ending_)
                return false;
        }
        // Four bytes a pixel: a width of 1920 gives rows of 7680 bytes.
        const std::size_t rowBytes = static_cast<std::size_t>(jpeg.Width) * 4;
        auto pixels = std::make_shared_for_overwrite<std::uint8_t[]>(rowBytes * static_cast<std::size_t>(jpeg.Height));
        DecodeJpegInto32(jpeg.Data->data(), jpeg.Data->size(), pixels.get(), static_cast<std::ptrdiff_t>(rowBytes),
                         jpeg.Width, jpeg.Height);
        jpeg.Pixels32 = std::move(pixels);
        return true;
    } catch (...) {
        return false;
    }
}

void TImageReadAhead::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || (!wanted_.empty() && !ready_); });
        if (ending_)
            return;
        TPrepared prepared;
        prepared.Name = std::exchange(wanted_, std::string());
        // The form and kind of the last Take serve as the guess for the next image; Take rejects a
        // wrong guess.
        prepared.Form = form_;
        prepared.IsJpeg = jpeg_;
        busy_ = prepared.Name;
        lock.unlock();
        const bool made = Make(prepared);
        lock.lock();
        busy_.clear();
        if (made && !ending_)
            ready_ = std::move(prepared);
        changed_.notify_all();
    }
}
