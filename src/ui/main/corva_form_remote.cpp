// A fetched control page applied to the running copy: its local copy, the configuration it names
// and its ten switches.
#include "ui/main/remote_apply.h"

#include "alarmio/output_ports.h"
#include "alarmio/scheduler.h"
#include "engine/corva.h"
#include "notify/email.h"
#include "notify/ftp.h"
#include "notify/run.h"
#include "notify/sms.h"
#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/ini_file.h"
#include "remote/remote.h"
#include "runtime/shared/log.h"
#include "store/images.h"
#include "store/recorder.h"
#include "ui/main/corva_form.h"
#include "video/camera.h"

#include <set>
#include <vector>

namespace {

using TCorva = TCorvaForm::TCorva;

constexpr const char* Control = "Control";
// Which programs run on an alert is never set from outside.
constexpr const char* KeptSection = "Run";

void Show(TCorva& e, const std::string& text)
{
    e.SetStatusMessage(true, text, 5, false, false, clWhite);
}

// Same sections, keys and values, each section's keys in order; the sections' order and the
// file's layout (blank lines, comments) do not count.
bool SameSettings(const IniFile::Snapshot& a, const IniFile::Snapshot& b)
{
    auto names = [](const IniFile::Snapshot& s) {
        std::vector<std::string> list;
        s.ReadSections(list);
        std::set<std::string> folded;
        for (std::string name : list) {
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            folded.insert(name);
        }
        return folded;
    };
    const std::set<std::string> sections = names(a);
    if (sections != names(b))
        return false;
    for (const std::string& section : sections) {
        std::vector<std::string> first, second;
        a.ReadSectionValues(section, first);
        b.ReadSectionValues(section, second);
        if (first != second)
            return false;
    }
    return true;
}

// The downloaded settings with this copy's own [Run] in place of any the download carried.
IniFile::Snapshot WithLocalRun(const std::string& downloaded, const IniFile::Snapshot& local)
{
    IniFile::Snapshot merged(downloaded);
    merged.EraseSection(KeptSection);
    std::vector<std::string> lines;
    local.ReadSectionValues(KeptSection, lines);
    for (const std::string& line : lines) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            merged.WriteString(KeptSection, line.substr(0, equals), line.substr(equals + 1));
    }
    return merged;
}

// Installs the configuration the page named when its settings differ from the current ones.
void InstallConfiguration(TCorvaForm& f, const TRemotePage& page)
{
    TCorva& e = *f.Corva;
    if (page.ConfigurationName.empty() || page.Configuration.empty())
        return;
    const std::string copy = f.Utility->DataFolder + page.ConfigurationName;
    // The copy stays for the user to see, unless it would stand in for the configuration itself.
    // It never lands on the configuration of another running copy, which would run on settings
    // it never chose; a file it replaces is kept among that file's backups first. It keeps the
    // programs of the file it replaces, and a new file gets none.
    if (copy != e.IniFile) {
        // The one check of a configuration's file; with nobody to ask, a file that is no
        // configuration is not replaced either.
        const TCorva::TTargetFault fault = e.ConfigurationTargetFault(copy);
        if (fault != TCorva::TTargetFault::None) {
            const char* why = fault == TCorva::TTargetFault::ProgramFile   ? "it is one of Quorvane's own files"
                              : fault == TCorva::TTargetFault::AnotherCopy ? "it is the configuration of another running copy"
                                                                           : "the file there does not read as a configuration";
            if (e.Log)
                e.Log->WriteRecord("Remote Configuration File [" + page.ConfigurationName + "] not saved: " + why);
        } else {
            std::string replaced;
            if (!ReadWholeFile(copy, replaced, IniFile::MaxFileSize))
                replaced.clear();
            if (!e.BackupFile(copy) ||
                WriteFileAtomic(copy, WithLocalRun(page.Configuration, IniFile::Snapshot(replaced)).Text()) !=
                    TWriteResult::Written)
                return;
        }
    }
    std::string current;
    if (!ReadWholeFile(e.IniFile, current, IniFile::MaxFileSize))
        return;
    const IniFile::Snapshot local(current);
    const IniFile::Snapshot merged = WithLocalRun(page.Configuration, local);
    if (SameSettings(merged, local) || !e.BackupIniFile(true))
        return;

    if (!SetFileNormal(e.IniFile))
        throw Exception("Unable to access Configuration File.");
    // A temporary file renamed over the old one: a crash leaves the old file or the new, whole.
    const TWriteResult written = WriteFileAtomic(e.IniFile, merged.Text());
    if (!SetFileHiddenReadOnly(e.IniFile))
        throw Exception("Unable to access Configuration File.");
    if (written != TWriteResult::Written)
        return;
    if (e.Running) {
        f.StartStopButtonClick(f.StartStopButton);
        e.ReadFromIniFile();
        f.StartStopButtonClick(f.StartStopButton);
    } else {
        e.ReadFromIniFile();
    }
}

// One of the ten switches: its setting, its indicator and its status label.
struct TSwitchRow
{
    TRemoteSwitch which;
    const char* label;
    bool* (*setting)(TCorva&);
    TImageControl* TCorvaForm::*indicator;
};

// In the order they are applied: the camera is enabled before it is started.
const TSwitchRow SwitchRows[] = {
    {TRemoteSwitch::EnableOutputs, "Outputs ", [](TCorva& e) { return &e.OutputPorts->Configuration->EnableOutputs; },
     &TCorvaForm::OutputActionIndicator},
    {TRemoteSwitch::RunPrograms, "Run Programs ", [](TCorva& e) { return &e.Run->Configuration->RunPrograms; },
     &TCorvaForm::ProgramsActionIndicator},
    {TRemoteSwitch::NotifyBySMS, "SMS ", [](TCorva& e) { return &e.SMS->Configuration->NotifyBySMS; },
     &TCorvaForm::MobileActionIndicator},
    {TRemoteSwitch::NotifyByEmail, "Email ", [](TCorva& e) { return &e.Email->Configuration->NotifyByEmail; },
     &TCorvaForm::EmailActionIndicator},
    {TRemoteSwitch::UploadImages, "Upload ", [](TCorva& e) { return &e.FTP->Configuration->UploadImages; },
     &TCorvaForm::UploadActionIndicator},
    {TRemoteSwitch::SaveImages, "Save ", [](TCorva& e) { return &e.Images->Configuration->SaveImages; },
     &TCorvaForm::ArchiveActionIndicator},
    {TRemoteSwitch::RecordImages, "Record ", [](TCorva& e) { return &e.Recorder->Configuration->RecordImages; },
     nullptr},
    {TRemoteSwitch::EnableScheduler, nullptr, [](TCorva& e) { return &e.Scheduler->Configuration->EnableScheduler; },
     nullptr},
    {TRemoteSwitch::EnableCamera, "Camera ", [](TCorva& e) { return &e.Camera->Configuration->Enabled; }, nullptr},
};

// A page's value: 1 on, 0 off, -1 (also for a missing key or a text that is not a number) unchanged.
int SwitchValue(const IniFile::Snapshot& page, TRemoteSwitch which)
{
    const int value = page.ReadInteger(Control, RemoteSwitchKey(which), -1);
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

// The ten switches; true when any but "Start Camera" acted.
bool ApplySwitches(TCorvaForm& f, const IniFile::Snapshot& page)
{
    TCorva& e = *f.Corva;
    bool changed = false;
    for (const TSwitchRow& row : SwitchRows) {
        const int value = SwitchValue(page, row.which);
        bool& setting = *row.setting(e);
        if (value < 0 || (value > 0) == setting)
            continue;
        setting = value > 0;
        changed = true;
        if (row.indicator)
            e.SetActionIndicator(f.*row.indicator, false);
        if (row.which == TRemoteSwitch::RecordImages)
            e.Recorder->Configuration->NewSequence = setting;
        if (row.which == TRemoteSwitch::EnableScheduler) {
            e.Scheduler->Configuration->AddModifyDeleteSchedules();
            if (setting)
                e.SetStatusMessage(false);
            else
                Show(e, "Scheduler OFF");
        } else {
            Show(e, std::string(row.label) + (setting ? "ON" : "OFF"));
        }
    }
    const int start = SwitchValue(page, TRemoteSwitch::StartCamera);
    if (start >= 0 && (start > 0) != e.Running && e.Camera->Configuration->Enabled) {
        f.StartStopButtonClick(f.StartStopButton);
        e.SetStatusMessage(true, "", 0, false, false, clWhite);
    }
    return changed;
}

} // namespace

bool ApplyRemotePage(TCorvaForm& f, const TRemotePage& page)
{
    TCorva& e = *f.Corva;
    if (!page.Refused.empty() && e.Log)
        e.Log->WriteRecord(page.Refused);
    if (e.Configuring || e.GridMode || e.PlayerMode || e.SecurityLogMode)
        return false;
    if (!f.Utility->WriteStrToFile(f.Utility->DataFolder + "RemoteControl.ini", page.Page))
        return false;
    InstallConfiguration(f, page);
    if (ApplySwitches(f, IniFile::Snapshot(page.Page)))
        e.WriteToIniFile();
    return true;
}
