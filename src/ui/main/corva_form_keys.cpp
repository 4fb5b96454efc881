// The player's keys, taken before any control of the program's windows sees them, and the form's
// typed characters.
#include "ui/main/corva_form.h"

#include "engine/corva.h"
#include "toolkit/glyph_button.h"
#include "toolkit/up_down.h"
#include "toolkit/virtual_keys.h"
#include "ui/controls/corva_string_grid.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

// Installed on the application after the forms' key preview, so Qt runs it before the preview.
class TAppMessageFilter : public QObject
{
public:
    explicit TAppMessageFilter(TCorvaForm& form) : form_(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto* press = static_cast<QKeyEvent*>(event);
        const int key = GenericVirtualKey(VirtualKeyFromQt(press->key(), press->modifiers(), press->nativeScanCode()));
        if (key <= 0 || key > 0xFFFF)
            return false;
        bool handled = false;
        form_.AppMessage(static_cast<unsigned short>(key), handled);
        return handled;
    }

private:
    TCorvaForm& form_;
};

// The button's own event, whatever handler the player gives it.
void Press(TGlyphButton* button)
{
    if (button->OnClick)
        button->OnClick(button);
}

void Press(TUpDown* upDown, TUDBtnType which)
{
    if (upDown->OnClick)
        upDown->OnClick(upDown, which);
}

} // namespace

void TCorvaForm::InstallAppMessage()
{
    if (appMessages_ || !QCoreApplication::instance())
        return;
    appMessages_ = std::make_unique<TAppMessageFilter>(*this);
    QCoreApplication::instance()->installEventFilter(appMessages_.get());
}

void TCorvaForm::FormKeyPress(TObject*, char&) {}

void TCorvaForm::AppMessage(unsigned short Key, bool& Handled)
{
    Handler("TCorvaForm::AppMessage", [&] {
        const TCorva& e = *Corva;
        if (e.ContextHelp || e.SecurityLogMode || !e.PlayerMode || !PlayerImageGrid->Visible())
            return;
        switch (Key) {
        case vk::Space:
            Handled = true;
            // The visible one of the pair says whether it plays.
            if (PlayerPlayButton->Visible())
                Press(PlayerPlayButton);
            else if (PlayerStopButton->Visible())
                Press(PlayerStopButton);
            break;
        case vk::End: Handled = true; Press(PlayerEndButton); break;
        case vk::Home: Handled = true; Press(PlayerStartButton); break;
        case vk::Left: Handled = true; Press(PlayerBackButton); break;
        case vk::Right: Handled = true; Press(PlayerForwardButton); break;
        case vk::Up: Handled = true; Press(PlayerUpDown, TUDBtnType::btNext); break;
        case vk::Down: Handled = true; Press(PlayerUpDown, TUDBtnType::btPrev); break;
        default: break;
        }
    });
}
