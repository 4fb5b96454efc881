// Pictures of a window for the helper programs that show what the user sees.
#pragma once

#include <QApplication>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <string>

namespace qvtest {

// Lets pending layout and paint events run, as a user's display would before a look.
inline void SettleWindow()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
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

} // namespace qvtest
