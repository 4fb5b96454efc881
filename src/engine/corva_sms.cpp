// SMS and MMS through the gateways: one request per enabled receiver, each sent by a thread of its
// own; an MMS gateway's picture goes to its web host by FTP first, as a job of the FTP kind, and
// its requests follow once it is there.
#include "engine/corva.h"

#include "notify/email.h"
#include "notify/ics_ftp_thread.h"
#include "notify/mms_config.h"
#include "notify/sms.h"
#include "notify/sms_gateway.h"
#include "notify/sms_thread.h"
#include "platform/application_state.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/thread_base.h"
#include "runtime/net/http_client.h"
#include "runtime/shared/log.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace {

// The local time as the same moment in UTC, by the machine's time zone.
TDateTime LocalToUtc(TDateTime local)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    DecodeDate(local, year, month, day);
    DecodeTime(local, hour, minute, second, ms);
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    const std::time_t moment = std::mktime(&t);
    std::tm utc{};
    gmtime_r(&moment, &utc);
    return EncodeDate(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday) +
           EncodeTime(utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
}

// "yyyy-mm-ddThh:nn:ssZ", the form gateways take for a picture's times.
std::string UtcStamp(TDateTime utc)
{
    TFormatSettings settings;
    settings.DateSeparator = '-';
    return FormatDateTime("yyyy-mm-dd'T'hh:nn:ss'Z'", utc, settings);
}

// What the placeholders of a gateway's parameter values stand for, for one receiver.
struct TPlaceholders
{
    std::string From;
    std::string To;
    std::string Message;
    bool MMS = false;
    std::string Picture;  // the uploaded picture's path
    std::string Domain;   // where the web host publishes it
    TDateTime Created = 0;  // UTC
    int MaxAgeDays = 30;

    // The replacement of a trimmed value that starts with "$", or false to send it as it is.
    bool Replace(const std::string& value, std::string& out) const
    {
        std::string name = value;
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "$from")
            out = From;
        else if (name == "$to")
            out = To;
        else if (name == "$message")
            out = Message;
        else if (!MMS)
            return false;
        else if (name == "$id")
            out = ExtractFileBaseName(Picture);
        else if (name == "$url")
            out = "http://" + Domain + "/" + ExtractFileNameEx(Picture);
        else if (name == "$created")
            out = UtcStamp(Created);
        else if (name == "$expires")
            out = UtcStamp(Created + MaxAgeDays);
        else
            return false;
        return true;
    }
};

// A gateway's parameter lines in list order, enabled or not, the placeholders replaced. A name
// that stands twice keeps each line's own value.
std::vector<std::string> RequestLines(const TSMSGateway& gateway, const TPlaceholders& placeholders)
{
    std::vector<std::string> lines;
    for (const auto& parameter : gateway.Parameters) {
        std::string value = TrimText(parameter->Value);
        if (!value.empty() && value[0] == '$')
            placeholders.Replace(value, value);
        lines.push_back(parameter->Name + "=" + value);
    }
    return lines;
}

constexpr int AlertKind = 3;  // the notices of an alert

bool Used(const TSMSGateway& gateway, int kind)
{
    switch (kind) {
    case 2: return gateway.UseForGeneral;
    case 3: return gateway.UseForSecurity;
    case 4: return gateway.UseForPanic;
    default: return true;
    }
}

// The MMS host's account as an FTP thread takes it; placeholder texts count as empty.
TFtpSettings PictureHost(const TMMSConfig& c)
{
    TFtpSettings s;
    s.Host = EmailSettingText(c.FTPServer, "FTP Server...");
    s.Port = c.FTPPort;
    s.UserName = EmailSettingText(c.FTPUsername, "Username...");
    s.Password = EmailSettingText(c.FTPPassword, "Password...");
    s.Folder = EmailSettingText(c.FTPFolder, "Remote Folder...");
    s.Passive = c.FTPPassiveMode;
    s.Timeout = c.FTPTimeout;
    return s;
}

}  // namespace

bool TCorvaForm::TCorva::SendSMS(int gatewayIndex, const std::string& text, int kind)
{
    struct TClearPending
    {
        bool& Pending;
        ~TClearPending() { Pending = false; }
    } clearPending{PendingSMS};

    if (!SMS || !SMS->Configuration || gatewayIndex < 0 ||
        gatewayIndex >= static_cast<int>(SMS->Configuration->Gateways.size()))
        return false;
    const TSMSGateway& gateway = *SMS->Configuration->Gateways[static_cast<std::size_t>(gatewayIndex)];
    bool uploadFailed = false;
    TSMSThread* thread = nullptr;
    // An MMS gateway's picture upload, and the requests that wait for it.
    TICSFTPThread* upload = nullptr;
    std::vector<THeldRequest> held;
    // An alert's MMS never waits for an upload that runs: its own waits in the outbox.
    const bool waiting = gateway.NotifyByMMS && kind == AlertKind && FTPThreadCount > 0;
    const bool finished = GuardedReport("TCorvaForm::TCorva::SendSMS", [&] {
        if (gateway.Parameters.empty() || gateway.Receivers.empty())
            throw Exception("SMS Parameters or Receivers undefined");
        // The gateway's own Enabled flag is not read: every caller goes through the whole list.
        if (!Used(gateway, kind))
            return;
        SetStatusMessage(true, "Preparing To Send SMS/MMS...");
        const bool mms = gateway.NotifyByMMS;
        // The picture is made now, of this alert's images; SendMMSFile reports its own failure.
        if (mms && !SendMMSFile(gateway.MMSConfig.get(), &upload, waiting)) {
            uploadFailed = true;
            return;
        }

        TPlaceholders placeholders;
        placeholders.From = gateway.Sender;
        placeholders.MMS = mms;
        if (mms) {
            placeholders.Picture = gateway.MMSConfig->ImageFile;
            placeholders.Domain = gateway.MMSConfig->DomainName;
            placeholders.Created = LocalToUtc(NoticeMoment());
            placeholders.MaxAgeDays = gateway.MMSConfig->FTPMaximumImageAge > 0 ? gateway.MMSConfig->FTPMaximumImageAge : 30;
        }
        for (const auto& receiver : gateway.Receivers) {
            if (!receiver->Enabled)
                continue;
            thread = nullptr;
            placeholders.To = TrimText(receiver->CountryCode + receiver->Receiver);
            const std::string message = text.empty() ? gateway.Message : text;
            if (TrimText(gateway.Sender).empty() || placeholders.To.empty() || TrimText(message).empty())
                throw Exception("Sender, Receiver and/or Message is undefined");
            placeholders.Message = StampTimeMarks(message, NoticeMoment());

            try {
                thread = new TThread<TSMSThread>(true, mms, Form ? Form->Handle() : 0);
            } catch (...) {
                throw Exception("Unable to create new SMS Thread");
            }
            NoteTestThread(thread->ThreadId(), SMSTestBit);
            thread->Utility->DateFormat = USDateFormat ? "mm/dd/yyyy" : "dd/mm/yyyy";
            ApplyHttpProxy(*thread->Utility->HttpClient);
            thread->URL = gateway.URL;
            thread->Parameters = RequestLines(gateway, placeholders);

            // Neither the URL nor a value is written anywhere: they carry the account's password.
            const std::string line = std::string("Sending ") + (mms ? "MMS" : "SMS") + " Message To \"" +
                                     placeholders.To + "\" From \"" + gateway.Sender + "\"";
            if (mms) {
                held.push_back({thread, line});
                thread = nullptr;
                continue;
            }
            CurrentSMSThread = thread;
            ++SMSThreadCount;
            if (Log)
                Log->WriteRecord(line);
            SetStatusMessage(true, line);
            thread->Resume();
        }
        thread = nullptr;
    });
    // Only the thread of the receiver that failed goes; the earlier ones send (an MMS gateway's
    // once their picture is up).
    delete thread;
    if (upload)
        DispatchMMS(upload, std::move(held), waiting, *gateway.MMSConfig);
    if (!finished || uploadFailed)
        SetStatusMessage(false);
    return finished && !uploadFailed;
}

void TCorvaForm::TCorva::DispatchMMS(TICSFTPThread* upload, std::vector<THeldRequest> held, bool waiting,
                                     const TMMSConfig& settings)
{
    // No receiver to send to: the picture stays here.
    if (held.empty()) {
        if (waiting)
            DiscardUnstartedThread(upload);
        else
            StopThread(upload);
        return;
    }
    MMSRequests.push_back({upload->ThreadId(), std::move(held)});
    const std::string line = "Uploading MMS image to FTP Server \"" + PictureHost(settings).Host + "\"";
    if (waiting) {
        HoldNotice(upload, line, "MMS");
        return;
    }
    if (Log)
        Log->WriteRecord(line);
    SetStatusMessage(true, line);
    upload->Resume();
}

void TCorvaForm::TCorva::SendMMSRequests(std::uintptr_t upload)
{
    const auto job = std::find_if(MMSRequests.begin(), MMSRequests.end(),
                                  [upload](const TMMSRequests& r) { return r.Upload == upload; });
    if (job == MMSRequests.end())
        return;
    const std::vector<THeldRequest> requests = std::move(job->Requests);
    MMSRequests.erase(job);
    for (const THeldRequest& request : requests) {
        CurrentSMSThread = request.Thread;
        ++SMSThreadCount;
        if (Log)
            Log->WriteRecord(request.Sending);
        SetStatusMessage(true, request.Sending);
        request.Thread->Resume();
    }
}

bool TCorvaForm::TCorva::DropMMSRequests(std::uintptr_t upload, const char* failure)
{
    const auto job = std::find_if(MMSRequests.begin(), MMSRequests.end(),
                                  [upload](const TMMSRequests& r) { return r.Upload == upload; });
    if (job == MMSRequests.end())
        return false;
    const std::vector<THeldRequest> requests = std::move(job->Requests);
    MMSRequests.erase(job);
    bool test = false;
    for (const THeldRequest& request : requests) {
        test = test || AnswersTest(request.Thread->ThreadId(), SMSTestBit);
        delete request.Thread;
    }
    if (failure)
        ReportError("TCorvaForm::TCorva::SendMMSFile", failure);
    return test;
}

bool TCorvaForm::TCorva::SendMMSFile(TMMSConfig* settings, TICSFTPThread** upload, bool waiting)
{
    TICSFTPThread* thread = nullptr;
    *upload = nullptr;
    GuardedReport("TCorvaForm::TCorva::SendMMSFile", [&] {
        if (!settings)
            throw Exception("MMSConfig is NULL");
        // Refused before anything is made: the running upload and its place stay as they are.
        if (FTPThreadCount > 0 && !waiting)
            throw Exception("Exceeded Maximum number of FTP Threads");
        const TFtpSettings host = PictureHost(*settings);
        if (host.Host.empty() || host.Port < 2 || host.Port > 65535)
            throw Exception("MMS FTP Server or Port not defined");
        PrepareFTPThread(host, host.Folder, settings->FTPMaximumImageAge, settings->FTPMaximumImages, &thread,
                         waiting);
        if (!waiting)
            SetStatusMessage(true, "Preparing File Upload...");
        thread->TempFolder = TempFolder + "MMS/" + ThreadFolderName(*thread) + "/";

        TMMSPicture picture;
        picture.ImageWidth = settings->ImageWidth;
        picture.ImageHeight = settings->ImageHeight;
        picture.ImageIndex = settings->ImageIndex;
        picture.Prefix = settings->FTPFileNamePrefix;
        // The picture is scaled and written by the upload's thread before it connects.
        HandMMSImageOver(thread, &picture);
        settings->ImageFile = picture.ImageFile;
        *upload = thread;
    });
    if (!*upload && thread) {
        if (waiting)
            DiscardUnstartedThread(thread);
        else
            StopThread(thread);
    }
    return *upload != nullptr;
}
