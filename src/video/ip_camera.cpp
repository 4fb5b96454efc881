/*
 * Moves a network camera's settings between its record, its numbered entry in the INI file and the
 * polling thread. One table ties each INI key to a member, and both reading and writing walk it,
 * so the two directions cannot drift apart. The list procedures work on one snapshot or one edit
 * of the file for all cameras. Only the selected camera reaches the poller, which is held while
 * its values change. Index counts from 0 and entries from 1, so Index 2 is stored under keys such
 * as "Title 3".
 */
#include "video/ip_camera.h"

#include "runtime/settings_file.h"
#include "runtime/net/http_client.h"
#include "runtime/text_helpers.h"
#include "runtime/engine_link.h"
#include "runtime/utility.h"
#include "video/ip_camera_thread.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

const char* const Section = "IP Camera";

// ---- The INI entry: one row per key, in the order of writing ----

enum class TKeyKind { Flag, Number, Text, Secret, Url };

// Just the member pointer that fits Kind is set and the others stay null. ReadEntry and WriteEntry
// choose the pointer by Kind, so a row with the wrong kind would go through a null one. Text,
// Secret and Url rows share the Text pointer and differ in how the value is treated on its way.
struct TKey
{
    const char* Name;
    TKeyKind Kind;
    bool TIpCamera::*Flag = nullptr;
    int TIpCamera::*Number = nullptr;
    std::string TIpCamera::*Text = nullptr;
};

constexpr TKey Flag(const char* name, bool TIpCamera::*field) { return {name, TKeyKind::Flag, field, nullptr, nullptr}; }
constexpr TKey Number(const char* name, int TIpCamera::*field) { return {name, TKeyKind::Number, nullptr, field, nullptr}; }
constexpr TKey Text(const char* name, TKeyKind kind, std::string TIpCamera::*field)
{
    return {name, kind, nullptr, nullptr, field};
}

// A setting added to the class needs a row here to be stored, and a place in Initialise and
// operator== as well.
const TKey Keys[] = {
    Text("Title", TKeyKind::Text, &TIpCamera::Title),
    Flag("Auto Url", &TIpCamera::AutoUrl),
    Flag("Use Ssl", &TIpCamera::UseSsl),
    Flag("Basic Authentication", &TIpCamera::BasicAuthentication),
    Text("Username", TKeyKind::Secret, &TIpCamera::Username),
    Text("Password", TKeyKind::Secret, &TIpCamera::Password),
    Number("Number", &TIpCamera::Number),
    Number("Port", &TIpCamera::Port),
    Number("Timeout", &TIpCamera::Timeout),
    Number("Command Timeout", &TIpCamera::CommandTimeout),
    Number("Make", &TIpCamera::Make),
    Number("Model", &TIpCamera::Model),
    Text("Base URL", TKeyKind::Url, &TIpCamera::BaseUrl),
    Text("Image URL", TKeyKind::Url, &TIpCamera::ImageUrl),
    Text("Pan Left URL", TKeyKind::Url, &TIpCamera::PanLeftUrl),
    Text("Pan Right URL", TKeyKind::Url, &TIpCamera::PanRightUrl),
    Text("Tilt Up URL", TKeyKind::Url, &TIpCamera::TiltUpUrl),
    Text("Tilt Down URL", TKeyKind::Url, &TIpCamera::TiltDownUrl),
    Text("Zoom In URL", TKeyKind::Url, &TIpCamera::ZoomInUrl),
    Text("Zoom Out URL", TKeyKind::Url, &TIpCamera::ZoomOutUrl),
    Flag("Enable Pan Value", &TIpCamera::EnablePanValue),
    Flag("Enable Tilt Value", &TIpCamera::EnableTiltValue),
    Flag("Enable Zoom Value", &TIpCamera::EnableZoomValue),
    // Ours, after the common keys: files without it read as "trust the system's authorities".
    Text("CA File", TKeyKind::Text, &TIpCamera::CAFile),
};

std::string KeyOf(const char* name, int entry)
{
    return std::string(name) + " " + std::to_string(entry);
}

bool SameLetters(const std::string& a, const std::string& b)
{
    // The casts matter: tolower is undefined for a negative char, which a byte above 127 can be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The entry number of a key of ours ("Title 3" gives 3), 0 for any other key.
int EntryOfKey(const std::string& key)
{
    // The last blank is the divider, as the names hold blanks themselves: "Pan Left URL 12" splits
    // into "Pan Left URL" and 12.
    const size_t blank = key.rfind(' ');
    if (blank == std::string::npos)
        return 0;
    int entry = 0;
    const char* first = key.data() + blank + 1;
    const char* last = key.data() + key.size();
    auto [end, ec] = std::from_chars(first, last, entry);
    // The number must fill the whole rest: "Title 3x" stops before the x, "Title " has no digits
    // and a number too large for an int is an error, so each gives 0.
    if (ec != std::errc() || end != last || entry < 1)
        return 0;
    const std::string name = key.substr(0, blank);
    for (const TKey& k : Keys)
        if (SameLetters(name, k.Name))
            return entry;
    // 0 is never above the last entry, so WriteListToIniFile leaves keys it does not know in
    // place.
    return 0;
}


// Undoes a hold when the procedure ends, also after a failure.
class TPollerHold
{
public:
    explicit TPollerHold(TIpCameraThread& poller) : poller_(poller) { poller_.Suspend(); }
    ~TPollerHold() { poller_.Resume(); }
    // A copy would resume the poller a second time for one hold.
    TPollerHold(const TPollerHold&) = delete;
    TPollerHold& operator=(const TPollerHold&) = delete;

private:
    TIpCameraThread& poller_;
};

} // namespace

TIpCamera::TIpCamera(TUtility* utility, TCamera::TConfiguration* configuration, int index)
    : Utility(utility), Configuration(configuration), Index(index)
{
    Initialise();
}

// A copy shares the Utility and Configuration pointers and takes the Index too, so it stands for
// the same INI entry as its source.
TIpCamera::TIpCamera(const TIpCamera& other) = default;

TIpCamera& TIpCamera::operator=(const TIpCamera& other) = default;

TIpCamera::~TIpCamera() = default;

bool TIpCamera::operator==(const TIpCamera& o) const
{
    if (this == &o)
        return true;
    return Index == o.Index && AutoUrl == o.AutoUrl && BasicAuthentication == o.BasicAuthentication &&
           UseSsl == o.UseSsl && EnablePanValue == o.EnablePanValue && EnableTiltValue == o.EnableTiltValue &&
           EnableZoomValue == o.EnableZoomValue && Title == o.Title && BaseUrl == o.BaseUrl && ImageUrl == o.ImageUrl &&
           ZoomInUrl == o.ZoomInUrl && ZoomOutUrl == o.ZoomOutUrl && PanLeftUrl == o.PanLeftUrl &&
           PanRightUrl == o.PanRightUrl && TiltUpUrl == o.TiltUpUrl && TiltDownUrl == o.TiltDownUrl &&
           Username == o.Username && Password == o.Password && CAFile == o.CAFile && Port == o.Port &&
           Number == o.Number && Make == o.Make && Model == o.Model && Timeout == o.Timeout &&
           CommandTimeout == o.CommandTimeout;
}

bool TIpCamera::Initialise()
{
    AutoUrl = false;
    BasicAuthentication = true;
    UseSsl = false;
    EnablePanValue = false;
    EnableTiltValue = false;
    EnableZoomValue = false;
    for (std::string* text : {&Title, &BaseUrl, &ImageUrl, &ZoomInUrl, &ZoomOutUrl, &PanLeftUrl, &PanRightUrl,
                              &TiltUpUrl, &TiltDownUrl, &Username, &Password, &CAFile})
        text->clear();
    Port = 80;
    Number = 0;
    Make = 0;
    Model = 0;
    Timeout = DefaultTimeout;
    CommandTimeout = DefaultCommandTimeout;
    return true;
}

std::string TIpCamera::CleanUrl(const std::string& url)
{
    std::string text = StrReplace(TSearchFor("\\"), TReplaceBy("/"), TrimText(url), true);
    text = StrReplace(TSearchFor("http://"), TReplaceBy(""), text, false);
    return WithoutTrailingSlashes(text);
}

std::string TIpCamera::PollerUrl(const std::string& url, bool secure)
{
    const std::string trimmed = TrimText(url);
    if (trimmed.empty())
        return trimmed;
    if (StrPos(trimmed, "http://", false) == 0 || StrPos(trimmed, "https://", false) == 0)
        return trimmed;  // one scheme, the one it was given
    return (secure ? "https://" : "http://") + trimmed;
}

bool TIpCamera::Selected() const
{
    // Without a configuration no camera is selected, so callers that ask here first may let
    // LoadPoller use Configuration.
    return Configuration && Index == Configuration->IpCameraIndex;
}

// ---- INI file ----

bool TIpCamera::ReadEntry(const IniFile::Snapshot& ini)
{
    const int entry = Index + 1;
    // Both tests come before the first assignment, which is what leaves the record untouched when
    // the list ends here.
    if (!ini.ValueExists(Section, KeyOf("Auto Url", entry)) ||
        ini.ReadString(Section, KeyOf("Title", entry), "").empty())
        return false;
    for (const TKey& key : Keys) {
        const std::string name = KeyOf(key.Name, entry);
        switch (key.Kind) {
        // The present value is the fallback, here and in the number and text rows: a missing key
        // changes nothing, so the caller decides the defaults by what the record holds beforehand.
        case TKeyKind::Flag: this->*key.Flag = ini.ReadBool(Section, name, this->*key.Flag); break;
        case TKeyKind::Number: this->*key.Number = ini.ReadInteger(Section, name, this->*key.Number); break;
        case TKeyKind::Text: this->*key.Text = ini.ReadString(Section, name, this->*key.Text); break;
        case TKeyKind::Url: this->*key.Text = CleanUrl(ini.ReadString(Section, name, this->*key.Text)); break;
        case TKeyKind::Secret: {
            const std::string value = ini.ReadString(Section, name, "");
            // An empty stored value leaves the member as it is. Without a Utility the member
            // becomes empty, so the encrypted text is never taken for the real name or password.
            if (!value.empty())
                this->*key.Text = Utility ? Utility->DecryptString(value) : std::string();
            break;
        }
        }
    }
    // A hand-edited file may hold anything: each number is brought back to what the page offers.
    Timeout = PositiveOr(Timeout, DefaultTimeout);
    CommandTimeout = PositiveOr(CommandTimeout, DefaultCommandTimeout);
    // 70000 and -1 both become 80.
    if (Port < 0 || Port > 65535)  // 0 is kept: the page reads it as the web port
        Port = 80;
    Number = std::max(Number, 0);
    Make = std::max(Make, 0);
    Model = std::max(Model, 0);
    return true;
}

void TIpCamera::WriteEntry(IniFile::Snapshot& ini) const
{
    const int entry = Index + 1;
    for (const TKey& key : Keys) {
        const std::string name = KeyOf(key.Name, entry);
        switch (key.Kind) {
        case TKeyKind::Flag: ini.WriteBool(Section, name, this->*key.Flag); break;
        case TKeyKind::Number: ini.WriteInteger(Section, name, this->*key.Number); break;
        case TKeyKind::Text:
        case TKeyKind::Url: ini.WriteString(Section, name, this->*key.Text); break;
        case TKeyKind::Secret: {
            const std::string& value = this->*key.Text;
            // Fails rather than writing a readable user name or password. An empty one needs no
            // protection and is written empty, which ReadEntry passes over.
            if (!value.empty() && !Utility)
                throw Exception("Cannot protect the camera's credentials");
            ini.WriteString(Section, name, value.empty() ? std::string() : Utility->EncryptString(value));
            break;
        }
        }
    }
}

bool TIpCamera::ReadFromIniFile(IniFile* ini)
{
    bool found = false;
    GuardedBy(Utility, "TIpCamera::ReadFromIniFile", [&] {
        {
            TSettingsFile file(Configuration, Utility, ini, false);
            const IniFile::Snapshot snapshot = file->Read();
            // ReadEntry keeps what it finds no key for, so values of an earlier read must be
            // cleared first.
            Initialise();
            found = ReadEntry(snapshot);
        }
        // The settings file object is already gone here, so it is not kept open while the poller
        // is being held.
        if (found && Selected())
            LoadPoller();
    });
    return found;
}

bool TIpCamera::WriteToIniFile(IniFile* ini)
{
    return GuardedBy(Utility, "TIpCamera::WriteToIniFile", [&] {
        TSettingsFile file(Configuration, Utility, ini, true);
        file->Edit([&](IniFile::Snapshot& s) { WriteEntry(s); });
    });
}

std::vector<std::unique_ptr<TIpCamera>> TIpCamera::ReadListFromIniFile(TUtility* utility,
                                                                       TCamera::TConfiguration* configuration,
                                                                       IniFile* ini)
{
    std::vector<std::unique_ptr<TIpCamera>> cameras;
    GuardedBy(utility, "TIpCamera::ReadFromIniFile", [&] {
        TSettingsFile file(configuration, utility, ini, false);
        const IniFile::Snapshot snapshot = file->Read();
        for (int index = 0;; ++index) {
            // A new record for each index starts from the defaults, so nothing carries over from
            // the entry before.
            auto camera = std::make_unique<TIpCamera>(utility, configuration, index);
            // The first gap ends the list: with entries 1, 2 and 4 in the file, two cameras are
            // returned.
            if (!camera->ReadEntry(snapshot))
                break;
            cameras.push_back(std::move(camera));
        }
    });
    return cameras;
}

bool TIpCamera::WriteListToIniFile(TUtility* utility, TCamera::TConfiguration* configuration,
                                   const std::vector<std::unique_ptr<TIpCamera>>& cameras, IniFile* ini)
{
    return GuardedBy(utility, "TIpCamera::WriteToIniFile", [&] {
        TSettingsFile file(configuration, utility, ini, true);
        file->Edit([&](IniFile::Snapshot& s) {
            // The highest entry written, not the number of cameras: indexes 0 and 2 give 3. An
            // empty list leaves 0, and then the keys of every entry are removed.
            int last = 0;
            for (const auto& camera : cameras) {
                camera->WriteEntry(s);
                last = std::max(last, camera->Index + 1);
            }
            std::vector<std::string> keys;
            // The names are collected before anything is deleted, so the loop does not walk a
            // section that it is changing. With three cameras left of five, the keys ending in 4
            // and 5 go.
            s.ReadSection(Section, keys);
            for (const std::string& key : keys)
                if (EntryOfKey(key) > last)
                    s.DeleteKey(Section, key);
        });
    });
}

// ---- The poller ----

void TIpCamera::LoadPoller()
{
    // Null when there is no thread or it is of another type; there is nothing to load then.
    auto* poller = dynamic_cast<TIpCameraThread*>(Configuration->IpCameraThread);
    if (!poller)
        return;
    // The poller's loop reads these members without a lock, so it must stand still until all are
    // set. The hold ends on each way out, including the early return and an exception.
    TPollerHold hold(*poller);
    // The check gets a copy, so the record's own URL stays as it was typed.
    std::string checked = ImageUrl;
    if (ImageUrl == ImagePlaceholder || ImageUrl == NoUrl || !Utility->IsValidUrl(checked)) {
        // With an empty image URL the poller's FetchImage asks for no picture.
        poller->ImageUrl.clear();
        return;
    }
    // Queued requests are only codes, whose URLs are looked up when they are sent; left here, a
    // pan meant for the camera loaded before would move the new one.
    poller->Requests.clear();
    // An interval of 66.7 becomes 66. One below 1 becomes 0, at which the poller's loop makes no
    // regular fetches.
    poller->Interval = static_cast<int>(Configuration->FrameInterval.load());  // cut toward zero
    poller->Timeout = Timeout;
    poller->CommandTimeout = CommandTimeout;
    const std::pair<std::string*, const std::string*> urls[] = {
        {&poller->ImageUrl, &ImageUrl},       {&poller->ZoomInUrl, &ZoomInUrl},
        {&poller->ZoomOutUrl, &ZoomOutUrl},   {&poller->PanLeftUrl, &PanLeftUrl},
        {&poller->PanRightUrl, &PanRightUrl}, {&poller->TiltUpUrl, &TiltUpUrl},
        {&poller->TiltDownUrl, &TiltDownUrl},
    };
    // Schemes are added only to the poller's copies; the record keeps its URLs as they are stored.
    for (const auto& [to, from] : urls)
        *to = PollerUrl(*from, UseSsl);
    // The client belongs to the poller's own Utility, not to the one this record uses.
    THttpClient& client = *poller->Utility->HttpClient;
    // The user name alone decides: the client sends Basic credentials only with one.
    client.Username = Username;
    // Without a user name the password is emptied too, so none stays behind from the camera loaded
    // before.
    client.Password = Username.empty() ? std::string() : Password;
    client.CAFile = CAFile;
    if (Utility->Engine) {
        // Comes first, because the choice of authentication below reads the client's proxy user
        // name.
        Utility->Engine->ApplyHttpProxy(client);
        client.ProxyAuth = client.ProxyUsername.empty() ? TProxyAuth::None : TProxyAuth::Basic;
    }
}
