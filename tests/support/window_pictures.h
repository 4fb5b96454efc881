// What the picture programs share: letting the window settle, saving it as a PNG (its path printed),
// and writing the files a private data folder starts with.
#pragma once

#include "engine/corva.h"
#include "runtime/utility.h"
#include "platform/folders.h"
#include "toolkit/form.h"
#include "window_picture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace qvtest {

inline bool SavePicture(TForm& form, const QString& folder, const std::string& name)
{
    return SaveWindowPicture(form.Widget(), folder, name);
}

// Builds the window's engine on the hub for a picture run; false, saying why on stderr, when it
// could not be built.
inline bool BuildPictureEngine(TUtility& hub, TCorvaForm& form)
{
    form.Utility = &hub;
    hub.MainForm = &form;
    form.Corva = std::make_unique<TCorvaForm::TCorva>(&form);
    if (form.Corva->Failed()) {
        std::fprintf(stderr, "the engine could not be built: %s\n", hub.LastError.c_str());
        return false;
    }
    return true;
}

inline bool WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The engine's private data folder for a picture run: the database and placeholder image in
// place, and, until the keyboard plug-in is built, the tests' stand-in of it (pictures need no keys).
inline void PreparePictureRun(const QTemporaryDir& data)
{
    setenv("QUORVANE_DATA_DIR", data.path().toLocal8Bit().constData(), 1);
    WriteFileBytes(data.path() + "/Quorvane.dat", "picture run");
    WriteFileBytes(data.path() + "/WWW/images/noimage.jpg", "placeholder");
    const std::string plugIn = ProgramFolder() + "libRalvik.so";
    const std::string standIn = ProgramFolder() + "libqvtest_ralvik.so";
    if (!QFile::exists(QString::fromStdString(plugIn)) && QFile::exists(QString::fromStdString(standIn)))
        TCorvaForm::TCorva::SetHookLibraryFileForTesting(standIn);
}

// A picture program's start: the folder of its first argument (made when missing) and a private
// data folder prepared for the engine. Ok() is false, said on stderr, when either is missing.
class TPictureRun
{
public:
    TPictureRun(int argc, char** argv)
    {
        if (argc < 2) {
            std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
            return;
        }
        Folder = QString::fromLocal8Bit(argv[1]);
        QDir().mkpath(Folder);
        if (!Data.isValid()) {
            std::fprintf(stderr, "no private data folder could be made\n");
            return;
        }
        PreparePictureRun(Data);
        ok_ = true;
    }
    bool Ok() const { return ok_; }

    QString Folder;
    QTemporaryDir Data;

private:
    bool ok_ = false;
};

} // namespace qvtest
