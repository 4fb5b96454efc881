// The borderless splash and About window. At start-up it is the splash: shown before the main
// window with the start-up message in its status line; the main window's first tick hides it and
// shows the close button, and from then on it is the About box, shown modally.
#pragma once

#include "toolkit/color.h"
#include "ui/windows/borderless_form.h"

#include <functional>
#include <string>

class TCustomTitleBar;
class TLabel;
class TPanel;
class TUtility;

class TAboutForm : public TBorderlessForm
{
public:
    static constexpr TColor ActiveHandleColor = 0x0E78FC;
    static constexpr TColor ActiveFrameColor = 0x999999;
    static constexpr TColor InactiveHandleColor = 0xB2B2B2;
    static constexpr TColor InactiveFrameColor = 0xDDDDDD;

    TAboutForm(TUtility* hub, QWidget* parent = nullptr);
    ~TAboutForm() override;

    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender);

    // The start-up check that the program's display and video back end can run here: true, or false
    // with the reason. Tests replace it; an empty function restores the real check.
    using TPlatformCheck = std::function<bool(std::string& reason)>;
    static void SetPlatformCheckForTesting(TPlatformCheck check);

    TPanel* ContentPanel = nullptr;
    TLabel* ContentLabel = nullptr;
    // The status line: its caption centred in white with a shadow.
    TCustomTitleBar* StatusPanel = nullptr;

    TUtility* Utility = nullptr;  // the main thread's hub; not owned

protected:
    void Report(const std::string& where, const std::string& message) override;
    std::string ErrorLabel() const override { return "TAboutForm"; }
};
