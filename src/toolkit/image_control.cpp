/*
 * Holds one pixmap and paints it in one of three placements, where stretching wins over centring.
 * The setters replace the pixmap or a flag and ask for a repaint; an empty picture paints nothing.
 */
#include "toolkit/image_control.h"

#include "toolkit/image_list.h"

#include <QPainter>

#include <utility>

TImageControl::TImageControl(TParentWidget parent, const std::string& name)
    : QWidget(parent.Widget()), TControl(this, name, false)
{
    SetClickOnMouse(true);
}

bool TImageControl::LoadFromFile(const std::string& path)
{
    // Loaded into a local first, so a failed read leaves the shown picture in place.
    QPixmap picture;
    if (!picture.load(QString::fromStdString(path)))
        return false;
    picture_ = picture;
    update();
    return true;
}

void TImageControl::SetPicture(const QImage& picture)
{
    picture_ = QPixmap::fromImage(picture);
    update();
}

// The alert display sets the application's picture again with every detection: the same
// picture (the list's own copy) is not painted again.
void TImageControl::SetFromList(const TImageList& list, int index)
{
    QPixmap picture = list.Picture(index);
    // Copies of a pixmap share their cache key until one of them is changed. Null pixmaps share a
    // key too, so an index outside the list does nothing to an already empty control.
    if (picture.cacheKey() == picture_.cacheKey())
        return;
    picture_ = std::move(picture);
    update();
}

void TImageControl::Clear()
{
    if (picture_.isNull())
        return;
    picture_ = QPixmap();
    update();
}

void TImageControl::SetStretch(bool on)
{
    stretch_ = on;
    update();
}

void TImageControl::SetCenter(bool on)
{
    center_ = on;
    update();
}

void TImageControl::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter painter(this);
    if (stretch_) {
        painter.drawPixmap(rect(), picture_);
        return;
    }
    QPoint at(0, 0);
    // A picture larger than the control gets a negative offset: 100 pixels in 60 start at -20,
    // which cuts both sides alike.
    if (center_)
        at = QPoint((width() - picture_.width()) / 2, (height() - picture_.height()) / 2);
    painter.drawPixmap(at, picture_);
}
