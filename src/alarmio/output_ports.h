// TOutputPorts: The output-line module: the I/O board's outputs, the siren and the alarm sound.
// The siren has two halves switched together: the external klaxon on one output line of the
// board, and the alarm sound file looping through the sound card at a set volume. Which halves a
// call sounds depends on its type: 0 any, 1 alert, 2 warning, 3 indicator (start/stop beep),
// 4 panic; other types sound nothing.
#pragma once

#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"
#include "runtime/sound/klaxon_hand_over.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IniFile;
class TIOInterface;
class TOutputPort;
class TUtility;
class TVolume;
class TWavePlayer;

class TOutputPorts : public TCorvaModule
{
    TLifetimeNote note_{"TOutputPorts"};

public:
    // Mixer levels kept to be put back; a value that could not be read is not written back.
    struct TMixerMemory
    {
        bool Full = false;
        TMixerLevels Levels;

        void Remember(TVolume& mixer);
        // Writes what was read back (master volume, wave volume, master mute, wave mute) and
        // empties the memory.
        void Restore(TVolume& mixer);
    };

    // Settings of section "Outputs".
    class TConfiguration
    {
    public:
        TConfiguration(TOutputPorts* owner, TUtility* utility);
        // Puts the mixer back as Initialise found it.
        ~TConfiguration();
        TConfiguration(const TConfiguration&) = delete;
        TConfiguration& operator=(const TConfiguration&) = delete;

        TOutputPorts* Owner;
        TUtility* Utility;
        std::unique_ptr<TVolume> Volume;  // the first mixer; tests hand in another
        std::unique_ptr<TWavePlayer> Player;  // the alarm sound
        bool EnableOutputs = false;  // "Enable Outputs": the output-line action is on
        bool EnableKlaxon = false;  // "Enable Ruzado": the siren output line sounds
        bool EnableKlaxonWav = false;  // "Enable Ruzado Wav": the alarm sound plays
        bool SirenRunning = false;  // KlaxonOn or WavPlaying
        bool KlaxonOn = false;  // the klaxon line is switched on
        bool WavPlaying = false;  // the alarm sound plays
        bool DelaySiren = false;  // "Delay Siren": the siren waits for the images after the trigger
        bool SirenDelayed = false;  // the siren's start is left to the supervisor tick
        bool SirenWarningEnabled = false;  // "Siren Warning Enabled"
        // The klaxon line and the sound per siren type 1..4 (alert, warning, indicator, panic).
        bool EnableKlaxonAlert = false;
        bool EnableKlaxonWarning = false;
        bool EnableKlaxonIndicator = false;
        bool EnableKlaxonPanic = false;
        bool EnableKlaxonWavAlert = false;
        bool EnableKlaxonWavWarning = false;
        bool EnableKlaxonWavIndicator = false;
        bool EnableKlaxonWavPanic = false;
        int SirenWarningCount = 0;  // seconds the delayed siren has beeped its warning
        int SirenWarningInterval = 0;  // "Siren Warning Interval", seconds
        int WavFileVolume = 100;  // "Wav File Volume", percent 0..100
        int Index = -1;  // "Index": kept with the settings, used by nothing here
        int IndexCopy = -1;  // Index when the page was filled
        int KlaxonLine = -1;  // the output line 0..7 of the klaxon, -1 none
        std::string KlaxonWavFile;  // "Ruzado Wav File", full path or empty
        TMixerMemory SavedMixer;  // read by Initialise, put back at the end
        // The speakers as the first holder of the alarm sound found them, put back when the last
        // lets go: the first on the machine, since other copies and Ruzado meet in the hand-over.
        TMixerMemory AlarmMixer;
        std::unique_ptr<TKlaxonHandOver> HandOver;
        // Who holds the klaxon line and the alarm sound. This module alone switches the line and
        // plays the sound; the siren and the panic hold them for as long as they want them, and
        // the line is on and the sound plays while anyone holds them.
        enum THolder : unsigned { SirenHolder = 1, PanicHolder = 2 };
        unsigned LineHolders = 0;
        unsigned SoundHolders = 0;
        bool AlarmPlaying = false;  // the alarm sound plays for its holders
        std::vector<std::unique_ptr<TOutputPort>> Lines;  // the eight lines, index 0..7
        std::vector<std::unique_ptr<TOutputPort>> LinesCopy;  // as the pane opened, for Cancel
        bool EnableKlaxonCopy = false;  // EnableKlaxon then: the grid's klaxon tick switches it

        // Every call of StartStopSiren, for the alert's tests to read.
        struct TSirenRequest
        {
            bool On = false;
            int Type = 0;
        };
        std::vector<TSirenRequest> SirenRequests;

        // The mixer level of a volume in percent: p * 65535 / 100, rounded half up.
        static std::uint16_t MixerLevel(int percent);

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);
        // Switches output line 0..7 through the board; false without an open board.
        bool WritePort(int line, bool on, int count);
        // Switches the siren's halves for a type on or off; true when both ended as wanted.
        bool StartStopSiren(bool on, int type);
        // Takes or lets go of the line and the sound for one holder, then brings both to what
        // the holders want; true when they got there.
        bool Hold(THolder holder, bool line, bool sound);
        // The start/stop indication: one pulse of the klaxon line and one 50 ms beep when the
        // system is stopped, two of each when it runs; a half that someone holds is left alone.
        void Indicate(bool line, bool sound, bool running);
        // The output lines the holders want on, a bit each: the klaxon line while anyone holds
        // it. The board's idle steps bring the lines to this, whatever was lost on the way.
        unsigned WantedLines() const;
        // Makes line the klaxon line (or none for -1), clearing the mark of every other line.
        void SetKlaxonLine(int line);
        // The lines, the klaxon line and its switch as Cancel puts them back.
        void SaveLines();
        void RestoreLines();

    private:
        // The board, through the engine; null while there is none.
        TIOInterface* Board() const;
        bool StartStopSirenBody(bool on, int type);
        void SetAlarmLevel();
        // Lets go of the alarm's levels: put back when no other owner on the machine sounds.
        // True when they were put back here.
        bool ReleaseAlarmMixer();
        // The sound and the line as the holders want them; true when they are.
        bool ApplySound();
        bool ApplyLine();
    };

    explicit TOutputPorts(TUtility* utility);
    ~TOutputPorts();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
};
