// TIpCamera: one network camera of the camera settings' list: where its still images and its
// pan, tilt and zoom requests go, and how to log in. URLs are held without their scheme (a URL
// typed with "https://" keeps it); the scheme is added when they are shown and when the selected
// camera loads the poller.
#pragma once

#include "platform/ini_file.h"
#include "video/camera.h"

#include <memory>
#include <string>
#include <vector>

class TIpCameraThread;
class TUtility;

class TIpCamera
{
public:
    TIpCamera(TUtility* utility, TCamera::TConfiguration* configuration, int index);
    TIpCamera(const TIpCamera& other);
    TIpCamera& operator=(const TIpCamera& other);
    ~TIpCamera();
    // Every field but the hub and the settings, texts case-sensitively.
    bool operator==(const TIpCamera& other) const;
    bool operator!=(const TIpCamera& other) const { return !(*this == other); }

    // Every field but Utility, Configuration and Index at its default; true.
    bool Initialise();
    // Fills the page's seven URL boxes from its make, base URL, port and number; true when a base
    // URL was given. Reads and writes the page only.
    bool CreateUrls();
    // The network-camera page into the record; the title from the record's own list item (the
    // name field when there is none). The selected camera loads the poller. True when the record
    // has a title.
    bool ReadConfigurationFromPanel();
    // The record into its list item (added beyond the last) and, when selected or alone, the page.
    bool WriteConfigurationToPanel();
    // Entry Index + 1 of [IP Camera] (null: the engine's configuration file). False when the entry
    // does not exist, which ends the list; the selected camera loads the poller.
    bool ReadFromIniFile(IniFile* ini);
    // Writes the entry Index + 1, user name and password protected.
    bool WriteToIniFile(IniFile* ini);

    // ---- The whole list of [IP Camera], for the camera settings (null: the engine's file) ----
    // The entries in file order, each made with its position as Index, up to the first entry that
    // ends the list. The poller is not loaded: the settings sort the list first and then load it
    // from the camera they select.
    static std::vector<std::unique_ptr<TIpCamera>> ReadListFromIniFile(TUtility* utility,
                                                                       TCamera::TConfiguration* configuration,
                                                                       IniFile* ini);
    // Writes every camera's entry and removes the keys of the entries numbered beyond the list, so
    // a deleted camera does not come back at the next read. False after a reported failure.
    static bool WriteListToIniFile(TUtility* utility, TCamera::TConfiguration* configuration,
                                   const std::vector<std::unique_ptr<TIpCamera>>& cameras, IniFile* ini);

    // A URL as typed or stored, cleaned: blanks and control characters trimmed, "\" made "/",
    // every "http://" (any case) removed and the trailing "/" characters dropped.
    static std::string CleanUrl(const std::string& url);
    // A time-out of 0 or below would mean "wait forever" to the HTTP client: it takes the default,
    // which is also what the page shows for it.
    static int PositiveOr(int n, int fallback) { return n <= 0 ? fallback : n; }

    // The URL as the poller takes it: an empty URL stays empty, one that carries "http://" or
    // "https://" keeps its scheme, any other gets "https://" (secure) or "http://".
    static std::string PollerUrl(const std::string& url, bool secure);

    // The page's placeholders, which are no values.
    static constexpr const char* TitlePlaceholder = "Camera Name...";
    // What the name box holds before anything was typed into a new camera.
    static constexpr const char* NewTitlePlaceholder = "Network Camera...";
    static constexpr const char* BasePlaceholder = "Base URL...";
    static constexpr const char* ImagePlaceholder = "Image URL...";
    static constexpr const char* UsernamePlaceholder = "Username...";
    static constexpr const char* PasswordPlaceholder = "Password...";
    // What the URL builder writes where a make has no request of that kind.
    static constexpr const char* NoUrl = "Auto URL Unavailable";

    TUtility* Utility;
    TCamera::TConfiguration* Configuration;  // not owned
    bool AutoUrl = false;
    bool BasicAuthentication = true;
    bool UseSsl = false;
    bool EnablePanValue = false;
    bool EnableTiltValue = false;
    bool EnableZoomValue = false;
    std::string Title;
    std::string BaseUrl;
    std::string ImageUrl;
    std::string ZoomInUrl;
    std::string ZoomOutUrl;
    std::string PanLeftUrl;
    std::string PanRightUrl;
    std::string TiltUpUrl;
    std::string TiltDownUrl;
    std::string Username;
    std::string Password;
    // A PEM file of the authority (or the certificate) that the camera's HTTPS certificate is
    // checked against besides the system's; empty for the system's alone. Verification is never off.
    std::string CAFile;
    int Port = 80;
    int Index;
    int Number = 0;
    int Make = 0;
    int Model = 0;
    int Timeout = DefaultTimeout;
    int CommandTimeout = DefaultCommandTimeout;
    // Network cameras are all in use; the list editor's enabled flag has nothing to set.
    bool Enabled = true;

    // Loads this camera's values into the poller (held meanwhile).
    void LoadPoller();

    static constexpr int DefaultTimeout = 5000;  // ms
    static constexpr int DefaultCommandTimeout = 1000;  // ms

private:
    // Entry Index + 1 into the record (false, record untouched, when the entry ends the list) and
    // the record into its entry.
    bool ReadEntry(const IniFile::Snapshot& ini);
    void WriteEntry(IniFile::Snapshot& ini) const;
    bool Selected() const;
};
