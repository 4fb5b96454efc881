// TRecorder: The recorder module: a frame stored every configured interval while recording is on.
#pragma once

#include "runtime/corva_module.h"
#include "engine/lifetime_record.h"
#include "platform/date_time.h"

#include <memory>
#include <string>

class IniFile;
class TImage;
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
        bool RecordImages = false;  // "Record Images": the recorder stores frames
        bool NewSequence = false;  // the next stored frame starts a new sequence
        bool LowDiskSpace = false;  // the recorder's drive is short of space; set by the disk-space check

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);
    };

    explicit TRecorder(TUtility* utility);
    ~TRecorder();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    // Every frame that reaches the image store comes here with its capture time; the recorder
    // decides itself whether to store it.
    void RecordImage(const TImage& frame, TDateTime when);

    std::unique_ptr<TConfiguration> Configuration;
};
