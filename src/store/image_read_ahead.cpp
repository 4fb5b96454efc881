/*
 * Hands decoded pictures, one at a time, from a worker thread to the thread that shows them.
 * Prepare names the file wanted; Run moves that name to busy_, decodes it with the lock released
 * and puts the result in ready_, which Take empties. One mutex guards these slots and the form,
 * and one condition variable signals changes both ways. A full ready_ holds the worker back, so
 * the next name waits until the slot is emptied.
 */
#include "store/image_read_ahead.h"

#include <utility>

TImageReadAhead::TImageReadAhead() : thread_([this] { Run(); }) {}

TImageReadAhead::~TImageReadAhead()
{
    {
        std::lock_guard lock(mutex_);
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
        if (ready_ && ready_->Name != shown)
            stale = std::exchange(ready_, std::nullopt);
        wanted_ = next;
    }
    changed_.notify_all();
}

std::optional<TImageReadAhead::TPrepared> TImageReadAhead::Take(const std::string& name, TForm form, bool jpeg)
{
    std::optional<TPrepared> taken;
    {
        std::unique_lock lock(mutex_);
        form_ = form;
        jpeg_ = jpeg;
        // Waits only while this very name is being decoded; a name still in wanted_ is taken back
        // below instead.
        changed_.wait(lock, [&] { return ending_ || busy_.empty() || busy_ != name; });
        taken = std::exchange(ready_, std::nullopt);
        // Not begun yet: the caller reads it now.
        if (wanted_ == name)
            wanted_.clear();
    }
    changed_.notify_all();
    if (!taken || taken->Name != name || taken->Form != form || taken->IsJpeg != jpeg)
        return std::nullopt;
    return taken;
}

TStoredPicture TImageReadAhead::TakePicture(const std::string& name, bool jpeg)
{
    std::optional<TPrepared> prepared = Take(name, TForm::Picture, jpeg);
    return prepared ? std::move(prepared->Picture) : TStoredPicture();
}

TStoredJpeg TImageReadAhead::TakeJpeg(const std::string& name)
{
    std::optional<TPrepared> prepared = Take(name, TForm::Jpeg, true);
    return prepared ? std::move(prepared->Jpeg) : TStoredJpeg();
}

bool TImageReadAhead::Make(TPrepared& prepared)
{
    // An exception leaving the thread's function would end the program, so it counts as no
    // picture.
    try {
        if (SeamForTesting)
            SeamForTesting(prepared.Name, false);
        if (prepared.Form == TForm::Picture)
            prepared.Picture = ReadStoredPicture(prepared.Name, prepared.IsJpeg);
        else
            prepared.Jpeg = ReadStoredJpegDecoded(prepared.Name);
        return prepared.Picture.Data || prepared.Jpeg.Pixels32;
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
        prepared.Form = form_;
        prepared.IsJpeg = jpeg_;
        // Set under the same lock that emptied wanted_, so Take finds the name in one of the two.
        busy_ = prepared.Name;
        lock.unlock();
        const bool made = Make(prepared);
        lock.lock();
        busy_.clear();
        if (made && !ending_) {
            ready_ = std::move(prepared);
            // Runs with the mutex held, so a seam must not call Prepare or Take here.
            if (SeamForTesting)
                SeamForTesting(ready_->Name, true);
        }
        changed_.notify_all();
    }
}
