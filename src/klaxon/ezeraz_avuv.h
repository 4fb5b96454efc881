// Ruzado's form: plays one WAV file in a loop at a forced volume, optionally after a delay and
// for a limited time, then ends. It lives in the notification area with an "Exit" menu; where
// the desktop has no notification area its small window with an Exit button shows instead, so a
// running alarm can always be stopped. The mixer's master and wave levels are forced up while it
// plays and put back when the form goes. A later copy takes the sound over from a running one
// (see TKlaxonHandOver).
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/sound/klaxon_hand_over.h"
#include "runtime/sound/volume.h"
#include "runtime/sound/wave_player.h"

class QAction;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

// What the form works with; tests hand in fakes.
struct TKlaxonSetup
{
    std::string ProgramFolder;            // ends with "/"
    std::vector<std::string> Arguments;   // the command line without the program name
    std::unique_ptr<TVolume> Mixer;       // the first mixer when empty
    std::unique_ptr<TWavePlayer> Player;  // ALSA's default device when empty
    std::function<void()> Terminate;      // asks the application to end
    std::string StateFolder;              // where copies hand the sound over; empty: alone
};

class VEzerazAvuv : public QWidget
{
public:
    // Saves the mixer, reads the command line and starts what it asks for. When the command
    // line is invalid, no sound file is found or playback cannot start at once, Terminating()
    // is true on return and the program should not enter its event loop.
    VEzerazAvuv(QWidget* owner, TKlaxonSetup setup);
    // Stops the sound and puts the mixer back as it was found.
    ~VEzerazAvuv() override;

    // Published components.
    QSystemTrayIcon* CoolTrayIcon = nullptr;
    QMenu* TrayPopupMenu = nullptr;
    QAction* Exit1 = nullptr;
    QPushButton* ExitButton = nullptr;
    QTimer* PlayTimer = nullptr;
    QTimer* DelayTimer = nullptr;

    // Event handlers.
    void CoolTrayIconStartup();
    void Exit1Click();
    void PlayTimerTimer();
    void DelayTimerTimer();

    bool Terminating() const { return terminating_; }
    bool Playing() const { return playing_; }
    std::uint16_t VolumeLevel() const { return volumeLevel_; }
    const std::string& SoundFile() const { return soundFile_; }

private:
    // False when the command line is invalid (a "-t" or "-d" value that is no whole number).
    bool ParseCommandLine();
    bool ApplySwitch(const std::string& name, const std::string& value);
    // The first "*.wav" of the folder by name; nothing when the folder cannot be read.
    static std::optional<std::string> FirstWavFile(const std::string& folder, bool& failed);
    bool StartPlayback();
    TMixerLevels ReadMixer();
    void RestoreMixer();
    void Terminate();

    TKlaxonSetup setup_;
    bool terminating_ = false;
    bool playing_ = false;
    TKlaxonHandOver handOver_;
    // The levels to put back, read when the sound starts (or handed over by the copy that
    // played before). Only values read are put back: a failed read must not "restore" a line
    // to 0, and a copy that never forced the mixer leaves it alone.
    std::optional<TMixerLevels> saved_;
    std::uint16_t volumeLevel_ = 65535;
    std::string soundFile_;
};
