// Pictures of a window for the helper programs that show what the user sees.
#pragma once

#include "ui/main/corva_form.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <string>

namespace qvtest {

// The folder a picture program was given as its one argument, made when missing; empty, after
// printing the usage, when none was given.
inline QString PictureFolder(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return QString();
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    return folder;
}

// Lets pending layout and paint events run, as a user's display would before a look.
inline void SettleWindow()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Sizes the window as configuration mode has it: the 640 wide pages beside the page list (as wide
// as its longest entry), pageHeight tall above the action strip, with the frame and title.
inline void SizeForConfiguration(TCorvaForm& form, int pageHeight = 480)
{
    form.Widget()->resize(2 * 6 + 640 + form.ConfigButtonsPanel->Width() + 1, 2 * 6 + 30 + 1 + pageHeight + 36);
}

// Saves the settled window as <folder>/<name>.png and prints the path; false, saying why on
// stderr, when it cannot be written.
inline bool SaveWindowPicture(QWidget* window, const QString& folder, const std::string& name)
{
    SettleWindow();
    const QString path = folder + "/" + QString::fromStdString(name) + ".png";
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
        return false;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
    return true;
}

// The same for the whole screen, as <folder>/<name>.png: windows beside each other, a popup over one.
inline bool SaveScreenPicture(const QString& folder, const std::string& name)
{
    SettleWindow();
    const QString path = folder + "/" + QString::fromStdString(name) + ".png";
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
        return false;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
    return true;
}

} // namespace qvtest
