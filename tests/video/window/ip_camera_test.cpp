// Network-camera records on the built main window: URL cleaning, the URLs built from a make, the
// [IP Camera] entry and list, the page, and the poller loaded from the selected camera (checked
// against a camera on 127.0.0.1, over HTTPS too).
#include "loopback_http_server.h"
#include "platform/ini_file.h"
#include "platform/test_util.h"
#include "runtime/net/http_client.h"
#include "runtime/utility.h"
#include "test_support.h"
#include "ui/main/corva_form.h"
#include "video/image_files.h"
#include "video/ip_camera.h"
#include "video/ip_camera_thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using qvtest::TFrameSequence;
using qvtest::TLoopbackServer;
using qvtest::TSeenRequest;

// The text a URL box holds when the chosen make offers no URL for that function; the page must
// also read it back as empty.
const char* const NoUrl = "Auto URL Unavailable";

// Encodes a 32 by 24 image and returns the bytes as a string, ready to be a response body. The
// iterator-range constructor keeps zero bytes, which a C-string conversion would cut at.
std::string SmallJpeg()
{
    const std::vector<std::uint8_t> jpeg = EncodeJpeg(TImage(32, 24));
    return std::string(jpeg.begin(), jpeg.end());
}

// Puts a real main form, hub and camera settings around one poller that the test owns. Records
// made by Record() reach the page through hub_.MainForm and the poller through settings_, and
// errors they report land in reports_. The poller is created suspended, so tests fetch by calling
// FetchImage themselves and inspect its fields without a running loop.
class IpCameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hub_.MainForm = &f_;
        // Capture is static, so the vector it fills has to travel as the callback's data pointer.
        hub_.ErrorCallback = &IpCameraTest::Capture;
        hub_.ErrorData = &reports_;
        settings_ = camera_.Configuration.get();
        // The settings make a poller of their own; this test's takes its place.
        delete settings_->IpCameraThread;
        // The settings only borrow this pointer, since poller_ keeps ownership. TearDown must
        // clear it again, because poller_ is declared after camera_ and is therefore destroyed
        // before it.
        settings_->IpCameraThread = poller_.get();
    }
    void TearDown() override { settings_->IpCameraThread = nullptr; }

    // Stores each report as "where: message", the form the expected strings in the tests use. The
    // two flags are ignored.
    static bool Capture(void* data, const std::string& where, const std::string& message, bool, bool)
    {
        static_cast<std::vector<std::string>*>(data)->push_back(where + ": " + message);
        return true;
    }

    // A record of the settings' list, numbered index.
    TIpCamera Record(int index = 0) { return TIpCamera(&hub_, settings_, index); }

    // Picks a make by its exact text rather than by position, so the tests don't depend on the
    // order of the combo box. A missing name fails the test, but FAIL returns only from this
    // helper and the caller goes on.
    void SelectMake(const std::string& make)
    {
        for (int i = 0; i < f_.IpCameraMakeComboBox->ItemCount(); ++i)
            if (f_.IpCameraMakeComboBox->Item(i) == make) {
                f_.IpCameraMakeComboBox->SetItemIndex(i);
                return;
            }
        FAIL() << "no make " << make;
    }

    // Declaration order matters from here on: the directories must exist before the environment
    // variables name them, and both must be in place before the form, hub and camera are
    // constructed. Destruction runs the other way round.
    qvtest::TempDir data_;
    qvtest::TempDir runtime_;
    plattest::ScopedEnv dataEnv_{"QUORVANE_DATA_DIR", data_.Path().c_str()};
    plattest::ScopedEnv runtimeEnv_{"QUORVANE_RUNTIME_DIR", runtime_.Path().c_str()};
    TCorvaForm f_;
    TUtility hub_;
    TCamera camera_{&hub_};
    TCamera::TConfiguration* settings_ = nullptr;
    std::unique_ptr<TThread<TIpCameraThread>> poller_ = std::make_unique<TThread<TIpCameraThread>>(true, 0);
    // Many tests end by checking that this is empty, so an unexpected error report fails them even
    // if the values came out right.
    std::vector<std::string> reports_;
    IniFile ini_{data_.File("camera.ini")};
};

// ---- URLs ----

TEST(IpCamera, UrlsAreCleanedOfSchemeBackslashesAndTrailingSlashes)
{
    // Each row is the typed text and the expected result. In the first, the scheme goes, the
    // backslash becomes a slash, and "cam/x//" loses its trailing slashes to give "cam/x". The row
    // ending in two backslashes shows that they must be converted before trailing slashes are
    // stripped.
    const std::pair<const char*, const char*> rows[] = {
        {"HTTP://cam\\x//", "cam/x"},
        {"  http://cam:8080/snap.jpg \t", "cam:8080/snap.jpg"},
        {"hTTp://a/http://b/", "a/b"},             // every occurrence, in any case
        {"https://cam/", "https://cam"},           // only the plain scheme is removed
        {"cam\\cgi\\\\", "cam/cgi"},
        {"", ""},
    };
    for (const auto& [typed, clean] : rows)
        EXPECT_EQ(TIpCamera::CleanUrl(typed), clean) << typed;
}

TEST(IpCamera, ThePollerGetsOneSchemeBySsl)
{
    struct Row
    {
        const char* stored;
        bool ssl;
        const char* url;
    };
    for (const Row& row : {Row{"cam/x", false, "http://cam/x"}, Row{"cam/x", true, "https://cam/x"},
                           Row{"https://cam/x", false, "https://cam/x"}, Row{"HTTP://cam", true, "HTTP://cam"},
                           Row{"", true, ""}})
        EXPECT_EQ(TIpCamera::PollerUrl(row.stored, row.ssl), row.url) << row.stored << " " << row.ssl;
}

TEST_F(IpCameraTest, CreateUrlsFillsTheBoxesOfTheMake)
{
    struct Row
    {
        const char* make;
        const char* base;
        const char* port;
        const char* number;
        // The expected result of CreateUrls. When it is true, the base URL box must also have been
        // rewritten.
        bool made;
        const char* image;
        const char* panLeft;   // the same box state holds for pan right
        const char* tiltUp;    // and tilt down
        const char* zoomIn;    // and zoom out
        bool pan, tilt, zoom;  // value boxes still ticked
    };
    // What the base box must hold after a successful call: scheme added, trailing slashes gone,
    // and no port even when the image URL carries one.
    const std::string b = "http://cam";
    // These strings must outlive the rows below, which keep only their c_str() pointers. Port 80
    // adds nothing to the host, and the number box supplies camera=2.
    const std::string axis2 = b + "/axis-cgi/jpg/image.cgi?camera=2&resolution=320x240";
    // Port 8080 is written into the URL, and an empty number box counts as camera 0.
    const std::string axis8080 = b + ":8080/axis-cgi/jpg/image.cgi?camera=0&resolution=320x240";
    const std::string sony = b + "/oneshotimage.jpg";
    // Made from a port of "0", which adds no port to the URL, and a number of " 1 ", whose spaces
    // must not reach the query.
    const std::string own = b + "/image.jpg?camera=1&resolution=320x240";
    const std::string may = b + "/snap.jpg";
    const std::string mayLeft = b + "/cgi.cmd?cmd=ptz&dir=left&step=100";
    const std::string mayUp = b + "/cgi.cmd?cmd=ptz&dir=up&step=100";
    // The first six rows have a usable base URL and succeed, even for a make that has no URLs to
    // give. In the last two the base is blank or still the prompt text, so the call returns false,
    // fills the boxes with the unavailable text and leaves the ticks alone.
    const Row rows[] = {
        {"Axis", "cam", "80", "2", true, axis2.c_str(), NoUrl, NoUrl, NoUrl, false, false, false},
        {"Axis", "cam//", "8080", "", true, axis8080.c_str(), NoUrl, NoUrl, NoUrl, false, false, false},
        {"Sony", "cam", "80", "1", true, sony.c_str(), NoUrl, NoUrl, NoUrl, false, false, false},
        {"Quorvane", "cam", "0", " 1 ", true, own.c_str(), NoUrl, NoUrl, NoUrl, false, false, false},
        {"MayGion", "cam", "80", "1", true, may.c_str(), mayLeft.c_str(), mayUp.c_str(), NoUrl, true, true, false},
        {"4xem", "cam", "80", "1", true, NoUrl, NoUrl, NoUrl, NoUrl, false, false, false},  // not in the table
        {"Axis", "  ", "80", "1", false, NoUrl, NoUrl, NoUrl, NoUrl, true, true, true},
        {"Axis", "Base URL...", "80", "1", false, NoUrl, NoUrl, NoUrl, NoUrl, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.make) + " [" + row.base + "]:" + row.port);
        SelectMake(row.make);
        f_.IpCameraBaseUrlEdit->SetText(row.base);
        f_.IpCameraPortEdit->SetText(row.port);
        f_.IpCameraNumberEdit->SetText(row.number);
        f_.IpCameraUseSslCheckBox->SetChecked(false);
        // Ticked again for every row, so a box found unticked afterwards was cleared by this row's
        // call and not by an earlier one.
        for (TCheckBox* box : {f_.IpCameraPanValueCheckBox, f_.IpCameraTiltValueCheckBox, f_.IpCameraZoomValueCheckBox})
            box->SetChecked(true);
        // Stale text proves that the call overwrites the box even when there is no URL to put in
        // it. The boxes not seeded here still hold the result of the row before, so the row after
        // MayGion also checks that old tilt URLs disappear.
        for (TEdit* box : {f_.IpCameraImageUrlEdit, f_.IpCameraPanLeftUrlEdit, f_.IpCameraZoomInUrlEdit})
            box->SetText("left over");

        EXPECT_EQ(Record().CreateUrls(), row.made);
        EXPECT_EQ(f_.IpCameraImageUrlEdit->Text(), row.image);
        EXPECT_EQ(f_.IpCameraPanLeftUrlEdit->Text(), row.panLeft);
        EXPECT_EQ(f_.IpCameraTiltUpUrlEdit->Text(), row.tiltUp);
        EXPECT_EQ(f_.IpCameraZoomInUrlEdit->Text(), row.zoomIn);
        EXPECT_EQ(f_.IpCameraZoomOutUrlEdit->Text(), NoUrl);
        // Only checks that the right-hand box has a URL exactly when the left-hand one has; the
        // text of that URL is not compared.
        EXPECT_EQ(f_.IpCameraPanRightUrlEdit->Text() == NoUrl, std::string(row.panLeft) == NoUrl);
        EXPECT_EQ(f_.IpCameraTiltDownUrlEdit->Text() == NoUrl, std::string(row.tiltUp) == NoUrl);
        EXPECT_EQ(f_.IpCameraPanValueCheckBox->Checked(), row.pan);
        EXPECT_EQ(f_.IpCameraTiltValueCheckBox->Checked(), row.tilt);
        EXPECT_EQ(f_.IpCameraZoomValueCheckBox->Checked(), row.zoom);
        if (row.made) {
            EXPECT_EQ(f_.IpCameraBaseUrlEdit->Text(), b);
        }
    }
    // Neither a make without URLs nor a missing base URL counts as an error to report.
    EXPECT_TRUE(reports_.empty());
}

TEST_F(IpCameraTest, CreateUrlsWithSslGivesTheBaseItsSecureScheme)
{
    SelectMake("Sony");
    f_.IpCameraBaseUrlEdit->SetText("http://cam/");
    f_.IpCameraPortEdit->SetText("443");
    f_.IpCameraUseSslCheckBox->SetChecked(true);
    EXPECT_TRUE(Record().CreateUrls());
    EXPECT_EQ(f_.IpCameraImageUrlEdit->Text(), "https://cam:443/oneshotimage.jpg");
}

// ---- Records ----

TEST_F(IpCameraTest, EqualityComparesEveryStoredFieldExactly)
{
    TIpCamera a = Record();
    a.Title = "Porch";
    a.ImageUrl = "cam/image.jpg";
    TIpCamera b(a);
    EXPECT_TRUE(a == b);
    // Each entry alters a single field of a fresh copy, so a field left out of the comparison
    // fails under its own name.
    const std::vector<std::pair<const char*, std::function<void(TIpCamera&)>>> changes = {
        {"title in another case", [](TIpCamera& r) { r.Title = "porch"; }},
        {"CA file alone", [](TIpCamera& r) { r.CAFile = "/etc/cam-ca.pem"; }},
        {"index", [](TIpCamera& r) { r.Index = 1; }},
        {"port", [](TIpCamera& r) { r.Port = 81; }},
        {"zoom value", [](TIpCamera& r) { r.EnableZoomValue = true; }},
    };
    for (const auto& [name, change] : changes) {
        TIpCamera c = a;
        change(c);
        EXPECT_TRUE(a != c) << name;
    }
    b.Utility = nullptr;  // the hub and the settings are no part of the record's value
    EXPECT_TRUE(a == b);
}

// ---- INI file ----

TIpCamera Filled(TIpCamera r)
{
    // Index is left as the caller set it, because it decides which numbered keys the record uses.
    // The time-outs differ from the defaults of 5000 and 1000, so a value lost on the way to the
    // file and back shows up.
    r.Title = "Back Door";
    r.AutoUrl = true;
    r.UseSsl = true;
    r.BasicAuthentication = false;
    r.Username = "admin";
    r.Password = "p@ss word";
    r.Number = 3;
    r.Port = 8443;
    r.Timeout = 7000;
    r.CommandTimeout = 900;
    r.Make = 2;
    r.Model = 1;
    // The URLs are given without scheme or trailing slash, the form that reading produces;
    // otherwise a record read back would not equal this one.
    r.BaseUrl = "cam.local";
    r.ImageUrl = "cam.local/snap.jpg";
    r.PanLeftUrl = "cam.local/left";
    r.PanRightUrl = "cam.local/right";
    r.TiltUpUrl = "cam.local/up";
    r.TiltDownUrl = "cam.local/down";
    r.ZoomInUrl = "cam.local/in";
    r.ZoomOutUrl = "cam.local/out";
    r.EnablePanValue = true;
    r.EnableTiltValue = false;
    r.EnableZoomValue = true;
    r.CAFile = "/home/me/cam-ca.pem";
    return r;
}

TEST_F(IpCameraTest, AnEntryIsWrittenInKeyOrderWithProtectedCredentialsAndReadsBack)
{
    const TIpCamera written = Filled(Record(1));
    // The write runs on a copy, so the comparison below is against a record the call could not
    // have changed.
    ASSERT_TRUE(TIpCamera(written).WriteToIniFile(&ini_));

    std::vector<std::string> keys;
    ini_.ReadSection("IP Camera", keys);
    // Index 1 gives keys ending in 2, since the file counts from 1. Comparing whole vectors checks
    // the order and also rules out extra keys.
    const std::vector<std::string> expected = {
        "Title 2", "Auto Url 2", "Use Ssl 2", "Basic Authentication 2", "Username 2", "Password 2", "Number 2",
        "Port 2", "Timeout 2", "Command Timeout 2", "Make 2", "Model 2", "Base URL 2", "Image URL 2",
        "Pan Left URL 2", "Pan Right URL 2", "Tilt Up URL 2", "Tilt Down URL 2", "Zoom In URL 2", "Zoom Out URL 2",
        "Enable Pan Value 2", "Enable Tilt Value 2", "Enable Zoom Value 2", "CA File 2",
    };
    EXPECT_EQ(keys, expected);
    // Looks at the raw file, because reading through the record would give the plain text back and
    // hide how it is stored.
    const std::string file = qvtest::ReadFile(data_.File("camera.ini"));
    EXPECT_EQ(file.find("admin"), std::string::npos);
    EXPECT_EQ(file.find("p@ss"), std::string::npos);
    // Shows that the password is missing from the raw text because it was transformed, not because
    // nothing was written.
    EXPECT_FALSE(ini_.ReadString("IP Camera", "Password 2", "").empty());

    // Needs the same index as the written record, both to find the keys ending in 2 and because
    // equality compares Index.
    TIpCamera read = Record(1);
    ASSERT_TRUE(read.ReadFromIniFile(&ini_));
    EXPECT_TRUE(read == written);
    EXPECT_EQ(read.Password, "p@ss word");
    EXPECT_TRUE(reports_.empty());
}

TEST_F(IpCameraTest, EmptyCredentialsStayEmptyAndAPortOfZeroIsKept)
{
    // Written straight to disk behind ini_, so this works only as long as ini_ picks up the file's
    // current content when it is read.
    qvtest::WriteFile(data_.File("camera.ini"), "[IP Camera]\r\nTitle 1=Cam\r\nAuto Url 1=0\r\nUsername 1=\r\n"
                                                "Password 1=\r\nPort 1=0\r\nImage URL 1=HTTP://cam\\img.jpg/\r\n");
    TIpCamera read = Record();
    ASSERT_TRUE(read.ReadFromIniFile(&ini_));
    EXPECT_EQ(read.Username, "");
    EXPECT_EQ(read.Password, "");
    EXPECT_EQ(read.Port, 0);
    EXPECT_EQ(read.ImageUrl, "cam/img.jpg");
    EXPECT_EQ(read.Timeout, 5000);  // missing keys keep their defaults

    ASSERT_TRUE(read.WriteToIniFile(&ini_));
    // The default "x" tells a key that is present but empty from one that is missing.
    EXPECT_EQ(ini_.ReadString("IP Camera", "Username 1", "x"), "");
    EXPECT_EQ(ini_.ReadString("IP Camera", "Password 1", "x"), "");

    // The page shows the port as stored and reads a 0 as the web port.
    settings_->IpCameras.clear();
    ASSERT_TRUE(read.WriteConfigurationToPanel());
    EXPECT_EQ(f_.IpCameraPortEdit->Text(), "0");
    EXPECT_EQ(f_.IpCameraImageUrlEdit->Text(), "http://cam/img.jpg");
    ASSERT_TRUE(read.ReadConfigurationFromPanel());
    EXPECT_EQ(read.Port, 80);
    EXPECT_EQ(read.ImageUrl, "cam/img.jpg");
}

TEST_F(IpCameraTest, TheListEndsAtTheFirstEntryWithoutAutoUrlOrTitle)
{
    struct Row
    {
        const char* name;
        const char* file;
        std::vector<std::string> titles;
    };
    // In the first file, entry 3 has a title but no Auto Url, so the list stops at B and never
    // reaches the complete entry 4. In the second, a title of two spaces counts as empty and hides
    // entry 3.
    const Row rows[] = {
        {"no Auto Url", "[IP Camera]\nTitle 1=A\nAuto Url 1=0\nTitle 2=B\nAuto Url 2=1\nTitle 3=C\nTitle 4=D\nAuto Url 4=0\n",
         {"A", "B"}},
        {"empty title", "[IP Camera]\nTitle 1=A\nAuto Url 1=0\nTitle 2=  \nAuto Url 2=0\nTitle 3=C\nAuto Url 3=0\n", {"A"}},
        {"no section", "[Camera]\nEnable Camera=1\n", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qvtest::WriteFile(data_.File("camera.ini"), row.file);
        const auto cameras = TIpCamera::ReadListFromIniFile(&hub_, settings_, &ini_);
        std::vector<std::string> titles;
        for (const auto& c : cameras)
            titles.push_back(c->Title);
        EXPECT_EQ(titles, row.titles);
        for (size_t i = 0; i < cameras.size(); ++i)
            EXPECT_EQ(cameras[i]->Index, static_cast<int>(i));
        // Reads the entry just past the list directly: after A and B that is index 2, the keys
        // ending in 3. It must return false without a report, since this is the normal end of the
        // list and not an error.
        TIpCamera after = Record(static_cast<int>(row.titles.size()));
        EXPECT_FALSE(after.ReadFromIniFile(&ini_));
    }
    EXPECT_TRUE(reports_.empty());
}

TEST_F(IpCameraTest, WritingAShorterListRemovesTheEntriesBeyondIt)
{
    std::vector<std::unique_ptr<TIpCamera>> three;
    for (int i = 0; i < 3; ++i) {
        three.push_back(std::make_unique<TIpCamera>(&hub_, settings_, i));
        three.back()->Title = "Cam " + std::to_string(i + 1);
    }
    ASSERT_TRUE(TIpCamera::WriteListToIniFile(&hub_, settings_, three, &ini_));
    // Ends in 3 like the keys of the third entry, so removing by suffix instead of by exact key
    // name would delete it.
    ini_.WriteString("IP Camera", "Note 3", "kept");  // not a key of an entry
    // The selection shares the section with the entries. Writing the list must leave it alone,
    // even when it points past the end of the shortened list.
    ini_.WriteString("IP Camera", "IP Camera Index", "2");
    ASSERT_EQ(TIpCamera::ReadListFromIniFile(&hub_, settings_, &ini_).size(), 3u);

    three.resize(1);  // two cameras deleted on the page
    ASSERT_TRUE(TIpCamera::WriteListToIniFile(&hub_, settings_, three, &ini_));
    const auto read = TIpCamera::ReadListFromIniFile(&hub_, settings_, &ini_);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->Title, "Cam 1");
    // The first key of entry 2 and the last key of entry 3 are checked, so a removal that stops
    // after one entry or before the last key is noticed.
    EXPECT_FALSE(ini_.ValueExists("IP Camera", "Title 2"));
    EXPECT_FALSE(ini_.ValueExists("IP Camera", "CA File 3"));
    EXPECT_EQ(ini_.ReadString("IP Camera", "Note 3", ""), "kept");
    EXPECT_EQ(ini_.ReadString("IP Camera", "IP Camera Index", ""), "2");

    // An empty list leaves no camera behind.
    three.clear();
    ASSERT_TRUE(TIpCamera::WriteListToIniFile(&hub_, settings_, three, &ini_));
    EXPECT_TRUE(TIpCamera::ReadListFromIniFile(&hub_, settings_, &ini_).empty());
    EXPECT_TRUE(reports_.empty());
}

TEST_F(IpCameraTest, WithoutAMainFormNothingIsReadAndTheFailureIsReported)
{
    hub_.MainForm = nullptr;
    TIpCamera r = Record();
    EXPECT_FALSE(r.ReadFromIniFile(&ini_));
    EXPECT_FALSE(r.WriteToIniFile(&ini_));
    // One report for each call, in call order, each naming the method that failed.
    const std::vector<std::string> expected = {
        "TIpCamera::ReadFromIniFile: Pointer to Quorvane main form is NULL",
        "TIpCamera::WriteToIniFile: Pointer to Quorvane main form is NULL",
    };
    EXPECT_EQ(reports_, expected);
}

// ---- The page ----

TEST_F(IpCameraTest, ThePageShowsUrlsWithTheirSchemeAndReadsThemBackClean)
{
    TIpCamera r = Filled(Record());
    r.ImageUrl = "https://cam.local/snap.jpg";  // typed with its scheme, kept as typed
    r.ZoomOutUrl = "";
    settings_->IpCameraIndex = 0;
    ASSERT_TRUE(r.WriteConfigurationToPanel());
    EXPECT_EQ(f_.IpCameraBaseUrlEdit->Text(), "http://cam.local");
    EXPECT_EQ(f_.IpCameraImageUrlEdit->Text(), "https://cam.local/snap.jpg");
    // An empty URL is displayed as its prompt, and the equality check below proves that the prompt
    // reads back as empty.
    EXPECT_EQ(f_.IpCameraZoomOutUrlEdit->Text(), "Zoom Out URL...");
    EXPECT_EQ(f_.IpCameraPasswordEdit->PasswordChar(), '*');
    EXPECT_EQ(f_.IpCameraCAFileEdit->Text(), "/home/me/cam-ca.pem");
    EXPECT_EQ(f_.IpCameraListView->Item(0)->Caption(), "Back Door");

    TIpCamera back = Record();
    ASSERT_TRUE(back.ReadConfigurationFromPanel());
    EXPECT_TRUE(back == r);
}

TEST_F(IpCameraTest, PlaceholdersReadAsEmpty)
{
    TIpCamera blank = Record();
    settings_->IpCameras.clear();
    ASSERT_TRUE(blank.WriteConfigurationToPanel());
    // With no password the box shows its prompt, which has to stay readable, so masking is off.
    EXPECT_EQ(f_.IpCameraPasswordEdit->PasswordChar(), 0);
    f_.IpCameraListView->Clear();
    f_.IpCameraImageUrlEdit->SetText(NoUrl);
    TIpCamera read = Record();
    // Gives the read something to overwrite. It returns false for want of a title but still
    // replaces the fields, which is why the record then equals the blank one.
    read.Title = "x";
    EXPECT_FALSE(read.ReadConfigurationFromPanel());  // no title
    EXPECT_TRUE(read == blank);
    // The spaces must be trimmed before the comparison with the prompt, or the padded prompt would
    // be accepted as a camera name.
    f_.IpCameraNameEdit->SetText("  Network Camera...  ");
    EXPECT_FALSE(read.ReadConfigurationFromPanel());
    EXPECT_EQ(f_.IpCameraNameEdit->Text(), "Network Camera...");  // trimmed in the box
}

// ---- Loading the poller ----

TEST_F(IpCameraTest, TheSelectedCameraLoadsThePollerWithItsSchemeAndTimings)
{
    // Selects the second entry. The first gets a different image URL, so loading from the wrong
    // record would be visible.
    settings_->IpCameraIndex = 1;
    TIpCamera other = Filled(Record(0));
    other.ImageUrl = "elsewhere/img.jpg";
    ASSERT_TRUE(other.WriteToIniFile(&ini_));
    TIpCamera selected = Filled(Record(1));
    selected.ZoomOutUrl = "";
    selected.TiltUpUrl = "https://cam.local/up";
    ASSERT_TRUE(selected.WriteToIniFile(&ini_));
    // Commands queued before the load belong to the old camera's URLs, so loading must drop them.
    poller_->Requests = {crPanLeft, crZoomIn};

    const auto cameras = TIpCamera::ReadListFromIniFile(&hub_, settings_, &ini_);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(poller_->ImageUrl, "");  // the list alone loads nothing: the settings sort it first
    cameras[1]->LoadPoller();
    // Filled sets UseSsl, so URLs stored without a scheme become HTTPS. The tilt URL brings its
    // own scheme and must not get a second one, and the empty zoom URL stays empty.
    EXPECT_EQ(poller_->ImageUrl, "https://cam.local/snap.jpg");
    EXPECT_EQ(poller_->PanLeftUrl, "https://cam.local/left");
    EXPECT_EQ(poller_->TiltUpUrl, "https://cam.local/up");
    EXPECT_EQ(poller_->ZoomOutUrl, "");
    EXPECT_EQ(poller_->Interval, 333);
    EXPECT_EQ(poller_->Timeout, 7000);
    EXPECT_EQ(poller_->CommandTimeout, 900);
    EXPECT_TRUE(poller_->Requests.empty());
    EXPECT_EQ(poller_->Utility->HttpClient->CAFile, "/home/me/cam-ca.pem");
    EXPECT_TRUE(poller_->Suspended());  // created suspended; the load's own hold is gone

    // An image URL that is no URL empties only the poller's image URL.
    TIpCamera broken = Filled(Record(1));
    for (const char* bad : {"", "Image URL...", "/img.jpg"}) {  // the last has no host
        SCOPED_TRACE(bad);
        // A marker that must vanish, showing that the load clears the old URL instead of skipping
        // the assignment.
        poller_->ImageUrl = "kept?";
        broken.ImageUrl = bad;
        ASSERT_TRUE(broken.WriteToIniFile(&ini_));
        // Reading a single entry loads the poller when its index is the selected one, so no
        // LoadPoller call is needed here, unlike after reading the list.
        ASSERT_TRUE(broken.ReadFromIniFile(&ini_));
        EXPECT_EQ(poller_->ImageUrl, "");
        EXPECT_EQ(poller_->PanLeftUrl, "https://cam.local/left");
        EXPECT_EQ(poller_->Timeout, 7000);
    }
}

// A hand-edited entry: a time-out of 0 would let a stalled camera hold a request for ever, and
// the page would show one value while the poller used another.
TEST_F(IpCameraTest, NumbersOfAHandEditedEntryAreBroughtToWhatThePageOffers)
{
    struct Row
    {
        const char* why;
        const char* keys;
        int timeout, commandTimeout, port, number, make, model;
    } rows[] = {
        {"zeros", "Timeout 1=0\nCommand Timeout 1=0\nPort 1=0\n", 5000, 1000, 0, 0, 0, 0},
        {"negatives", "Timeout 1=-1\nCommand Timeout 1=-2147483648\nPort 1=-80\nNumber 1=-3\nMake 1=-1\nModel 1=-9\n",
         5000, 1000, 80, 0, 0, 0},
        {"beyond the port range", "Port 1=65536\nTimeout 1=1\nCommand Timeout 1=2\n", 1, 2, 80, 0, 0, 0},
        {"in range", "Port 1=8080\nTimeout 1=9000\nCommand Timeout 1=300\nNumber 1=2\nMake 1=3\nModel 1=1\n", 9000,
         300, 8080, 2, 3, 1},
    };
    // Makes the entry the selected one, so each read below also loads the poller and the two can
    // be compared.
    settings_->IpCameraIndex = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Title and Auto Url are required for the entry to be read at all; the row adds only the
        // numbers under test.
        qvtest::WriteFile(data_.File("camera.ini"),
                          std::string("[IP Camera]\nTitle 1=Cam\nAuto Url 1=0\nImage URL 1=cam.local/a.jpg\n") + row.keys);
        TIpCamera r = Record();
        ASSERT_TRUE(r.ReadFromIniFile(&ini_));
        EXPECT_EQ(r.Timeout, row.timeout);
        EXPECT_EQ(r.CommandTimeout, row.commandTimeout);
        EXPECT_EQ(r.Port, row.port);
        EXPECT_EQ(r.Number, row.number);
        EXPECT_EQ(r.Make, row.make);
        EXPECT_EQ(r.Model, row.model);
        EXPECT_EQ(poller_->Timeout, row.timeout);  // what the page shows is what is used
        EXPECT_EQ(poller_->CommandTimeout, row.commandTimeout);
        ASSERT_TRUE(r.WriteConfigurationToPanel());
        EXPECT_EQ(f_.IpCameraTimeoutEdit->Text(), std::to_string(row.timeout));
        EXPECT_EQ(f_.IpCameraCmdTimeoutEdit->Text(), std::to_string(row.commandTimeout));
    }
    // A time-out typed as 0 or below on the page takes the default too.
    f_.IpCameraTimeoutEdit->SetText("-5");
    f_.IpCameraCmdTimeoutEdit->SetText("0");
    TIpCamera typed = Record();
    typed.ReadConfigurationFromPanel();
    EXPECT_EQ(typed.Timeout, 5000);
    EXPECT_EQ(typed.CommandTimeout, 1000);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(IpCameraTest, BasicCredentialsGoOutOnlyWithAUserName)
{
    const std::string jpeg = SmallJpeg();
    TLoopbackServer server([&](const TSeenRequest&) { return TFrameSequence::Jpeg(jpeg); });
    struct Row
    {
        const char* user;
        bool basicBox;
        const char* header;  // nullptr: none sent
    };
    // The user name decides, not the tick box: without a name nothing is sent even with the box
    // ticked, and with a name the header goes out even with it unticked.
    const Row rows[] = {
        {"", true, nullptr},
        {"cam", false, "Basic Y2FtOnB3"},  // "cam:pw"
    };
    settings_->IpCameraIndex = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.user);
        TIpCamera r = Record();
        r.Title = "Cam";
        r.ImageUrl = "127.0.0.1:" + std::to_string(server.Port()) + "/image.jpg";
        r.Username = row.user;
        r.Password = "pw";
        r.BasicAuthentication = row.basicBox;
        ASSERT_TRUE(r.WriteToIniFile(&ini_));
        // The read is what carries the credentials to the poller, because entry 0 is selected;
        // setting the fields of the record alone would not.
        ASSERT_TRUE(r.ReadFromIniFile(&ini_));
        // The server keeps its requests from row to row, so the check is on the increase. Exactly
        // one more means the credentials went out with the first request and not in a retry after
        // a refusal.
        const size_t before = server.Requests().size();
        EXPECT_TRUE(poller_->FetchImage());
        ASSERT_EQ(server.Requests().size(), before + 1);
        const auto headers = server.Requests().back().Headers;
        const auto found = headers.find("authorization");
        if (row.header) {
            EXPECT_TRUE(found != headers.end() && found->second == row.header);
        } else {
            EXPECT_TRUE(found == headers.end());
        }
    }
}

TEST_F(IpCameraTest, AnHttpsCameraIsTrustedThroughItsOwnAuthorityOnly)
{
    // Declared before the server, so the certificate and key files outlive it.
    qvtest::TempDir certs;
    qvtest::TTestAuthority authority;
    if (!qvtest::MakeTestAuthority(certs.Path(), authority))
        GTEST_SKIP() << "openssl is missing";
    const std::string jpeg = SmallJpeg();
    TLoopbackServer server([&](const TSeenRequest&) { return TFrameSequence::Jpeg(jpeg); }, authority.CertFile,
                           authority.KeyFile);
    settings_->IpCameraIndex = 0;
    TIpCamera r = Record();
    r.Title = "Secure";
    r.UseSsl = true;
    r.ImageUrl = "127.0.0.1:" + std::to_string(server.Port()) + "/image.jpg";

    ASSERT_TRUE(r.WriteToIniFile(&ini_));
    ASSERT_TRUE(r.ReadFromIniFile(&ini_));
    EXPECT_EQ(poller_->ImageUrl, "https://127.0.0.1:" + std::to_string(server.Port()) + "/image.jpg");
    // The camera's certificate comes from an authority made for this test and the record names no
    // CA file yet, so the fetch has to fail.
    EXPECT_FALSE(poller_->FetchImage());
    const std::string refusal = poller_->Utility->HttpClient->ReasonPhrase();
    // Checks the reason as well, since a refused connection or a wrong port would also make the
    // fetch fail.
    EXPECT_NE(refusal.find("certificate"), std::string::npos) << refusal;

    // Only the CA file changes between the two fetches, so it alone accounts for the second one
    // succeeding. The new value reaches the poller through the write and read that follow.
    r.CAFile = authority.CAFile;
    ASSERT_TRUE(r.WriteToIniFile(&ini_));
    ASSERT_TRUE(r.ReadFromIniFile(&ini_));
    EXPECT_TRUE(poller_->FetchImage());
    // The refused fetch shows only in its return value and the client's reason phrase; nothing
    // goes to this hub's error callback.
    EXPECT_TRUE(reports_.empty());
}

} // namespace
