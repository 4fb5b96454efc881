// The image store: the idle ring of the images before a trigger, the collection of the images
// after it, and the dispatch of the actions that waited for them.
#include "engine/alert_fixture.h"

#include "video/video_pin.h"

#include <algorithm>

namespace {

using alerttest::AlertTest;

// Feeds frames straight into the store filter's handler and checks the count in
// engine->ImageBuffer, the pending flags, and the order of the actions that the fixture logs in
// steps.
class ImageStoreTest : public AlertTest
{
protected:
    void SetUp() override
    {
        AlertTest::SetUp();
        engine->Images->Configuration->SaveImages = true;  // an action that waits for the images
        Camera().TriggerDelay = 2;
    }

    // Hands one frame to the store handler as the form would. send starts as true and must come
    // back false: the handler keeps the frame and passes nothing on. The count is sampled after
    // each call, so largest sees the buffer between frames, not inside a call.
    void Feed(const TImage& frame)
    {
        TVideoFrame out;
        bool send = true;
        form->VLStoreImagesFilterProcessData(form->StatusPanel, TVideoFrame(frame), out, send);
        EXPECT_FALSE(send);
        largest = std::max(largest, engine->ImageBuffer->Count());
    }

    // Highest buffer count seen after a Feed. A test that uses it sets it back to 0 for each case.
    int largest = 0;
};

// One setting of images before and after the trigger. The sum is the size at which the buffer is
// full and the actions fire.
struct TStoreCase
{
    int before;
    int after;
};

TEST_F(ImageStoreTest, TheRingHoldsTheImagesBeforeAndATriggerCollectsThoseAfterThenFires)
{
    // Both kinds, then only images after, then only images before. The last one has nothing to
    // wait for and takes the early path below.
    for (const TStoreCase& c : {TStoreCase{10, 20}, TStoreCase{0, 20}, TStoreCase{10, 0}}) {
        SCOPED_TRACE(std::to_string(c.before) + " before, " + std::to_string(c.after) + " after");
        TCorvaForm::TCorva& e = *engine;
        // One engine serves all three cases, so buffer, ready flag and step log are put back
        // first.
        e.ImageBuffer->Clear();
        e.Ready = true;
        steps.clear();
        Camera().ImagesBefore = c.before;
        Camera().ImagesAfter = c.after;
        const int total = c.before + c.after;

        largest = 0;
        // Fifteen frames are more than the ring of 10 may hold, so the oldest must have gone:
        // min(10, 15) = 10. With 0 before, nothing may be kept.
        for (int i = 0; i < 15; ++i)
            Feed(Frame());
        EXPECT_EQ(largest, std::min(c.before, 15));

        // The countdown runs while frames arrive; they are collected from its start.
        int fed = 0;
        // Called with a time in milliseconds while ProcessAlert counts down. It feeds a frame at
        // every multiple of 100 and counts it in fed, so the expectations below need no fixed
        // number of frames.
        script = [&](int ms) {
            if (ms % 100 == 0) {
                Feed(Frame());
                ++fed;
            }
        };
        e.ProcessAlert(2, -1, -1);
        // Taken away again, so that from here on only the explicit Feed calls add frames.
        script = {};
        if (c.after == 0) {
            // Nothing waits: fired at the decision, and nothing was added during the countdown.
            EXPECT_EQ(Count("record"), 1);
            EXPECT_EQ(e.ImageBuffer->Count(), c.before);
            continue;
        }
        ASSERT_TRUE(e.AnyPending());
        // With 10 before, 20 after and, say, 5 frames fed in the countdown, the buffer holds
        // min(30, 10 + 5) = 15.
        EXPECT_EQ(e.ImageBuffer->Count(), std::min(total, c.before + fed));
        EXPECT_TRUE(steps.empty());

        // Fires at the first frame at which the buffer is full, and not again.
        int frames = 0;
        // The limit of 100 turns a store that never fires into a failed check instead of an
        // endless loop.
        while (steps.empty() && frames < 100) {
            Feed(Frame());
            ++frames;
        }
        // In the same example 30 - 15 = 15 more frames are needed. It is at least 1, because the
        // dispatch runs inside the frame handler: even a buffer that is already full fires only
        // when the next frame arrives.
        EXPECT_EQ(frames, std::max(1, total - (c.before + fed)));
        EXPECT_EQ(largest, total);
        EXPECT_EQ(steps, (std::vector<std::string>{"archive", "programs", "record", "movie"}));
        EXPECT_FALSE(e.AnyPending());
        EXPECT_FALSE(e.AlertInProgress);
        EXPECT_TRUE(e.DetectorAccepted);
        // One frame after the dispatch must not fire the actions again, and it brings the buffer
        // from the full total back to the size of the idle ring.
        Feed(Frame());
        EXPECT_EQ(Count("record"), 1);
        if (c.before > 0) {
            EXPECT_EQ(e.ImageBuffer->Count(), c.before);  // idle again
        }
    }
}

// Images of different sizes cannot share the buffer: after four of 32x24, one of 64x48 leaves a
// count of 1, not 5, and the buffer takes the new size.
TEST_F(ImageStoreTest, AFrameOfAnotherSizeStartsTheBufferAfresh)
{
    Camera().ImagesBefore = 5;
    for (int i = 0; i < 4; ++i)
        Feed(Frame(32, 24));
    ASSERT_EQ(engine->ImageBuffer->Count(), 4);
    Feed(Frame(64, 48));
    EXPECT_EQ(engine->ImageBuffer->Count(), 1);
    EXPECT_EQ(engine->ImageBuffer->Width, 64);
    EXPECT_EQ(engine->ImageBuffer->Height, 48);

    // The same while collecting after a trigger.
    engine->PendingArchive = true;
    // An alert in progress with a pending action puts the store into collecting without a run of
    // ProcessAlert. The total is 5 + 5 = 10, so the few frames here never fill it.
    engine->AlertInProgress = true;
    Camera().ImagesAfter = 5;
    Feed(Frame(64, 48));
    EXPECT_EQ(engine->ImageBuffer->Count(), 2);
    Feed(Frame(16, 16));
    EXPECT_EQ(engine->ImageBuffer->Count(), 1);
}

// Sets every pending flag by hand and checks the whole order of the steps. Record and movie have
// no flag here and still come last.
TEST_F(ImageStoreTest, TheDispatchFiresInItsOrderAndWaitsForTheCountdown)
{
    TCorvaForm::TCorva& e = *engine;
    e.SMS->Configuration->NotifyBySMS = true;
    // The SMS step needs a gateway to send through; its index 0 shows in the step name "sms 0".
    e.SMS->Configuration->Gateways.push_back(std::make_unique<TSMSGateway>(hub.get(), e.SMS->Configuration.get(), 0));
    e.FTP->Configuration->UploadImages = true;
    e.Email->Configuration->NotifyByEmail = true;
    Outputs().EnableOutputs = Outputs().EnableKlaxonWav = true;
    Camera().ImagesBefore = 1;
    Camera().ImagesAfter = 1;
    e.PendingSMS = e.PendingArchive = e.PendingFTP = e.PendingEmail = e.PendingRun = e.PendingOutputs = true;
    e.AlertInProgress = true;
    // Holds the dispatch back. The two frames that follow fill the buffer of 1 + 1 images, yet
    // nothing may fire.
    e.CancelCountdown = 1;
    Feed(Frame());
    Feed(Frame());
    EXPECT_TRUE(steps.empty());  // full, but the countdown still runs
    // Ending the countdown does not fire by itself; the next frame does.
    e.CancelCountdown = 0;
    Feed(Frame());
    const std::vector<std::string> order = {"sms 0", "archive", "upload", "email", "programs", "outputs", "record", "movie"};
    EXPECT_EQ(steps, order);
    ASSERT_EQ(Outputs().SirenRequests.size(), 1u);
    EXPECT_TRUE(Outputs().SirenRequests[0].On);
    EXPECT_TRUE(e.AlertRecorded);
}

// A step that fails inside the dispatch is logged, and the state is still put back: detector
// accepted, store filter enabled, no flag pending.
TEST_F(ImageStoreTest, AFailingActionStillBringsBackTheDetectorAndTheStoreAndFiresOnce)
{
    TCorvaForm::TCorva& e = *engine;
    Camera().ImagesBefore = 0;
    // The total is 0 + 1, so the very first frame fills the buffer and starts the dispatch.
    Camera().ImagesAfter = 1;
    e.PendingArchive = e.PendingRun = true;
    e.AlertInProgress = true;
    failingStep = "archive";
    Feed(Frame());
    EXPECT_NE(LogText().find("TCorvaForm::VLStoreImagesFilterProcessData: step failed"), std::string::npos);
    EXPECT_TRUE(e.DetectorAccepted);
    EXPECT_TRUE(form->VLStoreImagesFilter->Enabled());
    EXPECT_FALSE(e.AnyPending());
    // Archive counts as tried although it failed, so a further frame must not try it again.
    Feed(Frame());
    EXPECT_EQ(Count("archive"), 1);
}

} // namespace
