// The status bar's message area and the engine's side of the worker threads' results: the update
// check's comparison and the player's image.
#include "engine/corva.h"

#include "toolkit/label.h"
#include "toolkit/message_pump.h"
#include "toolkit/timer.h"
#include "video/image_files.h"

void TCorvaForm::TCorva::SetStatusMessage(bool show, const std::string& text, int seconds, bool append,
                                          bool updateNow, TColor colour)
{
    GuardedReport("TCorvaForm::TCorva::SetStatusMessage", [&] {
        if (!Form || !Form->StatusLabel)
            return;
        if (!StatusMessageTimer) {
            StatusMessageTimer = std::make_unique<TTimer>("StatusMessageTimer");
            StatusMessageTimer->OnTimer = [this](TObject*) {
                StatusMessageTimer->SetEnabled(false);
                SetStatusMessage(false, "", 0, false, false, clWhite);
            };
        }
        StatusMessageTimer->SetEnabled(false);
        if (!show) {
            Form->StatusLabel->SetCaption(DefaultStatusMessage);
            return;
        }
        Form->StatusLabel->SetCaption(append ? Form->StatusLabel->Caption() + text : text);
        Form->StatusLabel->SetFontColor(colour);
        if (seconds > 0) {
            StatusMessageTimer->SetInterval(seconds * 1000);
            StatusMessageTimer->SetEnabled(true);
        }
        if (updateNow)
            ProcessMessages();
    });
}

bool TCorvaForm::TCorva::CheckVersion(bool, bool)
{
    // The comparison and its dialogs come with the update check; until then a result changes
    // nothing on screen.
    return UpdateThread != nullptr;
}

bool TCorvaForm::TCorva::ShowPlayerImage(const std::string& fileName)
{
    // The player goes on with its next image whatever happens here, so a bad file is not reported.
    try {
        PlayerImage = ReadJpegFile(fileName);
    } catch (...) {
        return false;
    }
    if (Form && Form->PlayerImagePanel)
        Form->PlayerImagePanel->Widget()->update();
    return !PlayerImage.Empty();
}
