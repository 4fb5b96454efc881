// A list of pictures of one size (button glyphs, check-box pictures of the grids, tray and menu
// images). Pictures of another size are scaled to the list's.
#pragma once

#include "toolkit/canvas.h"
#include "toolkit/control.h"

#include <QPixmap>

#include <string>
#include <vector>

class TImageList : public TObject
{
public:
    TImageList(int width = 16, int height = 16) : width_(width), height_(height) {}

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return static_cast<int>(images_.size()); }
    // Adds the picture of an image file (PNG, BMP, ...); its index, or -1 when it cannot be read.
    int AddFromFile(const std::string& path);
    int Add(const QPixmap& picture);
    void Clear() { images_.clear(); }
    // Draws picture index with its top-left corner at (x, y); nothing for an index outside.
    void Draw(TCanvas& canvas, int x, int y, int index) const;
    // The picture for showing it in a Qt part (menus, the tray); null outside.
    QPixmap Picture(int index) const;

private:
    int width_;
    int height_;
    std::vector<QPixmap> images_;
};
