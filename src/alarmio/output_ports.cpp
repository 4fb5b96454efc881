#include "alarmio/output_ports.h"

#include "alarmio/io_interface.h"
#include "alarmio/output_port.h"
#include "platform/atomic_file.h"
#include "runtime/settings_range.h"
#include "runtime/engine_link.h"
#include "runtime/list_snapshot.h"
#include "runtime/settings_file.h"
#include "runtime/sound/volume.h"
#include "runtime/sound/wave_player.h"
#include "runtime/system/threaded_serial_port.h"
#include "runtime/utility.h"
#include "toolkit/virtual_keys.h"

#include <algorithm>
#include <limits>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using TConfiguration = TOutputPorts::TConfiguration;

constexpr int LineCount = 8;

// The switches of section "Outputs" that are plain booleans, in the file's order around the rest.
struct TSwitchKey
{
    const char* Key;
    bool TConfiguration::*Field;
};
constexpr TSwitchKey KlaxonKeys[] = {
    {"Enable Ruzado", &TConfiguration::EnableKlaxon},
    {"Enable Ruzado Alert", &TConfiguration::EnableKlaxonAlert},
    {"Enable Ruzado Warning", &TConfiguration::EnableKlaxonWarning},
    {"Enable Ruzado Indicator", &TConfiguration::EnableKlaxonIndicator},
    {"Enable Ruzado Panic", &TConfiguration::EnableKlaxonPanic},
    {"Enable Ruzado Wav", &TConfiguration::EnableKlaxonWav},
    {"Enable Ruzado Wav Alert", &TConfiguration::EnableKlaxonWavAlert},
    {"Enable Ruzado Wav Warning", &TConfiguration::EnableKlaxonWavWarning},
    {"Enable Ruzado Wav Indicator", &TConfiguration::EnableKlaxonWavIndicator},
    {"Enable Ruzado Wav Panic", &TConfiguration::EnableKlaxonWavPanic},
};

// Which halves a siren type sounds: the klaxon line's and the sound's enable of that type.
struct TSirenType
{
    int Type;
    bool TConfiguration::*Klaxon;
    bool TConfiguration::*Sound;
};
constexpr TSirenType SirenTypes[] = {
    {1, &TConfiguration::EnableKlaxonAlert, &TConfiguration::EnableKlaxonWavAlert},
    {2, &TConfiguration::EnableKlaxonWarning, &TConfiguration::EnableKlaxonWavWarning},
    {3, &TConfiguration::EnableKlaxonIndicator, &TConfiguration::EnableKlaxonWavIndicator},
    {4, &TConfiguration::EnableKlaxonPanic, &TConfiguration::EnableKlaxonWavPanic},
};

} // namespace

void TOutputPorts::TMixerMemory::Remember(TVolume& mixer)
{
    Levels = ReadMixerLevels(mixer);
    Full = true;
}

void TOutputPorts::TMixerMemory::Restore(TVolume& mixer)
{
    if (Full) {
        if (Levels.MasterVolume)
            mixer.SetMasterVolume(*Levels.MasterVolume);
        if (Levels.WaveVolume)
            mixer.SetWaveVolume(*Levels.WaveVolume);
        if (Levels.MasterMute)
            mixer.SetMasterMute(*Levels.MasterMute);
        if (Levels.WaveMute)
            mixer.SetWaveMute(*Levels.WaveMute);
    }
    *this = TMixerMemory{};
}


TOutputPorts::TConfiguration::TConfiguration(TOutputPorts* owner, TUtility* utility)
    : Owner(owner)
    , Utility(utility)
    , Volume(std::make_unique<TVolume>())
    , Player(std::make_unique<TWavePlayer>())
    // The window's thread never waits on another process: the record is tried once.
    , HandOver(std::make_unique<TKlaxonHandOver>(TKlaxonHandOver::MeetingFolder(), std::chrono::milliseconds(0)))
{
    Initialise();
}

TOutputPorts::TConfiguration::~TConfiguration()
{
    Utility->Guard("TOutputPorts::TConfiguration::~TConfiguration", [&] {
        if (Player)
            Player->Stop();
        // While another alarm of the machine sounds, the levels are its to put back.
        const bool last = !AlarmMixer.Full || HandOver->Release([] {});
        AlarmMixer = TMixerMemory{};
        if (last)
            SavedMixer.Restore(*Volume);
    });
}

std::uint16_t TOutputPorts::TConfiguration::MixerLevel(int percent)
{
    percent = std::clamp(percent, 0, 100);
    return static_cast<std::uint16_t>(std::floor(percent * 65535 * 0.01 + 0.5));
}

void TOutputPorts::TConfiguration::Initialise()
{
    EnableOutputs = false;
    EnableKlaxon = false;
    EnableKlaxonWav = false;
    SirenRunning = KlaxonOn = WavPlaying = false;
    DelaySiren = false;
    SirenDelayed = false;
    SirenWarningEnabled = false;
    for (const TSwitchKey& key : KlaxonKeys)
        this->*key.Field = false;
    SirenWarningCount = 0;
    SirenWarningInterval = 0;
    WavFileVolume = 100;
    Index = IndexCopy = -1;
    KlaxonLine = -1;
    KlaxonWavFile.clear();
    SavedMixer.Remember(*Volume);
    Lines.clear();
    for (int i = 0; i < LineCount; ++i)
        Lines.push_back(std::make_unique<TOutputPort>(Utility, this, i));
}

TIOInterface* TOutputPorts::TConfiguration::Board() const
{
    return Utility && Utility->Engine ? Utility->Engine->IOInterface() : nullptr;
}

void TOutputPorts::TConfiguration::SaveLines()
{
    TakeListSnapshot(Lines, Index, LinesCopy, IndexCopy);
    EnableKlaxonCopy = EnableKlaxon;
}

void TOutputPorts::TConfiguration::RestoreLines()
{
    // No copy taken (or already put back): the lines stay as they are rather than go.
    if (LinesCopy.size() != LineCount)
        return;
    RestoreListSnapshot(Lines, Index, LinesCopy, IndexCopy);
    EnableKlaxon = EnableKlaxonCopy;
    KlaxonLine = -1;
    for (const auto& line : Lines)
        if (line->UseForKlaxon)
            KlaxonLine = line->Index;
}

void TOutputPorts::TConfiguration::SetKlaxonLine(int line)
{
    KlaxonLine = line >= 0 && line < LineCount ? line : -1;
    for (const auto& each : Lines)
        each->UseForKlaxon = each->Index == KlaxonLine;
}

bool TOutputPorts::TConfiguration::ReadFromIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TOutputPorts::TConfiguration::ReadFromIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, false);
        Initialise();
        if (TIOInterface* board = Board())
            board->IOConnected();
        EnableOutputs = file->ReadBool("Outputs", "Enable Outputs", EnableOutputs);
        for (const TSwitchKey& key : KlaxonKeys)
            this->*key.Field = file->ReadBool("Outputs", key.Key, this->*key.Field);
        KlaxonWavFile = file->ReadString("Outputs", "Ruzado Wav File", KlaxonWavFile);
        SirenWarningEnabled = file->ReadBool("Outputs", "Siren Warning Enabled", SirenWarningEnabled);
        // A negative interval would never beep; the page takes any count of seconds from 0.
        SirenWarningInterval =
            InRangeOrDefault(file->ReadInteger("Outputs", "Siren Warning Interval", SirenWarningInterval), Utility,
                             "Siren Warning Interval", SirenWarningInterval, 0, std::numeric_limits<int>::max());
        DelaySiren = file->ReadBool("Outputs", "Delay Siren", DelaySiren);
        // A level above 100 % would overflow the mixer's 16 bits.
        WavFileVolume = std::clamp(file->ReadInteger("Outputs", "Wav File Volume", WavFileVolume), 0, 100);
        Index = file->ReadInteger("Outputs", "Index", Index);
        for (const auto& line : Lines) {
            line->ReadFromIniFile(&*file);
            // The last line marked as the klaxon wins.
            if (line->UseForKlaxon)
                SetKlaxonLine(line->Index);
        }
        if (Utility->Engine)
            Utility->Engine->SetActionIndicator(TActionIndicator::Output, false);
        SirenWarningCount = 0;
        SirenDelayed = KlaxonOn = WavPlaying = false;
    });
}

bool TOutputPorts::TConfiguration::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TOutputPorts::TConfiguration::WriteToIniFile", [&] {
        TSettingsFile file(Owner, Utility, ini, true);
        const TIOInterface* board = Board();
        file->WriteBool("Outputs", "Enable Outputs", EnableOutputs);
        file->WriteInteger("Outputs", "Com Port", board ? board->Port->PortNumber : 0);
        for (const TSwitchKey& key : KlaxonKeys)
            file->WriteBool("Outputs", key.Key, this->*key.Field);
        file->WriteString("Outputs", "Ruzado Wav File", KlaxonWavFile);
        file->WriteBool("Outputs", "Siren Warning Enabled", SirenWarningEnabled);
        file->WriteInteger("Outputs", "Siren Warning Interval", SirenWarningInterval);
        file->WriteBool("Outputs", "Delay Siren", DelaySiren);
        file->WriteInteger("Outputs", "Wav File Volume", WavFileVolume);
        file->WriteInteger("Outputs", "Index", Index);
        for (const auto& line : Lines)
            line->WriteToIniFile(&*file);
        SaveLines();
    });
}

bool TOutputPorts::TConfiguration::WritePort(int line, bool on, int count)
{
    bool result = false;
    Utility->Guard("TOutputPorts::TConfiguration::WritePort", [&] {
        TIOInterface* board = Board();
        if (line < 0 || line >= LineCount || !board || !board->IOConnected())
            return;
        result = board->WritePort(line, on, count);
    });
    return result;
}

bool TOutputPorts::TConfiguration::StartStopSiren(bool on, int type)
{
    SirenRequests.push_back({on, type});
    bool result = false;
    Utility->Guard("TOutputPorts::TConfiguration::StartStopSiren", [&] { result = StartStopSirenBody(on, type); });
    // Whatever happened, the alert's outputs are no longer waiting.
    if (Utility->Engine)
        Utility->Engine->ClearPendingOutputs();
    return result;
}

bool TOutputPorts::TConfiguration::StartStopSirenBody(bool on, int type)
{
    const TSirenType* row = nullptr;
    for (const TSirenType& each : SirenTypes)
        if (each.Type == type)
            row = &each;
    const bool lineWanted = EnableOutputs && EnableKlaxon && KlaxonLine >= 0 && KlaxonLine < LineCount &&
                            (type == 0 || (row && this->*row->Klaxon));
    const bool soundWanted = EnableOutputs && EnableKlaxonWav && (type == 0 || (row && this->*row->Sound));
    const bool holdsLine = (LineHolders & SirenHolder) != 0;
    const bool holdsSound = (SoundHolders & SirenHolder) != 0;
    if (!lineWanted && !soundWanted && !KlaxonOn && !WavPlaying && !holdsLine && !holdsSound) {
        SirenRunning = false;
        return true;
    }
    const bool lineTarget = lineWanted && on;
    const bool soundTarget = soundWanted && on;
    const auto holdSound = [&](bool hold) {
        SoundHolders = hold ? SoundHolders | SirenHolder : SoundHolders & ~unsigned{SirenHolder};
    };

    if ((soundTarget != WavPlaying || soundTarget != holdsSound) && (!soundTarget || IsRegularFile(KlaxonWavFile))) {
        holdSound(soundTarget);
        ApplySound();
        WavPlaying = soundTarget && AlarmPlaying;
        // A sound that did not start holds nothing: the next start tries again.
        if (!WavPlaying)
            holdSound(false);
    }

    if (lineTarget != KlaxonOn || lineTarget != holdsLine) {
        // Letting go needs no board: one plugged in or chosen later is not switched on for a
        // siren that ended meanwhile.
        if (!lineTarget)
            LineHolders &= ~unsigned{SirenHolder};
        TIOInterface* board = Board();
        if (!board || board->Port->PortNumber == 0) {
            if (lineTarget != KlaxonOn) {
                if (soundTarget == WavPlaying)
                    SirenRunning = WavPlaying;
                return false;
            }
        } else {
            LineHolders = lineTarget ? LineHolders | SirenHolder : LineHolders & ~unsigned{SirenHolder};
            // KlaxonOn changes only once the board took the command: a nested call may run
            // meanwhile.
            ApplyLine();
            KlaxonOn = lineTarget && board->OutputState(KlaxonLine) == TIOInterface::TLineState::On;
        }
    }
    SirenRunning = KlaxonOn || WavPlaying;
    return soundTarget == WavPlaying && lineTarget == KlaxonOn;
}

bool TOutputPorts::TConfiguration::Hold(THolder holder, bool line, bool sound)
{
    bool done = false;
    Utility->Guard("TOutputPorts::TConfiguration::Hold", [&] {
        const bool lineChanged = ((LineHolders & holder) != 0) != line;
        LineHolders = line ? LineHolders | holder : LineHolders & ~unsigned{holder};
        SoundHolders = sound ? SoundHolders | holder : SoundHolders & ~unsigned{holder};
        done = ApplySound();
        // A line held is checked again: a command that went unanswered is sent once more.
        if (lineChanged || line)
            done = ApplyLine() && done;
    });
    return done;
}

unsigned TOutputPorts::TConfiguration::WantedLines() const
{
    return LineHolders != 0 && KlaxonLine >= 0 && KlaxonLine < LineCount ? 1u << KlaxonLine : 0u;
}

void TOutputPorts::TConfiguration::SetAlarmLevel()
{
    const std::uint16_t level = MixerLevel(WavFileVolume);
    Volume->SetMasterVolume(level);
    Volume->SetWaveVolume(level);
    Volume->SetMasterMute(false);
    Volume->SetWaveMute(false);
}

bool TOutputPorts::TConfiguration::ApplySound()
{
    const bool wanted = SoundHolders != 0;
    if (wanted == AlarmPlaying)
        return true;
    if (wanted) {
        // Taken as the sound starts: levels read at an earlier call could be stale by now. While
        // another alarm of the machine sounds, the levels it found are the ones to put back.
        if (!AlarmMixer.Full) {
            AlarmMixer.Levels = HandOver->Join([this] { return ReadMixerLevels(*Volume); });
            AlarmMixer.Full = true;
        }
        SetAlarmLevel();
        if (Player->Play(KlaxonWavFile, true))
            AlarmPlaying = true;
        else
            ReleaseAlarmMixer();  // a sound that did not start leaves the speakers as they were
    } else {
        Player->Stop();
        ReleaseAlarmMixer();
        AlarmPlaying = false;
    }
    return wanted == AlarmPlaying;
}

bool TOutputPorts::TConfiguration::ReleaseAlarmMixer()
{
    const bool restored = AlarmMixer.Full && HandOver->Release([this] { AlarmMixer.Restore(*Volume); });
    AlarmMixer = TMixerMemory{};
    return restored;
}

bool TOutputPorts::TConfiguration::ApplyLine()
{
    TIOInterface* board = Board();
    if (KlaxonLine < 0 || KlaxonLine >= LineCount || !board || board->Port->PortNumber == 0)
        return false;
    using TLineState = TIOInterface::TLineState;
    const bool wanted = LineHolders != 0;
    const TLineState target = wanted ? TLineState::On : TLineState::Off;
    // A line in an unknown state (its last command unanswered) gets the command again.
    if (board->OutputState(KlaxonLine) != target)
        WritePort(KlaxonLine, wanted, 0);
    return board->OutputState(KlaxonLine) == target;
}

void TOutputPorts::TConfiguration::Indicate(bool line, bool sound, bool running)
{
    Utility->Guard("TOutputPorts::TConfiguration::Indicate", [&] {
        // A siren or a panic keeps its halves: the pulses would leave the line off, the beeps
        // would stop the sound.
        if (line && LineHolders == 0) {
            WritePort(KlaxonLine, true, running ? 3 : 1);
            // Someone took the line while the pulses went out: theirs is the last word.
            if (LineHolders != 0)
                ApplyLine();
        }
        if (!sound || SoundHolders != 0 || AlarmPlaying)
            return;
        // Put back on every way out, a failure included.
        struct TMixerBack
        {
            TVolume& mixer;
            TMixerMemory memory;
            ~TMixerBack() { memory.Restore(mixer); }
        } back{*Volume, {}};
        back.memory.Remember(*Volume);
        SetAlarmLevel();
        constexpr auto BeepLength = std::chrono::milliseconds(50);
        for (int beep = 0; beep < (running ? 2 : 1); ++beep) {
            if (beep > 0)
                std::this_thread::sleep_for(BeepLength);
            if (!Player->Play(KlaxonWavFile, true))
                return;
            std::this_thread::sleep_for(BeepLength);
            Player->Stop();
        }
    });
}

TOutputPorts::TOutputPorts(TUtility* utility)
    : TCorvaModule(utility)
    , Configuration(std::make_unique<TConfiguration>(this, utility))
{
}

TOutputPorts::~TOutputPorts() = default;

bool TOutputPorts::ParseHotKeys(unsigned short& key, TShiftState)
{
    // F3 switches "Enable Outputs"; the engine then writes the section.
    if (key != vk::F1 + 2)
        return false;
    Configuration->EnableOutputs = !Configuration->EnableOutputs;
    if (TEngineLink* engine = Utility ? Utility->Engine : nullptr) {
        engine->WriteModuleToPanel(TModulePanel::Outputs);
        engine->SetActionIndicator(TActionIndicator::Output, false);
        engine->SetStatusMessage(true, std::string("Outputs ") + (Configuration->EnableOutputs ? "ON" : "OFF"), 5);
    }
    return true;
}
