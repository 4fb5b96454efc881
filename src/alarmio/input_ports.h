// TInputPorts: The input-line module: the I/O board's four inputs, polled once a second by the
// supervisor tick. A line may be the start/stop push button (arms or disarms this copy, or every
// copy), one the panic push button (sound, recorder and SMS, as chosen), and every other line is
// an input switch that raises an alert. A keyboard key can stand in for a pressed button.
#pragma once

#include "alarmio/output_ports.h"
#include "runtime/corva_module.h"
#include "runtime/lifetime_record.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class IniFile;
class TInputPort;
class TUtility;

class TInputPorts : public TCorvaModule
{
    TLifetimeNote note_{"TInputPorts"};

public:
    // What the panic forced, kept from its start to be put back at its cancel (the on/off
    // switch itself is the configuration's PanicActive).
    struct TPanicState
    {
        bool Running = false;  // the engine's running flag before the panic
        bool ScheduleActive = false;  // a schedule was in force as the panic began
        // The seven action switches as they were, in TActionSwitch order.
        std::array<bool, 7> Switches{};
        bool SwitchesSaved = false;
    };

    // Settings of section "Inputs".
    class TConfiguration
    {
    public:
        // Buttons as IsButtonDown numbers them.
        enum TButton { StartStop = 1, Panic = 2 };
        // One button's consecutive polls seen down, and whether it fired and was not seen released
        // since; each button keeps its own, so a button that is up never resets the other.
        struct TButtonState
        {
            int HoldCount = 0;
            bool ButtonLatched = false;
        };

        TConfiguration(TInputPorts* owner, TUtility* utility);
        ~TConfiguration();
        TConfiguration(const TConfiguration&) = delete;
        TConfiguration& operator=(const TConfiguration&) = delete;

        TInputPorts* Owner;
        TUtility* Utility;
        bool EnableInputs = false;  // "Enable": nothing is polled while off
        bool EnableStartStopAll = false;  // "Enable Start/Stop All": the button acts on every copy
        bool SendPanicSMS = false;  // "Send Panic SMS"
        bool StartPanicRecorder = false;  // "Start Panic Recorder"
        bool SoundPanicKlaxon = false;  // "Sound Panic Ruzado"
        bool PanicActive = false;  // the panic is on: alerts show but fire nothing
        std::array<TButtonState, 2> Buttons{};  // start/stop, panic
        int PushButtonHoldTime = 2;  // "Push Button Hold Time": polls a button must be held
        int PushButtonKey = 145;  // "Push Button Key": virtual key standing in for a button, 0 none
        int Index = -1;  // "Index": kept with the settings, used by nothing here
        int IndexCopy = -1;  // Index when the pane opened, for Cancel
        int StartStopLine = -1;  // the line 0..3 of the start/stop button, -1 none
        int PanicLine = -1;  // the line 0..3 of the panic button, -1 none
        std::string PanicMessage;  // "Panic Message", may hold line breaks
        std::vector<std::unique_ptr<TInputPort>> Lines;  // the four lines, index 0..3
        std::vector<std::unique_ptr<TInputPort>> LinesCopy;  // as the pane opened, for Cancel

        // Either button fired and is still held: the siren's warning beeps wait.
        bool AnyButtonLatched() const;
        // Starting or stopping the camera starts both buttons' counts afresh.
        void ClearHoldCounts();

        void Initialise();
        bool ReadConfigurationFromPanel();
        bool WriteConfigurationToPanel();
        // Null: the engine's configuration file.
        bool ReadFromIniFile(IniFile* ini);
        bool WriteToIniFile(IniFile* ini);
        // The lines and both button lines as Cancel puts them back.
        void SaveLines();
        void RestoreLines();
        // Marks line (or none for -1) as a button's line, clearing that mark on every other line.
        void SetButtonLine(TButton button, int line);

        // Whether input line 0..3 was active at the board's last poll; false without an open board.
        bool ReadPort(int line);
        // True once per press, when the button has been held for the hold time.
        bool IsButtonDown(int button);
        // One poll: the start/stop button, the panic button, then the input switches.
        bool Update();
        bool CheckStartButton();
        bool CheckPanicButton();
        bool CheckInputs();
        bool PanicSoundKlaxon();
        bool PanicStartRecorder();
        // True when a text went to the SMS sender.
        bool PanicSendSMS();
        // The panic SMS from the memo's text at time now: the default text for an empty memo or
        // the placeholder, else "$Time" (any case) as the date and time, trimmed ("" for blanks).
        std::string PanicText(const std::string& memo, double now) const;

    private:
        TOutputPorts::TConfiguration* Outputs() const;
        bool IsButtonDownBody(int button);
        void Indicate(bool running);
    };

    explicit TInputPorts(TUtility* utility);
    ~TInputPorts();

    bool ParseHotKeys(unsigned short& key, TShiftState shift) override;

    std::unique_ptr<TConfiguration> Configuration;
    TPanicState Panic;
};
