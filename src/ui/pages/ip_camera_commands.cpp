// The network-camera page's own buttons and the pan/tilt/zoom panel over the camera display
// (ui/main/pages/ipcamera.inc).
#include "ui/main/corva_form.h"

#include "engine/corva.h"
#include "runtime/text_helpers.h"
#include "video/camera.h"
#include "video/ip_camera.h"
#include "video/ip_camera_thread.h"

#include <QWidget>

#include <initializer_list>

namespace {

// One move button: the poller's request, the value edit of its axis and the axis's step.
struct TMove
{
    TGlyphButton* TCorvaForm::*Button;
    TCameraRequest Code;
    TEdit* TCorvaForm::*Value;
    std::string TIpCameraThread::*Step;
};

const TMove Moves[] = {
    {&TCorvaForm::CameraPanLeftButton, crPanLeft, &TCorvaForm::CameraPanValueEdit, &TIpCameraThread::PanStep},
    {&TCorvaForm::CameraPanRightButton, crPanRight, &TCorvaForm::CameraPanValueEdit, &TIpCameraThread::PanStep},
    {&TCorvaForm::CameraTiltUpButton, crTiltUp, &TCorvaForm::CameraTiltValueEdit, &TIpCameraThread::TiltStep},
    {&TCorvaForm::CameraTiltDownButton, crTiltDown, &TCorvaForm::CameraTiltValueEdit, &TIpCameraThread::TiltStep},
    {&TCorvaForm::CameraZoomInButton, crZoomIn, &TCorvaForm::CameraZoomValueEdit, &TIpCameraThread::ZoomStep},
    {&TCorvaForm::CameraZoomOutButton, crZoomOut, &TCorvaForm::CameraZoomValueEdit, &TIpCameraThread::ZoomStep},
};

// Holds the poller for a change of its queue or steps; resumed on every path.
class TPollerHeld
{
public:
    explicit TPollerHeld(TIpCameraThread& poller) : poller_(poller) { poller_.Suspend(); }
    ~TPollerHeld() { poller_.Resume(); }
    TPollerHeld(const TPollerHeld&) = delete;
    TPollerHeld& operator=(const TPollerHeld&) = delete;

private:
    TIpCameraThread& poller_;
};

// The current network camera; null when the index lies outside the list.
TIpCamera* CurrentCamera(const TCamera::TConfiguration& camera)
{
    const int index = camera.IpCameraIndex;
    return index >= 0 && index < static_cast<int>(camera.IpCameras.size()) ? camera.IpCameras[index].get() : nullptr;
}

} // namespace

void TCorvaForm::ConnectIpCameraPage()
{
    const auto click = [this](void (TCorvaForm::*handler)(TObject*)) {
        return [this, handler](TObject* sender) { (this->*handler)(sender); };
    };
    IpCameraAutoUrlCheckBox->OnClick = click(&TCorvaForm::IpCameraAutoUrlCheckBoxClick);
    IpCameraAutoGenButton->OnClick = click(&TCorvaForm::IpCameraAutoGenButtonClick);
    BackToCameraButton->OnClick = click(&TCorvaForm::BackToCameraButtonClick);
    IpCameraListView->OnResize = click(&TCorvaForm::IpCameraListViewResize);
    ShowPTZControlsButton->OnClick = click(&TCorvaForm::ShowPTZControlsButtonClick);
    ShowPTZControls1->OnClick = click(&TCorvaForm::ShowPTZControlsButtonClick);
    HidePTZControlsButton->OnClick = click(&TCorvaForm::HidePTZControlsButtonClick);
    for (const TMove& move : Moves)
        (this->*move.Button)->OnClick = click(&TCorvaForm::CameraPTZButtonClick);
    // Two or three text fields share each row of the group box: narrower than a field that has
    // a row to itself, so the page keeps the pane's width.
    for (TEdit* field : {IpCameraUsernameEdit, IpCameraPasswordEdit, IpCameraImageUrlEdit, IpCameraPanLeftUrlEdit,
                         IpCameraPanRightUrlEdit, IpCameraTiltUpUrlEdit, IpCameraTiltDownUrlEdit,
                         IpCameraZoomInUrlEdit, IpCameraZoomOutUrlEdit, IpCameraBaseUrlEdit})
        field->Widget()->setMinimumWidth(110);
}

void TCorvaForm::IpCameraListViewResize(TObject*)
{
    Handler("TCorvaForm::IpCameraListViewResize", [&] {
        if (!Corva || !ConfigIpCameraGroupBox->Visible())
            return;
        // The list's one caption column already spans its width less the scroll bar, with no
        // horizontal scroll bar: only a list that fits is listed again.
        TListView& list = *IpCameraListView;
        TCamera::TConfiguration& camera = *Corva->Camera->Configuration;
        if (list.TopItem() >= 0 && list.VisibleRowCount() <= list.Count())
            return;
        TListUpdate batch(list);
        // Listed again from the records, captions only: the fields keep what the user typed
        // into them, which a resize must not throw away.
        TEventGuard<TLVSelectItemEvent> quiet(list.OnSelectItem);
        list.Clear();
        for (const auto& record : camera.IpCameras)
            list.Add(record->Title.empty() ? TIpCamera::TitlePlaceholder : record->Title);
        // An empty list keeps its index of -1.
        if (list.Count() == 0)
            return;
        if (camera.IpCameraIndex < 0 || camera.IpCameraIndex >= list.Count())
            camera.IpCameraIndex = 0;
        list.SetItemIndex(camera.IpCameraIndex);
    });
}

void TCorvaForm::IpCameraAutoUrlCheckBoxClick(TObject*)
{
    Handler("TCorvaForm::IpCameraAutoUrlCheckBoxClick", [&] {
        const bool autoUrl = IpCameraAutoUrlCheckBox->Checked();
        for (TControl* c : std::initializer_list<TControl*>{IpCameraAutoGenButton, IpCameraMakeComboBox,
                                                             IpCameraModelComboBox, IpCameraBaseUrlEdit,
                                                             IpCameraPortEdit, IpCameraNumberEdit})
            c->SetEnabled(autoUrl);
    });
}

void TCorvaForm::IpCameraAutoGenButtonClick(TObject*)
{
    Handler("TCorvaForm::IpCameraAutoGenButtonClick", [&] {
        if (TIpCamera* camera = CurrentCamera(*Corva->Camera->Configuration))
            camera->CreateUrls();
    });
}

void TCorvaForm::BackToCameraButtonClick(TObject*)
{
    Handler("TCorvaForm::BackToCameraButtonClick", [&] { ShowHideConfigGroupBoxButtonClick(ConfigCameraButton); });
}

void TCorvaForm::ShowPTZControlsButtonClick(TObject*)
{
    Handler("TCorvaForm::ShowPTZControlsButtonClick", [&] {
        const TCamera::TConfiguration& camera = *Corva->Camera->Configuration;
        const TIpCamera* selected = CurrentCamera(camera);
        if (!camera.NetworkMode || !selected || !Corva->Running || selected->ImageUrl.empty())
            return;
        bool moves = false;
        for (const std::string* url : {&selected->PanLeftUrl, &selected->PanRightUrl, &selected->TiltUpUrl,
                                       &selected->TiltDownUrl, &selected->ZoomInUrl, &selected->ZoomOutUrl})
            moves = moves || !url->empty();
        if (!moves)
            return;
        PTZControlPanel->SetVisible(true);
        PTZControlPanel->Widget()->raise();
        PTZControlPanel->SetBounds(GridPanel->Width() - PTZControlPanel->Width(),
                                   GridPanel->Height() - PTZControlPanel->Height(), PTZControlPanel->Width(),
                                   PTZControlPanel->Height());
    });
}

void TCorvaForm::HidePTZControlsButtonClick(TObject*)
{
    Handler("TCorvaForm::HidePTZControlsButtonClick", [&] { PTZControlPanel->SetVisible(false); });
}

void TCorvaForm::CameraPTZButtonClick(TObject* Sender)
{
    Handler("TCorvaForm::CameraPTZButtonClick", [&] {
        auto* poller = dynamic_cast<TIpCameraThread*>(Corva->Camera->Configuration->IpCameraThread);
        if (!poller)
            return;
        for (const TMove& move : Moves) {
            if ((this->*move.Button) != Sender)
                continue;
            TPollerHeld held(*poller);
            if (!poller->QueueRequest(move.Code))
                return;
            const TEdit* value = this->*move.Value;
            const std::string text = TrimText(value->Text());
            poller->*move.Step = value->Enabled() && StrToIntSafe(text) != 0 ? text : std::string();
            return;
        }
    });
}
