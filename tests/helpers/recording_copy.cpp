// Second process for the store tests: one running copy that records frames and alerts into the
// shared event database of the data folder ($QUORVANE_DATA_DIR) at the same time as another.
// Waits for the start file, then records the frames (one a second of frame time), and after every
// few frames an alert: every other one with an archived image set, the rest without. Writes the
// recorder's sequence id and the number of alerts stored to the output file.
// Usage: qvhelper_recording_copy <hook library> <prefix> <frames> <alert every> <start file> <output file> [shade]
// The frames are grey of that shade (0 black, the default).
#include "helper_engine.h"

#include "engine/alert_store.h"
#include "engine/corva.h"
#include "platform/date_time.h"
#include "runtime/corva_date_time.h"
#include "runtime/utility.h"
#include "store/event_database.h"
#include "store/event_log.h"
#include "store/images.h"
#include "store/recorder.h"
#include "video/camera.h"
#include "video/corva_image_list.h"
#include "video/image.h"

#include <QApplication>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

TDateTime Second(int i)
{
    return EncodeDate(2026, 12, 14).Val + EncodeTime(10, 0, 0, 0).Val + i / 86400.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7 && argc != 8)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string prefix = argv[2];
    const int frames = std::stoi(argv[3]);
    const int every = std::stoi(argv[4]);
    for (int waited = 0; access(argv[5], F_OK) != 0; ++waited) {
        if (waited > 20000)
            return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    qvtest::THelperEngine copy(argv[1]);
    if (copy.Failed())
        return 4;
    TCorvaForm::TCorva& engine = copy.Engine();

    TRecorder::TConfiguration& recorder = *engine.Recorder->Configuration;
    recorder.RecorderFolder = copy.Hub().DataFolder + "Recorder/";
    recorder.FileNamePrefix = prefix;
    recorder.FrameInterval = 0.1;
    recorder.RecordImages = true;
    recorder.NewSequence = true;
    engine.Camera->Configuration->CompressImages = true;
    engine.Camera->Configuration->ImagesBefore = 1;
    engine.Images->Configuration->FileNamePrefix = prefix;
    TImage frame(16, 12);
    const int shade = argc == 8 ? std::stoi(argv[7]) : 0;
    std::uint8_t* bits = frame.MutableBits();
    for (std::size_t b = 0; b < frame.ByteSize(); ++b)
        bits[b] = static_cast<std::uint8_t>(shade);

    int alerts = 0;
    for (int i = 0; i < frames; ++i) {
        // The frames come here at once, not a tenth of a second apart as a camera's: each waits for
        // room among the recorder's frames waiting to be stored, past which the recorder drops it.
        while (engine.AlertStore->Waiting() >= static_cast<std::size_t>(TRecorder::MaxWaitingFrames))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine.Recorder->RecordImage(frame, Second(i));
        if (i % every != every - 1)
            continue;
        engine.ImageBuffer->Clear();
        for (int f = i - 2; f <= i; ++f)
            engine.ImageBuffer->Add(frame, prefix + TCorvaDateTime(Second(f)).ToFileStamp());
        int set = -1;
        if ((i / every) % 2 == 0) {
            // As the archive writes its set: its own id, its images, then the end.
            TEventDatabase& db = *engine.EventDatabase;
            if (!db.StartImageSequence(1, TCorvaDateTime(Second(i - 2)), "/archive/", prefix, "jpg", &set))
                return 5;
            for (int f = i - 2; f <= i; ++f)
                if (!db.AddImage(1, TCorvaDateTime(Second(f)), set))
                    return 6;
            if (!db.EndImageSequence(TCorvaDateTime(Second(i - 1)), TCorvaDateTime(Second(i)), set, -1))
                return 7;
        }
        if (engine.EventLog->AddAlert(set))
            ++alerts;
    }
    // The frames are stored by the alert store's worker, which gives the sequence back to the window.
    engine.AlertStore->Finish();
    QCoreApplication::sendPostedEvents();
    std::ofstream out(argv[6]);
    out << recorder.SequenceRowId << "\n" << alerts << "\n";
    return out.good() && copy.Reports() == 0 ? 0 : 8;
}
