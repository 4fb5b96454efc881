// The configuration file as a file: choosing it at start-up, storing the choice, the ten rotating
// backups, re-reading the motion grid when configuration mode is cancelled, merging another file
// into it, and recovering from a write that a dead process left half done.
#include "engine/corva.h"

#include "engine/corva_configuration_steps.h"
#include "platform/application_state.h"
#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "platform/file_modes.h"
#include "platform/paths.h"
#include "platform/ini_file.h"
#include "platform/termination_signals.h"
#include "runtime/shared/inst_reg_data.h"
#include "runtime/shared/log.h"
#include "runtime/shared/mutex.h"
#include "runtime/shared/proc_reg_data.h"
#include "runtime/settings_file.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "toolkit/dialog_service.h"
#include "video/vl_motion_detect.h"
#include "video/vl_motion_grid.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <unordered_set>

namespace {

constexpr const char* DialogTitle = "Select Configuration File";
constexpr const char* CopyDialogTitle = "Select New Configuration File";
constexpr const char* DialogFilter = "Configuration Files (*.ini)|*.ini";
constexpr int StartStopWaitMs = 32000;
constexpr int BackupCount = 10;

std::mutex stepHookLock;
std::function<void(const std::string&)> stepHook;

} // namespace

void ConfigurationStep(const std::string& step)
{
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard guard(stepHookLock);
        hook = stepHook;
    }
    if (hook)
        hook(step);
}

bool CopyConfigurationFile(const std::string& source, const std::string& target)
{
    std::string content;
    if (!ReadWholeFile(source, content))
        return false;
    ConfigurationStep("backup:copy");
    return WriteFileAtomic(target, content, 0600) == TWriteResult::Written;
}

void TCorvaForm::TCorva::SetConfigurationStepHookForTesting(std::function<void(const std::string&)> hook)
{
    std::lock_guard guard(stepHookLock);
    stepHook = std::move(hook);
}

// ---------------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------------

std::string TCorvaForm::TCorva::DefaultIniFile() const
{
    return Utility->DataFolder + "Quorvane.ini";
}

std::string TCorvaForm::TCorva::SuggestedIniFile() const
{
    return Utility->DataFolder + "Quorvane." + std::to_string(Utility->InstanceId) + ".ini";
}

std::string TCorvaForm::TCorva::BackupIniFileName(int number) const
{
    return BackupFileName(IniFile, number);
}

std::string TCorvaForm::TCorva::BackupFileName(const std::string& file, int number)
{
    return ExtractFilePathEx(file, false) + ExtractFileBaseName(file) + ".ini.bak" + std::to_string(number);
}

std::string TCorvaForm::TCorva::OldIniFileName(const std::string& iniFile)
{
    return ExtractFilePathEx(iniFile, false) + "_Old_" + ExtractFileNameEx(iniFile, false);
}

// ---------------------------------------------------------------------------------------------
// Choosing the file
// ---------------------------------------------------------------------------------------------

bool TCorvaForm::TCorva::SelectConfigurationFile(const std::string& suggested)
{
    const std::string name = suggested.empty() ? DefaultIniFile() : suggested;
    TOpenDialog* dialog = Form->OpenFileDialog;
    if (dialog->Title.empty())
        dialog->Title = DialogTitle;
    dialog->Filter = DialogFilter;
    dialog->InitialDir = ExtractFilePathEx(name, false);
    dialog->FileName = ExtractFileNameEx(name, false);
    // The dialog does not insist on an existing file: the caller offers to choose again.
    if (!dialog->Execute())
        return false;
    IniFile = dialog->FileName;
    return true;
}

namespace {

// The same file, however the two names spell it.
bool SameFile(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    std::error_code error;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error) && !error;
}

bool Running(const TProcRegDataList* processes, int processId)
{
    const TProcRegData* process = processes ? processes->Find(processId) : nullptr;
    return process && process->RegData->Running;
}

// Some other instance's record names the file and its process runs.
bool NamedByAnotherRunningInstance(const TInstRegDataList& instances, const TProcRegDataList* processes,
                                   const TInstRegData* own, const std::string& file)
{
    for (const auto& record : instances.Records)
        if (record.get() != own && SameFile(record->RegData->IniFileName, file) &&
            Running(processes, record->RegData->ProcessId))
            return true;
    return false;
}

// Some other running process holds an instance whose record names the file.
bool HeldByAnotherRunningProcess(const TProcRegDataList& processes, const TInstRegDataList& instances,
                                 const TProcRegData* ownProcess, const std::string& file)
{
    for (const auto& process : processes.Records) {
        if (process.get() == ownProcess || !process->RegData->Running)
            continue;
        const TInstRegData* instance = instances.Find(process->RegData->InstanceId);
        if (instance && SameFile(instance->RegData->IniFileName, file))
            return true;
    }
    return false;
}

int Ask(const std::string& text, const std::string& caption)
{
    return Dialogs().MessageBox(text, caption, TMsgIcon::Question, TMsgButtons::YesNo, true);
}

} // namespace

bool TCorvaForm::TCorva::GetIniFile()
{
    constexpr const char* where = "TCorvaForm::TCorva::GetIniFile";
    const std::string caption = "Select Configuration";
    const std::string allocated = "The selected Configuration File is already allocated to an already running instance.";

    // What the boxes answered: the file, and when it is to be a copy, the file it copies.
    bool answered = false;
    std::string copyOf;
    // The name this copy's record had until it let go of it to ask.
    std::string letGo;

    // The copy of another running copy's file: its new name, asked for in the file dialog. False
    // when the user declines.
    auto chooseCopy = [&](std::string source, bool nameTaken) {
        Form->OpenFileDialog->Title = CopyDialogTitle;
        if (Ask(allocated + (nameTaken ? "\r\nWould you like to select another Configuration file?"
                                       : "\r\nWould you like to copy these settings to a new Configuration file?"),
                "Configuration File Already Exists") != idYes)
            return false;
        for (;;) {
            if (!SelectConfigurationFile(SuggestedIniFile()))
                return false;
            if (IsProgramFile(IniFile)) {
                TargetAccepted(IniFile, TTargetFault::ProgramFile, caption);
                continue;
            }
            // The records may have been read again since: the own one is looked up afresh.
            if (NamedByAnotherRunningInstance(*InstRegData, ProcRegData.get(), GetInstRegData(), IniFile)) {
                if (Ask(allocated + "\r\nWould you like to select another Configuration file?",
                        "Configuration File Already Exists") == idYes)
                    continue;
                return false;
            }
            if (IsRegularFile(IniFile)) {
                if (Ask("The selected Configuration File already exists.\r\nWould you like to overwrite it?",
                        "Configuration File Already Exists") != idYes)
                    continue;
                SetFileNormal(IniFile);
            }
            copyOf = source;
            return true;
        }
    };

    // The file of this copy's own: false when the user declines or a stop takes the box away.
    auto choose = [&] {
        if (Utility->InstanceId == 1)
            Dialogs().MessageBox("Configuration file not specified.\r\nPlease select a configuration file to continue.",
                                 caption, TMsgIcon::Information, TMsgButtons::Ok, true);
        else
            Dialogs().MessageBox("A configuration file for this instance, [" + std::to_string(Utility->InstanceId) +
                                     "] has not been specified.\r\nPlease select a configuration file to continue.",
                                 caption, TMsgIcon::Information, TMsgButtons::Ok, true);
        // A stop that took the box away is no answer: no file dialog follows.
        if (ApplicationTerminated())
            return false;
        for (;;) {
            if (!SelectConfigurationFile(SuggestedIniFile()))
                return false;
            // Another copy's file leads to the offer of a copy below; every other fault is the
            // one check's, and the choice starts again.
            const TTargetFault fault = ConfigurationTargetFault(IniFile);
            if (fault != TTargetFault::AnotherCopy && !TargetAccepted(IniFile, fault, caption))
                continue;
            if (IsRegularFile(IniFile))
                break;
            // The name proposed here is new to this copy: the start makes the file and reads it
            // as the defaults.
            if (IniFile == SuggestedIniFile())
                break;
            if (Ask("The selected Configuration File does not exist.\r\nWould you like to select another Configuration file?",
                    "Configuration File Does Not Exist") != idYes)
                return false;
        }
        copyOf.clear();
        if (!HeldByAnotherRunningProcess(*ProcRegData, *InstRegData, GetProcRegData(), IniFile))
            return true;
        return chooseCopy(IniFile, false);
    };

    // The start-up lock is held only to read the records and to settle the answer in them, never
    // while a box waits for the user: another copy starting meanwhile would wait for the box. So
    // the answer is checked again once the lock is back, since another copy may have taken the
    // file while the box was open.
    enum class TStep { Failed, Settled, Ask, Taken, CopyFailed };
    bool firstPass = true;
    for (;;) {
        TStep step = TStep::Failed;
        bool acquired = false;
        GuardedReport(where, [&] {
            TMutex* mutex = Utility->StartStopMutex.get();
            if (!mutex || !mutex->Acquire(StartStopWaitMs)) {
                // A stop while this waited is no failure to report.
                if (ApplicationTerminated() || TerminationRequested())
                    return;
                throw Exception("Unable to Acquire StartStop Mutex - " +
                                std::string(std::strerror(mutex ? static_cast<int>(mutex->LastError) : EINVAL)));
            }
            acquired = true;

            if (ProcRegData)
                ProcRegData->ReadFromRegistry();
            if (InstRegData)
                InstRegData->ReadFromRegistry();
            if (!ProcRegData || !InstRegData)
                throw Exception("Unable to read the process and instance records");

            if (FirstInstance && firstPass) {
                // Earlier sessions' window states and requests must not reach the copies starting now.
                for (const auto& process : ProcRegData->Records) {
                    if (process.get() == GetProcRegData())
                        continue;
                    TProcRegData::TRegData& data = *process->RegData;
                    data.Handle = 0;
                    data.Running = data.Minimised = data.BringToFront = data.CloseWindow = data.WebServerStarted = false;
                    data.StartStop = data.Top = data.Left = data.Height = data.Width = -1;
                    data.TimeStamp = 0;
                    process->WriteToRegistry();
                }
            }
            firstPass = false;

            if (!answered) {
                const TInstRegData* own = GetInstRegData();
                const std::string stored = own ? own->RegData->IniFileName : std::string();
                step = TStep::Ask;
                // A record that names one of the program's own files is no choice to keep.
                if (!stored.empty() && !IsProgramFile(stored)) {
                    IniFile = stored;
                    // Only the first instance may take the default file without being asked.
                    if (!NamedByAnotherRunningInstance(*InstRegData, ProcRegData.get(), own, stored) &&
                        (Utility->InstanceId == 1 || IniFile != DefaultIniFile()))
                        step = TStep::Settled;
                }
                // While this copy asks, its record names no file: a name given by default or kept
                // from before is no claim, and another copy starting meanwhile may take that file.
                if (TInstRegData* mine = GetInstRegData(); step == TStep::Ask && mine && !mine->RegData->IniFileName.empty()) {
                    letGo = mine->RegData->IniFileName;
                    mine->SetIniFileName("");
                }
                return;
            }
            // A file of its own must be no running copy's; a copy's new name no running copy's either.
            const bool taken = HeldByAnotherRunningProcess(*ProcRegData, *InstRegData, GetProcRegData(), IniFile) ||
                               (!copyOf.empty() && NamedByAnotherRunningInstance(*InstRegData, ProcRegData.get(),
                                                                                 GetInstRegData(), IniFile));
            if (taken) {
                step = TStep::Taken;
                return;
            }
            // Made under the lock: two copies that chose one new name do not write it together.
            if (!copyOf.empty() && (IniFile == copyOf || !CopyConfigurationFile(copyOf, IniFile))) {
                step = TStep::CopyFailed;
                return;
            }
            step = TStep::Settled;
        });

        if (acquired) {
            // The final step, whatever happened above.
            GuardedReport(where, [&] {
                if (step == TStep::Settled) {
                    if (TInstRegData* own = GetInstRegData())
                        own->SetIniFileName(IniFile);
                    RecoverInterruptedWrite();
                }
                Form->OpenFileDialog->Title = DialogTitle;
                // A start that ends here gives its slot back through its owner, which also makes the
                // next copy the first when no other runs; clearing the whole mask here would drop the
                // bits of copies still running.
            });
            Utility->StartStopMutex->Release();
        }

        switch (step) {
        case TStep::Settled:
            return true;
        case TStep::Failed:
            return false;
        case TStep::CopyFailed:
            Dialogs().MessageBox("Unable to copy Configuration File.", "Configuration File Error", TMsgIcon::Warning,
                                 TMsgButtons::Ok, true);
            return false;
        case TStep::Ask:
        case TStep::Taken:
            break;
        }
        bool chosen = false;
        GuardedReport(where, [&] {
            // The file chosen went to another copy while the box was open: its settings may be
            // copied, or another name chosen for the copy.
            if (step == TStep::Taken)
                chosen = chooseCopy(copyOf.empty() ? IniFile : copyOf, !copyOf.empty());
            else
                chosen = choose();
        });
        Form->OpenFileDialog->Title = DialogTitle;
        if (!chosen) {
            // No answer stores nothing: the record gets its name back.
            if (!letGo.empty())
                GuardedReport(where, [&] {
                    TMutex* mutex = Utility->StartStopMutex.get();
                    if (!mutex || !mutex->Acquire(StartStopWaitMs))
                        return;
                    TMutexRelease release(*mutex);
                    if (InstRegData)
                        InstRegData->ReadFromRegistry();
                    if (TInstRegData* mine = GetInstRegData())
                        mine->SetIniFileName(letGo);
                });
            return false;
        }
        answered = true;
    }
}

bool TCorvaForm::TCorva::ConfigurationOfAnotherCopy(const std::string& file)
{
    bool another = true;  // when the records cannot be read, the file may be anyone's
    GuardedReport("TCorvaForm::TCorva::ConfigurationOfAnotherCopy", [&] {
        if (!ProcRegData || !InstRegData || !ProcRegData->ReadFromRegistry() || !InstRegData->ReadFromRegistry())
            return;
        another = NamedByAnotherRunningInstance(*InstRegData, ProcRegData.get(), GetInstRegData(), file) ||
                  HeldByAnotherRunningProcess(*ProcRegData, *InstRegData, GetProcRegData(), file);
    });
    return another;
}

TCorvaForm::TCorva::TTargetFault TCorvaForm::TCorva::ConfigurationTargetFault(const std::string& path)
{
    if (IsProgramFile(path))
        return TTargetFault::ProgramFile;
    // Two copies on one file overwrite each other's settings at every save.
    if (ConfigurationOfAnotherCopy(path))
        return TTargetFault::AnotherCopy;
    if (IsRegularFile(path) && !ReadsAsConfiguration(path))
        return TTargetFault::NoConfiguration;
    return TTargetFault::None;
}

bool TCorvaForm::TCorva::ConfigurationTargetAccepted(const std::string& path, const std::string& caption)
{
    return TargetAccepted(path, ConfigurationTargetFault(path), caption);
}

bool TCorvaForm::TCorva::TargetAccepted(const std::string& path, TTargetFault fault, const std::string& caption)
{
    switch (fault) {
    case TTargetFault::None:
        return true;
    case TTargetFault::ProgramFile:
        Dialogs().MessageBox("\"" + ExtractFileNameEx(path, false) + "\" is one of Quorvane's own files.\r\n"
                             "It cannot hold a configuration.",
                             caption, TMsgIcon::Error, TMsgButtons::Ok, true);
        return false;
    case TTargetFault::AnotherCopy:
        Dialogs().MessageBox("\"" + path + "\" is the configuration of another running copy of Quorvane.\r\n"
                             "Each copy needs a configuration file of its own.",
                             caption, TMsgIcon::Error, TMsgButtons::Ok, true);
        return false;
    case TTargetFault::NoConfiguration:
        break;
    }
    if (path == ReplaceAgreed)
        return true;
    const bool agreed = Dialogs().MessageBox("\"" + path + "\" does not read as a configuration file.\r\n"
                                             "Its contents will be replaced by the configuration when it is saved.\r\n"
                                             "Do you wish to continue?",
                                             "Warning", TMsgIcon::Warning, TMsgButtons::YesNo, true) == idYes;
    if (agreed)
        ReplaceAgreed = path;
    return agreed;
}

bool TCorvaForm::TCorva::SetIniFile(const std::string& path)
{
    return GuardedReport("TCorvaForm::TCorva::SetIniFile", [&] {
        IniFile = path;
        IniFileNamePending = true;
        FlushIniFileName();
    });
}

bool TCorvaForm::TCorva::FlushIniFileName()
{
    if (!IniFileNamePending)
        return true;
    // A later name supersedes one kept: the record takes IniFile as it is when the lock is had.
    UnderStateLockNow([&] {
        IniFileNamePending = false;
        if (InstRegData)
            InstRegData->ReadFromRegistry();
        if (TInstRegData* own = GetInstRegData())
            own->SetIniFileName(IniFile);
    });
    return !IniFileNamePending;
}

// ---------------------------------------------------------------------------------------------
// Backups
// ---------------------------------------------------------------------------------------------

namespace {

void MakeNormal(const std::string& path)
{
    if (!SetFileNormal(path))
        throw Exception("Unable to access Configuration File.");
}

} // namespace

namespace {

// Rotates the ten backups of the file and copies it to backup 1.
void RotateBackups(const std::string& file)
{
    for (int n = BackupCount - 1; n >= 1; --n) {
        const std::string from = TCorvaForm::TCorva::BackupFileName(file, n);
        const std::string to = TCorvaForm::TCorva::BackupFileName(file, n + 1);
        if (!IsRegularFile(from))
            continue;
        MakeNormal(from);
        if (IsRegularFile(to))
            MakeNormal(to);
        if (!CopyConfigurationFile(from, to))
            throw Exception("Unable to backup Configuration File");
        SetFileHiddenReadOnly(to);
    }
    const std::string first = TCorvaForm::TCorva::BackupFileName(file, 1);
    if (IsRegularFile(first))
        MakeNormal(first);
    if (!CopyConfigurationFile(file, first))
        throw Exception("Unable to backup Configuration File");
    SetFileHiddenReadOnly(first);
}

} // namespace

bool TCorvaForm::TCorva::BackupFile(const std::string& file)
{
    return GuardedReport("TCorvaForm::TCorva::BackupFile", [&] {
        if (IsRegularFile(file))
            RotateBackups(file);
    });
}

bool TCorvaForm::TCorva::BackupIniFile(bool force)
{
    return GuardedReport("TCorvaForm::TCorva::BackupIniFile", [&] {
        if (!IsRegularFile(IniFile))
            return;
        // Only a new structure (a section or key added, removed or moved) is worth a backup:
        // values change on every save.
        if (force || !Utility->CompareIniFiles(IniFile, BackupIniFileName(1))) {
            MakeNormal(IniFile);
            RotateBackups(IniFile);
        }
        SetFileHiddenReadOnly(IniFile);
    });
}

// ---------------------------------------------------------------------------------------------
// Motion grid and merging
// ---------------------------------------------------------------------------------------------

void ReadMotionGridRows(const IniFile::Snapshot& ini, TVLMotionGrid& grid)
{
    // Built aside and handed over whole: the detector re-derives every cell's threshold at each
    // change, so a change per cell would cost cells x cells.
    TVLMotionGrid read;
    read.Assign(grid);
    const auto clampSize = [](int value) { return value < 1 ? 10 : value > 100 ? 100 : value; };
    const int rows = clampSize(ini.ReadInteger("Motion Grid", "Grid Rows", static_cast<int>(read.Rows())));
    const int cols = clampSize(ini.ReadInteger("Motion Grid", "Grid Cols", static_cast<int>(read.Cols())));
    read.SetRows(static_cast<std::uint32_t>(rows));
    read.SetCols(static_cast<std::uint32_t>(cols));
    for (int row = 0; row < rows; ++row) {
        const std::string value = ini.ReadString("Motion Grid", "Row" + std::to_string(row), "");
        if (value.empty())
            continue;
        std::vector<std::string> pieces;
        SplitString(value, ",", pieces);
        // Pieces beyond the grid's columns have no cell to go to.
        for (std::size_t col = 0; col < pieces.size() && col < static_cast<std::size_t>(cols); ++col)
            read.SetItem(static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row),
                         static_cast<std::uint8_t>(StrToIntSafe(TrimText(pieces[col]))));
    }
    grid.Assign(read);
}

namespace {

void ResizeAndClear(TCorvaStringGrid* grid, const TVLMotionGrid& cells)
{
    if (grid)
        grid->FitAndClear(static_cast<int>(cells.Cols()), static_cast<int>(cells.Rows()));
}

} // namespace

void TCorvaForm::TCorva::RestoreFromIniFile()
{
    GuardedReport("TCorvaForm::TCorva::RestoreFromIniFile", [&] {
        if (!IsRegularFile(IniFile))
            throw Exception("Configuration File does not exist");
        const IniFile::Snapshot ini = ::IniFile(IniFile).Read();
        if (!VLMotionDetect)
            return;  // no video pipeline: there is no grid to put back
        TVLMotionGrid& live = VLMotionDetect->MotionGrid();
        ReadMotionGridRows(ini, live);
        ResizeAndClear(Form->StringGrid, live);
        if (VLMotionDetectReview) {
            VLMotionDetectReview->SetMotionGrid(live);
            ResizeAndClear(Form->PlayerImageGrid, VLMotionDetectReview->MotionGrid());
        }
    });
}

bool TCorvaForm::TCorva::MergeIniFile(const std::string& otherFile)
{
    if (!IsRegularFile(IniFile) || !IsRegularFile(otherFile))
        return false;
    return GuardedReport("TCorvaForm::TCorva::MergeIniFile", [&] {
        MakeNormal(IniFile);
        MakeNormal(otherFile);
        const IniFile::Snapshot other = ::IniFile(otherFile).Read();
        std::vector<std::string> otherSectionList;
        other.ReadSections(otherSectionList);
        // Names match exactly, letter case included.
        const std::unordered_set<std::string> otherSections(otherSectionList.begin(), otherSectionList.end());
        // One write for the whole merge: a failure leaves the file as it was.
        ::IniFile(IniFile).Edit([&](IniFile::Snapshot& current) {
            std::vector<std::string> sections;
            current.ReadSections(sections);
            for (const std::string& section : sections) {
                if (!otherSections.count(section))
                    continue;
                std::vector<std::string> lines;
                std::vector<std::string> ownLineList;
                other.ReadSectionValues(section, lines);
                current.ReadSectionValues(section, ownLineList);
                const std::unordered_set<std::string> ownLines(ownLineList.begin(), ownLineList.end());
                for (const std::string& line : lines) {
                    const std::size_t equals = line.find('=');
                    if (equals != std::string::npos && !ownLines.count(line))
                        current.WriteString(section, line.substr(0, equals), line.substr(equals + 1));
                }
            }
        });
        if (!SetFileHiddenReadOnly(IniFile))
            throw Exception("Unable to access Configuration File.");
    });
}

// ---------------------------------------------------------------------------------------------
// An interrupted write
// ---------------------------------------------------------------------------------------------

bool TCorvaForm::TCorva::RecoverInterruptedWrite()
{
    if (IniFile.empty())
        return true;
    // The new file is built under this name and renamed into place whole; a leftover is a dead
    // write's unfinished file.
    std::remove(NewIniFileName(IniFile).c_str());
    const std::string old = OldIniFileName(IniFile);
    if (!IsRegularFile(old))
        return true;
    std::string keptAside;
    if (IsRegularFile(IniFile)) {
        keptAside = IniFile + ".unfinished" + Utility->FileTimeStamp(0);
        if (std::rename(IniFile.c_str(), keptAside.c_str()) != 0)
            return false;
    }
    if (std::rename(old.c_str(), IniFile.c_str()) != 0)
        return false;
    if (Log)
        Log->WriteRecord("The last write of the configuration file did not finish; the configuration was restored from " +
                         ExtractFileNameEx(old, false) +
                         (keptAside.empty() ? std::string() : " and the unfinished file kept as " +
                                                                  ExtractFileNameEx(keptAside, false)));
    return true;
}
