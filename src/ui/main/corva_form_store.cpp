// The image store: the frames around a trigger and the dispatch of the actions that wait for them.
#include "ui/main/corva_form.h"
#include "video/video_pin.h"

void TCorvaForm::VLStoreImagesFilterProcessData(TObject*, const TVideoFrame&, TVideoFrame&, bool& SendOutputData)
{
    SendOutputData = false;
}
