/*
 * Keeps pixmaps in one common size and gives them out by index, which is their order of adding. A
 * null picture is refused with -1, and reading outside the list yields nothing.
 */
#include "toolkit/image_list.h"

#include <QPainter>

int TImageList::AddFromFile(const std::string& path)
{
    QPixmap picture;
    if (!picture.load(QString::fromStdString(path)))
        return -1;
    return Add(picture);
}

int TImageList::Add(const QPixmap& picture)
{
    if (picture.isNull())
        return -1;
    // Proportions are not kept: a 32 x 16 picture in a 16 x 16 list is squeezed to half its width.
    images_.push_back(picture.size() == QSize(width_, height_)
                          ? picture
                          : picture.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return Count() - 1;
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index) const
{
    if (index < 0 || index >= Count())
        return;
    canvas.Painter().drawPixmap(x, y, images_[static_cast<size_t>(index)]);
}

QPixmap TImageList::Picture(int index) const
{
    return index >= 0 && index < Count() ? images_[static_cast<size_t>(index)] : QPixmap();
}
