// TRecorder: The recorder module: a frame stored every configured interval while recording is on.
//
// Every frame of the image store comes to RecordImage with its capture time. A frame that falls
// inside the interval since the last one costs one comparison; a due frame, while recording is
// on (or the active schedule asks for it), is handed with the settings as they are to the store's
// worker, which stores the alerts too, in the order handed over: there it becomes a JPEG or BMP
// file named folder + prefix + file stamp and an image row of the recorder's own sequence, and
// the recorder's lock and the event database's are waited for as long as another process holds
// them. Old files are cleaned there daily, weekly or monthly at "Clean Time" as frames are
// recorded. What the worker finds for the window (the sequence, reports) comes back through the
// window's event loop. Now() is the clock of the cleaning; tests set it (SetClockForTesting) and
// pass the frame times they want.
#pragma once

#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"
#include "platform/date_time.h"

#include <functional>
#include <memory>
#include <string>

class IniFile;
class TImage;
class TUtility;
struct TRecorderStoring;
class TRecorderJob;

class TRecorder : public TCorvaModule
{
    TLifetimeNote note_{"TRecorder"};

public:
    // Settings of section "Recorder".
    class TConfiguration
    {
    public:
        TConfiguration(TRecorder* owner, TUtility* utility);
        ~TConfiguration();
        TConfiguration(const TConfiguration&) = delete;
        TConfiguration& operator=(const TConfiguration&) = delete;

        TRecorder* Owner;
        TUtility* Utility;
        bool LowDiskSpace = false;  // the recorder's drive is short of space; set by the disk-space check
        bool RecordImages = false;  // "Record Images": the recorder stores frames
        bool NewSequence = false;  // the next stored frame starts a new sequence
        int MaximumImageAge = 30;  // "Maximum Image Age": days a file is kept; 0 no age limit
        int MaximumImages = 1000;  // "Maximum Images": files of each kind kept; 0 no count limit
        int CleanFrequency = 3;  // "Clean Frequency": 0 daily, 1 weekly, 2 monthly, 3 never
        int SequenceRowId = -1;  // the sequence the frames go to, as the worker last said; -1 none yet
        double FrameInterval = 15.0;  // "Frame Interval": least seconds between two stored frames
        std::string RecorderFolder;  // "Recorder Folder": ends in "/" once set
        std::string FileNamePrefix;  // "File Name Prefix"; empty names files "Quorvane"
        TDateTime CleanTime = 0;  // "Clean Time": the time of day cleaning runs

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);

        // The folder files go to: the data folder's "Recorder/" while none is set.
        std::string EffectiveFolder() const;
        // Shows recording on or off on the main window's two recorder buttons.
        void ShowRecordingState();

        // The bounds of the values, from the file or the page: the frame interval in seconds, the
        // clean frequency (below 0 weekly, beyond never: never) and a time's time of day.
        static double BoundedInterval(double seconds);
        static int BoundedFrequency(int frequency);
        static TDateTime TimeOfDay(TDateTime value);
    };

    explicit TRecorder(TUtility* utility);
    ~TRecorder();

    // F9 switches recording (a new sequence when it goes on), shows it on the page and the status
    // line.
    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    // Every frame that reaches the image store comes here with its capture time; the recorder
    // decides itself whether to store it, and hands a due frame over to the store's worker.
    void RecordImage(const TImage& frame, TDateTime when);
    // Hands the deletion of old recorder files, when a clean is due, over to the store's worker,
    // behind the frames handed over before; false when there is no engine to hand it to. Its
    // failures are reported as they are found.
    bool CleanFiles();

    // When the next clean runs, as the worker last said; 0 before the first clean planned it.
    TDateTime NextCleanTime() const { return nextClean_; }

    // The most frames of the recorder that wait in the store's queue: three seconds at its highest
    // rate (ten a second). While another process holds the event database's or the recorder's lock
    // (a copy stopped in a debugger, an hour's flock) the frames handed over would pile up without
    // end, 6 MB each at 1920 x 1080; past the bound a due frame is dropped (never an alert, which
    // waits in the same queue), and the log says how many once the queue has drained.
    static constexpr int MaxWaitingFrames = 30;

    std::unique_ptr<TConfiguration> Configuration;

private:
    friend class TRecorderJob;
    // Hands work to the store's worker with the settings as they are now; false without an engine.
    // A frame's work counts among the frames waiting until it is done.
    bool Hand(std::function<void(TRecorderJob& job)> work, bool frame = false);
    // Back on the window's thread: the worker started the sequence (started) or not, for a frame
    // that asked for one or that the worker tried again with.
    void SequenceStarted(bool asked, bool started, int sequence);

    // Kept for the life of the process (one camera per process), on the window's thread.
    TDateTime lastFrame_ = 0;  // the last frame that passed the interval; 0 none yet
    bool lowSpaceReport_ = true;  // the next frame on a short disk is reported
    int startsHanded_ = 0;  // frames handed over asking for a new sequence, not yet answered
    TDateTime nextClean_ = 0;
    // The worker's own state, which its jobs hold on to; what comes back from them finds this
    // recorder through self_, and nothing once the recorder has gone.
    std::shared_ptr<TRecorderStoring> storing_;
    std::shared_ptr<TRecorder*> self_;
};
