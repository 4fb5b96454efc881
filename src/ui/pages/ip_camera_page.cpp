// The network camera page's exchange: the cameras' list and the selected camera's boxes
// (ui/main/pages/ipcamera.inc).
#include "video/ip_camera.h"

#include "runtime/corva_module.h"
#include "runtime/engine_link.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "ui/main/corva_form.h"
#include "ui/pages/page_exchange.h"
#include "ui/settings/page_fields.h"

#include <initializer_list>

namespace {

// Moves one network camera's settings between the camera object and its page, and fills the
// request boxes from a table of makes. Reading cleans the boxes' text and turns placeholders into
// empty strings; writing puts the placeholders back where a value is missing. Both directions walk
// one table that pairs a URL member with its box and placeholder. Creating URLs works on the boxes
// alone, so its results reach the camera's fields only through a later read.
struct TUrlField
{
    // Pointers to members let one constant table serve any camera: `this->*u.Url` picks the field
    // and `f.*u.Edit` the box.
    std::string TIpCamera::*Url;
    TEdit* TCorvaForm::*Edit;
    const char* Placeholder;
};

// In the order the page is filled: base, image, pan, tilt, zoom.
const TUrlField UrlFields[] = {
    {&TIpCamera::BaseUrl, &TCorvaForm::IpCameraBaseUrlEdit, TIpCamera::BasePlaceholder},
    {&TIpCamera::ImageUrl, &TCorvaForm::IpCameraImageUrlEdit, TIpCamera::ImagePlaceholder},
    {&TIpCamera::PanLeftUrl, &TCorvaForm::IpCameraPanLeftUrlEdit, "Pan Left URL..."},
    {&TIpCamera::PanRightUrl, &TCorvaForm::IpCameraPanRightUrlEdit, "Pan Right URL..."},
    {&TIpCamera::TiltUpUrl, &TCorvaForm::IpCameraTiltUpUrlEdit, "Tilt Up URL..."},
    {&TIpCamera::TiltDownUrl, &TCorvaForm::IpCameraTiltDownUrlEdit, "Tilt Down URL..."},
    {&TIpCamera::ZoomInUrl, &TCorvaForm::IpCameraZoomInUrlEdit, "Zoom In URL..."},
    {&TIpCamera::ZoomOutUrl, &TCorvaForm::IpCameraZoomOutUrlEdit, "Zoom Out URL..."},
};

// A URL box's value: the cleaned text; its placeholder or "Auto URL Unavailable" is no URL.
std::string UrlValue(const std::string& text, const char* placeholder)
{
    // The comparison is made on the cleaned text, so a placeholder has to be a text that CleanUrl
    // leaves as it is.
    const std::string url = TIpCamera::CleanUrl(text);
    return url == placeholder || url == TIpCamera::NoUrl ? std::string() : url;
}

// For boxes that hold no URL: the text is only trimmed, and the placeholder reads as empty, so it
// is not stored as a user name or password.
std::string TextValue(const std::string& text, const char* placeholder)
{
    const std::string trimmed = TrimText(text);
    return trimmed == placeholder ? std::string() : trimmed;
}

// Zero counts as "no number". With a fallback of 80, a typed 0 gives 80 and 8080 stays 8080.
int NumberOr(const std::string& text, int fallback)
{
    const int n = StrToIntSafe(text);
    return n == 0 ? fallback : n;
}

// The frame generator makes its frames at the camera settings' video size, "WxH".
std::string ResolutionOf(const TCamera::TConfiguration& settings)
{
    // A width of 640 and a height of 480 give "640x480", the text that takes the place of "%R".
    return std::to_string(settings.VideoWidth.load()) + "x" + std::to_string(settings.VideoHeight.load());
}

// ---- The URL table of the makes ----

struct TMakeUrls
{
    // Compared with the text of the make box exactly, case included, so a new row needs the same
    // spelling as the box's item.
    const char* Make;
    // After the base and the port part; "%N" is the camera number, "%R" the resolution.
    const char* Image;
    // Null where the table has no such request; the box then keeps NoUrl. There is no zoom column,
    // so CreateUrls leaves both zoom boxes at NoUrl.
    const char* PanLeft;
    const char* PanRight;
    const char* TiltUp;
    const char* TiltDown;
};

const TMakeUrls MakeUrls[] = {
    {"Axis", "axis-cgi/jpg/image.cgi?camera=%N&resolution=%R", nullptr, nullptr, nullptr, nullptr},
    {"D-Link", "cgi-bin/video.jpg", nullptr, nullptr, nullptr, nullptr},
    {"Linksys", "img/snapshot.cgi", nullptr, nullptr, nullptr, nullptr},
    {"MayGion", "snap.jpg", "cgi.cmd?cmd=ptz&dir=left&step=100", "cgi.cmd?cmd=ptz&dir=right&step=100",
     "cgi.cmd?cmd=ptz&dir=up&step=100", "cgi.cmd?cmd=ptz&dir=down&step=100"},
    {"Mobotix", "record/current.jpg", nullptr, nullptr, nullptr, nullptr},
    {"Panasonic", "SnapShotJPEG?Quality=Standard&Resolution=%R", nullptr, nullptr, nullptr, nullptr},
    {"Pixord", "images%N", nullptr, nullptr, nullptr, nullptr},
    {"Sony", "oneshotimage.jpg", nullptr, nullptr, nullptr, nullptr},
    {"Stardot", "netcam.jpg", nullptr, nullptr, nullptr, nullptr},
    // Another running copy of this program: its web server's live image.
    {"Quorvane", "image.jpg?camera=%N&resolution=%R", nullptr, nullptr, nullptr, nullptr},
};

// With number "2" and resolution "640x480", "image.jpg?camera=%N&resolution=%R" becomes
// "image.jpg?camera=2&resolution=640x480". A path without marks, such as "snap.jpg", comes back
// unchanged.
std::string Expand(const char* path, const std::string& number, const std::string& resolution)
{
    std::string text = path;
    text = StrReplace(TSearchFor("%N"), TReplaceBy(number), text, true);
    return StrReplace(TSearchFor("%R"), TReplaceBy(resolution), text, true);
}

} // namespace

// True only when the page was read and the camera ended up with a title; the result of OnPage
// itself is not used, because `titled` stays false if the body does not run to its end.
bool TIpCamera::ReadConfigurationFromPanel()
{
    bool titled = false;
    OnPage(Utility, Configuration, "TIpCamera::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        AutoUrl = f.IpCameraAutoUrlCheckBox->Checked();
        BasicAuthentication = f.IpCameraBasicAuthCheckBox->Checked();
        UseSsl = f.IpCameraUseSslCheckBox->Checked();
        Port = NumberOr(f.IpCameraPortEdit->Text(), 80);
        // Unlike the port, the number has no fallback: a 0 is kept as 0.
        Number = StrToIntSafe(TrimText(f.IpCameraNumberEdit->Text()));
        Make = f.IpCameraMakeComboBox->ItemIndex();
        Model = f.IpCameraModelComboBox->ItemIndex();
        Timeout = PositiveOr(StrToIntSafe(f.IpCameraTimeoutEdit->Text()), DefaultTimeout);
        CommandTimeout = PositiveOr(StrToIntSafe(f.IpCameraCmdTimeoutEdit->Text()), DefaultCommandTimeout);
        BaseUrl = UrlValue(f.IpCameraBaseUrlEdit->Text(), BasePlaceholder);
        EnablePanValue = f.IpCameraPanValueCheckBox->Checked();
        EnableTiltValue = f.IpCameraTiltValueCheckBox->Checked();
        EnableZoomValue = f.IpCameraZoomValueCheckBox->Checked();
        // The base is passed over because it was read above in the same way; the other seven
        // entries are the requests.
        for (const TUrlField& u : UrlFields)
            if (u.Url != &TIpCamera::BaseUrl)
                this->*u.Url = UrlValue((f.*u.Edit)->Text(), u.Placeholder);
        // The trimmed name goes back into its box, so the page shows the text that was read.
        const std::string name = TrimText(f.IpCameraNameEdit->Text());
        f.IpCameraNameEdit->SetText(name);
        // A camera that has a row in the list takes its title from the row's caption, not from the
        // name box. The box counts only for a camera without a row, so a rename has to reach the
        // caption to be kept here.
        if (TListItem* item = f.IpCameraListView->Item(Index); item && Index >= 0)
            Title = TrimText(item->Caption());
        else
            Title = name;
        // Neither placeholder of the name is ever a camera's title.
        if (Title == NewTitlePlaceholder || Title == TitlePlaceholder)
            Title.clear();
        Username = TextValue(f.IpCameraUsernameEdit->Text(), UsernamePlaceholder);
        Password = TextValue(f.IpCameraPasswordEdit->Text(), PasswordPlaceholder);
        CAFile = TrimText(f.IpCameraCAFileEdit->Text());
        // Comes after the settings are read, so the poller is loaded with the new values, and only
        // for the selected camera.
        if (Selected())
            LoadPoller();
        titled = !Title.empty();
    });
    return titled;
}

// Gives the camera its row in the list in any case, but fills the boxes only for the selected
// camera or while there are no cameras at all.
bool TIpCamera::WriteConfigurationToPanel()
{
    return OnPage(Utility, Configuration, "TIpCamera::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        if (Title == TitlePlaceholder)
            Title.clear();
        // A negative index or a missing row leads to a new row, so a camera can be written before
        // it has one.
        TListItem* item = Index >= 0 ? f.IpCameraListView->Item(Index) : nullptr;
        if (!item)
            item = f.IpCameraListView->Add("");
        item->SetCaption(Title.empty() ? TitlePlaceholder : Title);
        // The boxes are shared by the cameras; without this return, writing the whole list would
        // leave the last camera's values in them.
        if (!Selected() && !Configuration->IpCameras.empty())
            return;
        {
            // The click handler is held off inside this block, so showing the stored tick does not
            // count as a click by the user.
            TEventGuard<TNotifyEvent> quiet(f.IpCameraAutoUrlCheckBox->OnClick);
            f.IpCameraAutoUrlCheckBox->SetChecked(AutoUrl);
        }
        // Usable only while the URLs are automatic: the base, port, number and make are what
        // CreateUrls builds them from.
        for (TControl* c : std::initializer_list<TControl*>{f.IpCameraAutoGenButton, f.IpCameraMakeComboBox,
                                                            f.IpCameraModelComboBox, f.IpCameraBaseUrlEdit,
                                                            f.IpCameraPortEdit, f.IpCameraNumberEdit})
            c->SetEnabled(AutoUrl);
        f.IpCameraBasicAuthCheckBox->SetChecked(BasicAuthentication);
        f.IpCameraUseSslCheckBox->SetChecked(UseSsl);
        f.IpCameraNameEdit->SetText(Title.empty() ? TitlePlaceholder : Title);
        f.IpCameraGroupBox->SetCaption(Title.empty() ? "Network Camera " : Title + " ");
        // The camera's title is offered as the window title only while the engine has none or
        // still has the placeholder, so a title the user chose is not overwritten.
        if (Utility->Engine && !Title.empty() &&
            (Utility->Engine->WindowTitle().empty() || Utility->Engine->WindowTitle() == "Window Title..."))
            f.WindowTitleEdit->SetText(Title);
        f.IpCameraNumberEdit->SetText(std::to_string(Number));
        f.IpCameraPortEdit->SetText(std::to_string(Port));
        f.IpCameraTimeoutEdit->SetText(std::to_string(PositiveOr(Timeout, DefaultTimeout)));
        f.IpCameraCmdTimeoutEdit->SetText(std::to_string(PositiveOr(CommandTimeout, DefaultCommandTimeout)));
        {
            // The change handler is held off while the make is set and then called once by hand if
            // a make is selected. The model is set after that call, so nothing the handler does to
            // the model box can undo it.
            TEventGuard<TNotifyEvent> quiet(f.IpCameraMakeComboBox->OnChange);
            f.IpCameraMakeComboBox->SetItemIndex(Make);
        }
        if (f.IpCameraMakeComboBox->ItemIndex() >= 0)
            f.IpCameraMakeComboBoxChange(f.IpCameraMakeComboBox);
        f.IpCameraModelComboBox->SetItemIndex(Model);
        f.IpCameraPanValueCheckBox->SetChecked(EnablePanValue);
        f.IpCameraTiltValueCheckBox->SetChecked(EnableTiltValue);
        f.IpCameraZoomValueCheckBox->SetChecked(EnableZoomValue);
        for (const TUrlField& u : UrlFields) {
            const std::string& url = this->*u.Url;
            // A field that holds its own placeholder leaves the box as it is.
            if (url == u.Placeholder)
                continue;
            std::string shown = u.Placeholder;
            // A URL that carries its scheme (only "https://" survives cleaning) is shown with it.
            if (!url.empty() && url != NoUrl)
                shown = url.find("http://") == std::string::npos && StrPos(url, "https://", false) != 0
                            ? "http://" + url
                            : url;
            (f.*u.Edit)->SetText(shown);
        }
        f.IpCameraUsernameEdit->SetText(Username.empty() ? UsernamePlaceholder : Username);
        // The mask is set before the text, so a password does not appear in clear; it is off for
        // the placeholder, which has to be readable.
        f.IpCameraPasswordEdit->SetPasswordChar(Password.empty() ? 0 : '*');
        f.IpCameraPasswordEdit->SetText(Password.empty() ? PasswordPlaceholder : Password);
        f.IpCameraCAFileEdit->SetText(CAFile);
    });
}

// False when there is no base URL; the request boxes have been reset to NoUrl by then. A make that
// is not in the table still gives true, with the request boxes left at NoUrl.
bool TIpCamera::CreateUrls()
{
    bool made = false;
    OnPage(Utility, Configuration, "TIpCamera::CreateUrls", [&](TCorvaForm& f) {
        TEdit* const image = f.IpCameraImageUrlEdit;
        TEdit* const panLeft = f.IpCameraPanLeftUrlEdit;
        TEdit* const panRight = f.IpCameraPanRightUrlEdit;
        TEdit* const tiltUp = f.IpCameraTiltUpUrlEdit;
        TEdit* const tiltDown = f.IpCameraTiltDownUrlEdit;
        TEdit* const zoomIn = f.IpCameraZoomInUrlEdit;
        TEdit* const zoomOut = f.IpCameraZoomOutUrlEdit;
        // Resetting the boxes first removes the URLs of an earlier make, and the checks at the end
        // rely on NoUrl marking what was not filled.
        for (TEdit* box : {image, zoomIn, zoomOut, panLeft, panRight, tiltUp, tiltDown})
            box->SetText(NoUrl);
        std::string base = TrimText(f.IpCameraBaseUrlEdit->Text());
        f.IpCameraBaseUrlEdit->SetText(base);
        const int port = NumberOr(f.IpCameraPortEdit->Text(), 80);
        const std::string number = std::to_string(StrToIntSafe(TrimText(f.IpCameraNumberEdit->Text())));
        if (base.empty() || base == BasePlaceholder)
            return;
        // Trailing slashes go because the prefix below adds its own. NormaliseUrl changes `base`
        // in place, and the box then shows the result.
        base = WithoutTrailingSlashes(base);
        Utility->NormaliseUrl(base, f.IpCameraUseSslCheckBox->Checked());
        f.IpCameraBaseUrlEdit->SetText(base);
        const std::string resolution = ResolutionOf(*Configuration);
        const std::string prefix = base + (port == 80 ? "/" : ":" + std::to_string(port) + "/");
        const std::string make = f.IpCameraMakeComboBox->Text();
        for (const TMakeUrls& row : MakeUrls) {
            if (make != row.Make)
                continue;
            const std::pair<TEdit*, const char*> filled[] = {{image, row.Image},    {panLeft, row.PanLeft},
                                                             {panRight, row.PanRight}, {tiltUp, row.TiltUp},
                                                             {tiltDown, row.TiltDown}};
            for (const auto& [box, path] : filled)
                if (path)
                    box->SetText(prefix + Expand(path, number, resolution));
            break;
        }
        // A value box means nothing for requests the camera does not have.
        auto missing = [](const TEdit* a, const TEdit* b) { return a->Text() == NoUrl || b->Text() == NoUrl; };
        // One missing request of a pair is enough to clear its tick. No row fills the zoom boxes,
        // so the zoom tick is cleared for each make.
        if (missing(zoomIn, zoomOut))
            f.IpCameraZoomValueCheckBox->SetChecked(false);
        if (missing(panLeft, panRight))
            f.IpCameraPanValueCheckBox->SetChecked(false);
        if (missing(tiltUp, tiltDown))
            f.IpCameraTiltValueCheckBox->SetChecked(false);
        made = true;
    });
    return made;
}
