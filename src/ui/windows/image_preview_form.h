// The security log's floating preview: a window without frame or title that shows one image
// stretched to its size inside a black and a white 1-pixel frame. It never takes the focus, so
// hovering the log keeps typing in the main window. Its users show, place and size it.
#pragma once

#include "toolkit/form.h"

class TImageControl;
class TPanel;

// The preview's size for frames of width x height (after rotation): the longer side 320 pixels,
// the other in the frames' proportion (whole pixels, rounded down).
void PreviewSizeFor(int width, int height, int& previewWidth, int& previewHeight);

class TImagePreviewForm : public TForm
{
public:
    explicit TImagePreviewForm(TParentWidget parent = {});

    static constexpr int DesignWidth = 324;
    static constexpr int DesignHeight = 244;

    // Takes the size for frames of width x height.
    void FitFrames(int width, int height);

    TPanel* OuterPanel = nullptr;
    TPanel* InnerPanel = nullptr;
    TImageControl* PreviewImage = nullptr;
};
