// A picture on a form (a graphic control; TImage is the pixel type of video/image.h): from an image file or a picture of an image list,
// drawn at its natural size at the top left, centred, or stretched over the control.
// OnClick is a mouse click on it.
#pragma once

#include "toolkit/control.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

class TImageList;

class TImageControl : protected QWidget, public TControl
{
public:
    TImageControl(TParentWidget parent, const std::string& name);

    // False (and the picture unchanged) when the file cannot be read.
    bool LoadFromFile(const std::string& path);
    void SetPicture(const QImage& picture);
    void SetFromList(const TImageList& list, int index);
    void Clear();
    bool Empty() const { return picture_.isNull(); }
    QSize PictureSize() const { return picture_.size(); }
    bool Stretch() const { return stretch_; }
    void SetStretch(bool on);
    bool Center() const { return center_; }
    void SetCenter(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
    bool stretch_ = false;
    bool center_ = false;
};
