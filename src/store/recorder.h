// TRecorder: The recorder module: a frame stored every configured interval while recording is on.
//
// Every frame of the image store comes to RecordImage with its capture time. A frame that falls
// inside the interval since the last one costs one comparison; a due frame, while recording is
// on (or the active schedule asks for it), becomes a JPEG or BMP file named folder + prefix +
// file stamp and an image row of the recorder's own sequence. Old files are cleaned daily, weekly
// or monthly at "Clean Time" as frames are recorded. Now() is the clock of the cleaning; tests
// set it (SetClockForTesting) and pass the frame times they want.
#pragma once

#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"
#include "platform/date_time.h"

#include <memory>
#include <string>

class IniFile;
class TImage;
class TMutex;
class TUtility;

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
        // "MTXQuorvaneRecord": copies recording into one folder store their frames in turn.
        std::unique_ptr<TMutex> RecorderMutex;
        bool LowDiskSpace = false;  // the recorder's drive is short of space; set by the disk-space check
        bool RecordImages = false;  // "Record Images": the recorder stores frames
        bool NewSequence = false;  // the next stored frame starts a new sequence
        int MaximumImageAge = 30;  // "Maximum Image Age": days a file is kept; 0 no age limit
        int MaximumImages = 1000;  // "Maximum Images": files of each kind kept; 0 no count limit
        int CleanFrequency = 3;  // "Clean Frequency": 0 daily, 1 weekly, 2 monthly, 3 never
        int SequenceRowId = -1;  // the sequence the frames go to; -1 none yet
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
    // decides itself whether to store it.
    void RecordImage(const TImage& frame, TDateTime when);
    // Deletes old recorder files when a clean is due; true also when nothing was due.
    bool CleanFiles();

    // When the next clean runs; 0 before the first recorded frame set it.
    TDateTime NextCleanTime() const { return nextClean_; }

    std::unique_ptr<TConfiguration> Configuration;

private:
    void StoreFrame(const TImage& frame, TDateTime when);
    // A database that refuses the frames (a full disk, a read-only file) refuses each of them, up to
    // ten a second: a run of refusals is said once as it begins (Refused raises then) and once
    // with its count as it ends (RecordedAgain, after the next frame that was recorded).
    void Refused(const std::string& why);
    void RecordedAgain();

    // Kept for the life of the process (one camera per process).
    TDateTime lastFrame_ = 0;  // the last frame that passed the interval; 0 none yet
    bool lowSpaceReport_ = true;  // the next frame on a short disk is reported
    bool saveFailureReport_ = true;  // the next frame that cannot be saved is reported
    int refusedFrames_ = 0;  // frames the database refused since the last one it recorded
    TDateTime nextClean_ = 0;
    bool firstClean_ = true;
    int cleanDay_ = 0;  // monthly: the day of the month cleaning keeps to where the month has it
};
