// The security log's floating preview: a window without frame or title that shows one image
// stretched to its size inside a black and a white 1-pixel frame. It never takes the focus, so
// hovering the log keeps typing in the main window. Its users show, place and size it.
#pragma once

#include "toolkit/form.h"

#include <QImage>

#include <cstdint>
#include <deque>
#include <string>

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

    // The picture of file for showing in this window: read once, scaled down as it is decoded to
    // the least size that covers the picture area, and kept for the next hovers of its row (the
    // last few files, each while its size and change time stay). Null when it does not read as a
    // picture.
    QImage PictureOf(const std::string& file);
    // Files decoded so far.
    int Decodes = 0;

    TPanel* OuterPanel = nullptr;
    TPanel* InnerPanel = nullptr;
    TImageControl* PreviewImage = nullptr;

private:
    struct TShownPicture
    {
        std::string File;
        std::int64_t Size = 0;
        std::int64_t Changed = 0;  // nanoseconds
        QImage Picture;
    };
    static constexpr std::size_t KeptPictures = 16;
    std::deque<TShownPicture> shown_;  // the newest first
};
