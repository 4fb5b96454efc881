// The notices an alert sends: SMS and MMS through the gateways, e-mail, the upload of its images
// and the user's programs. Until their senders are built the first three start nothing and keep a
// line per request, which the alert's tests read.
#include "engine/corva.h"

#include "notify/run.h"
#include "platform/atomic_file.h"
#include "platform/exception.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

namespace {

// Splits a program line into the program and its arguments' text. The program is the longest
// front part, ended at a blank, that names an existing file, so a path with blanks needs no
// quotes (the page accepts any existing file); failing that, the first word. The path helpers
// (ExtractFileParams) see arguments only after " -" or " /" and refuse a line holding ";" or a
// quote: they would drop the arguments of "light.sh on" and every line that quotes one.
void SplitProgramLine(const std::string& line, std::string& program, std::string& arguments)
{
    const std::string text = TrimText(line);
    for (std::size_t end = text.size(); end != std::string::npos && end > 0; end = text.rfind(' ', end - 1)) {
        if (IsRegularFile(text.substr(0, end))) {
            program = text.substr(0, end);
            arguments = TrimText(text.substr(end));
            return;
        }
    }
    const std::size_t blank = text.find_first_of(" \t");
    program = text.substr(0, blank);
    arguments = blank == std::string::npos ? std::string() : TrimText(text.substr(blank));
}

}  // namespace

void TCorvaForm::TCorva::SendSMS(int gateway, const std::string&, int kind)
{
    NoticesAsked.push_back("sms " + std::to_string(gateway) + " " + std::to_string(kind));
}

void TCorvaForm::TCorva::SendEmail(const std::string&, bool attachImages, int kind)
{
    NoticesAsked.push_back("email " + std::to_string(kind) + (attachImages ? " attach" : ""));
}

void TCorvaForm::TCorva::SendFiles()
{
    NoticesAsked.push_back("upload");
}

bool TCorvaForm::TCorva::RunPrograms()
{
    bool result = true;
    const bool finished = GuardedReport("TCorvaForm::TCorva::RunPrograms", [&] {
        if (!Run || !Run->Configuration)
            throw Exception("Pointer to Run Programs settings is NULL");
        const TRun::TConfiguration& settings = *Run->Configuration;
        for (std::size_t i = 0; i < settings.CommandLines.size(); ++i) {
            if (i >= settings.ProgramEnabled.size() || !settings.ProgramEnabled[i])
                continue;
            std::string program, arguments;
            SplitProgramLine(settings.CommandLines[i], program, arguments);
            // No shell: the words of the arguments reach the program as they stand, in the
            // program's own folder. A copy that already runs counts as started.
            int output = -1;
            if (Utility->SpawnProcess(program, output, "", arguments, true, "", false, true) == 0)
                result = false;
        }
    });
    PendingRun = false;
    return finished && result;
}
