#include "video/ip_camera.h"

#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "ui/main/corva_form.h"

namespace {

const char* const TitlePlaceholder = "Camera Name...";
// What the URL builder writes where a make has no request of that kind.
const char* const NoUrl = "Auto URL Unavailable";

struct TUrlField
{
    std::string TIpCamera::*Url;
    TEdit* TCorvaForm::*Edit;
    const char* Placeholder;
};

const TUrlField UrlFields[] = {
    {&TIpCamera::BaseUrl, &TCorvaForm::IpCameraBaseUrlEdit, "Base URL..."},
    {&TIpCamera::ImageUrl, &TCorvaForm::IpCameraImageUrlEdit, "Image URL..."},
    {&TIpCamera::ZoomInUrl, &TCorvaForm::IpCameraZoomInUrlEdit, "Zoom In URL..."},
    {&TIpCamera::ZoomOutUrl, &TCorvaForm::IpCameraZoomOutUrlEdit, "Zoom Out URL..."},
    {&TIpCamera::PanLeftUrl, &TCorvaForm::IpCameraPanLeftUrlEdit, "Pan Left URL..."},
    {&TIpCamera::PanRightUrl, &TCorvaForm::IpCameraPanRightUrlEdit, "Pan Right URL..."},
    {&TIpCamera::TiltUpUrl, &TCorvaForm::IpCameraTiltUpUrlEdit, "Tilt Up URL..."},
    {&TIpCamera::TiltDownUrl, &TCorvaForm::IpCameraTiltDownUrlEdit, "Tilt Down URL..."},
};

std::string Value(const std::string& text, const char* placeholder)
{
    const std::string trimmed = TrimText(text);
    return trimmed == placeholder || trimmed == NoUrl ? std::string() : trimmed;
}

int NumberOr(const std::string& text, int fallback)
{
    const int n = StrToIntSafe(text);
    return n == 0 ? fallback : n;
}

}  // namespace

TIpCamera::TIpCamera(TUtility* utility, TCamera::TConfiguration* configuration, int index)
    : Utility(utility), Configuration(configuration), Index(index)
{
}

TIpCamera::TIpCamera(const TIpCamera& other) : Utility(other.Utility), Configuration(other.Configuration), Index(other.Index)
{
    *this = other;
}

TIpCamera& TIpCamera::operator=(const TIpCamera& other) = default;

TIpCamera::~TIpCamera() = default;

bool TIpCamera::Initialise() { return true; }
bool TIpCamera::CreateUrls() { return false; }
bool TIpCamera::ReadFromIniFile(IniFile*) { return false; }
bool TIpCamera::WriteToIniFile(IniFile*) { return false; }
std::vector<std::unique_ptr<TIpCamera>> TIpCamera::ReadListFromIniFile(TUtility*, TCamera::TConfiguration*, IniFile*) { return {}; }
bool TIpCamera::WriteListToIniFile(TUtility*, TCamera::TConfiguration*, const std::vector<std::unique_ptr<TIpCamera>>&, IniFile*) { return false; }
std::string TIpCamera::CleanUrl(const std::string& url) { return url; }
std::string TIpCamera::PollerUrl(const std::string& url, bool) { return url; }

bool TIpCamera::operator==(const TIpCamera& o) const
{
    return Index == o.Index && AutoUrl == o.AutoUrl && BasicAuthentication == o.BasicAuthentication &&
           UseSsl == o.UseSsl && EnablePanValue == o.EnablePanValue && EnableTiltValue == o.EnableTiltValue &&
           EnableZoomValue == o.EnableZoomValue && Title == o.Title && BaseUrl == o.BaseUrl && ImageUrl == o.ImageUrl &&
           ZoomInUrl == o.ZoomInUrl && ZoomOutUrl == o.ZoomOutUrl && PanLeftUrl == o.PanLeftUrl &&
           PanRightUrl == o.PanRightUrl && TiltUpUrl == o.TiltUpUrl && TiltDownUrl == o.TiltDownUrl &&
           Username == o.Username && Password == o.Password && Port == o.Port && Number == o.Number &&
           Make == o.Make && Model == o.Model && Timeout == o.Timeout && CommandTimeout == o.CommandTimeout;
}

bool TIpCamera::ReadConfigurationFromPanel()
{
    bool titled = false;
    GuardedBy(Utility, "TIpCamera::ReadConfigurationFromPanel", [&] {
        CheckMainForm(Configuration, Utility);
        TCorvaForm& f = *Utility->MainForm;
        AutoUrl = f.IpCameraAutoUrlCheckBox->Checked();
        BasicAuthentication = f.IpCameraBasicAuthCheckBox->Checked();
        UseSsl = f.IpCameraUseSslCheckBox->Checked();
        EnablePanValue = f.IpCameraPanValueCheckBox->Checked();
        EnableTiltValue = f.IpCameraTiltValueCheckBox->Checked();
        EnableZoomValue = f.IpCameraZoomValueCheckBox->Checked();
        Port = NumberOr(f.IpCameraPortEdit->Text(), 80);
        Number = StrToIntSafe(f.IpCameraNumberEdit->Text());
        Make = f.IpCameraMakeComboBox->ItemIndex();
        Model = f.IpCameraModelComboBox->ItemIndex();
        Timeout = NumberOr(f.IpCameraTimeoutEdit->Text(), 5000);
        CommandTimeout = NumberOr(f.IpCameraCmdTimeoutEdit->Text(), 1000);
        for (const TUrlField& u : UrlFields)
            this->*u.Url = Value((f.*u.Edit)->Text(), u.Placeholder);
        Username = Value(f.IpCameraUsernameEdit->Text(), "Username...");
        Password = Value(f.IpCameraPasswordEdit->Text(), "Password...");
        if (TListItem* item = f.IpCameraListView->Item(Index))
            Title = TrimText(item->Caption());
        else
            Title = TrimText(f.IpCameraNameEdit->Text());
        if (Title == TitlePlaceholder)
            Title.clear();
        titled = !Title.empty();
    });
    return titled;
}

bool TIpCamera::WriteConfigurationToPanel()
{
    return GuardedBy(Utility, "TIpCamera::WriteConfigurationToPanel", [&] {
        CheckMainForm(Configuration, Utility);
        TCorvaForm& f = *Utility->MainForm;
        TListItem* item = f.IpCameraListView->Item(Index);
        if (!item)
            item = f.IpCameraListView->Add("");
        item->SetCaption(Title.empty() ? TitlePlaceholder : Title);
        if (Index != Configuration->IpCameraIndex && !Configuration->IpCameras.empty())
            return;
        {
            TEventGuard<TNotifyEvent> quiet(f.IpCameraAutoUrlCheckBox->OnClick);
            f.IpCameraAutoUrlCheckBox->SetChecked(AutoUrl);
        }
        for (TControl* c : std::initializer_list<TControl*>{f.IpCameraAutoGenButton, f.IpCameraMakeComboBox,
                                                            f.IpCameraModelComboBox, f.IpCameraBaseUrlEdit,
                                                            f.IpCameraPortEdit, f.IpCameraNumberEdit})
            c->SetEnabled(AutoUrl);
        f.IpCameraBasicAuthCheckBox->SetChecked(BasicAuthentication);
        f.IpCameraUseSslCheckBox->SetChecked(UseSsl);
        f.IpCameraNameEdit->SetText(Title.empty() ? TitlePlaceholder : Title);
        f.IpCameraGroupBox->SetCaption(Title.empty() ? "Network Camera " : Title + " ");
        f.IpCameraNumberEdit->SetText(std::to_string(Number));
        f.IpCameraPortEdit->SetText(std::to_string(Port));
        f.IpCameraTimeoutEdit->SetText(std::to_string(Timeout == 0 ? 5000 : Timeout));
        f.IpCameraCmdTimeoutEdit->SetText(std::to_string(CommandTimeout == 0 ? 1000 : CommandTimeout));
        {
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
            std::string shown = u.Placeholder;
            if (!url.empty() && url != NoUrl)
                shown = url.find("http://") == std::string::npos && url.find("https://") == std::string::npos
                            ? "http://" + url
                            : url;
            (f.*u.Edit)->SetText(shown);
        }
        f.IpCameraUsernameEdit->SetText(Username.empty() ? "Username..." : Username);
        f.IpCameraPasswordEdit->SetPasswordChar(Password.empty() ? 0 : '*');
        f.IpCameraPasswordEdit->SetText(Password.empty() ? "Password..." : Password);
    });
}
