// The engine's side of the worker threads' results: the player's image.
#include "engine/corva.h"

#include "toolkit/label.h"
#include "toolkit/message_pump.h"
#include "toolkit/timer.h"
#include "video/image_files.h"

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
