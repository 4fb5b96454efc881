/*
 * Puts files at a target path by preparing them under a temporary name and renaming them, so a
 * reader of the target meets the old file or the new one, not a half-written one. The functions
 * differ in where the content comes from: a file copied if it changed, a file copied regardless, a
 * file already written, or an image encoded here. Failures come back as false with the temporary
 * file removed. MarkCameraStopped stands apart and only draws a caption on a copy of an image.
 */
#include "remote/status_files.h"

#include "video/image_files.h"
#include "video/image_qt.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace status_files {

namespace {

// A name of this process beside target, so two copies never write the same temporary file.
std::string TemporaryBeside(const std::string& target)
{
    // It lies in the target's own folder because a rename cannot cross file systems.
    return target + "." + std::to_string(getpid()) + ".tmp";
}

bool RenameOnto(const std::string& from, const std::string& target)
{
    std::error_code error;
    fs::rename(from, target, error);
    if (error) {
        fs::remove(from, error);
        return false;
    }
    return true;
}

} // namespace

bool MirrorFile(const std::string& source, const std::string& target)
{
    std::error_code error;
    if (!fs::is_regular_file(source, error))
        return false;
    const auto size = fs::file_size(source, error);
    if (error)
        return false;
    // Taken before the copy: if the source changes meanwhile, the target carries the older time
    // and the next call copies again.
    const auto changed = fs::last_write_time(source, error);
    if (error)
        return false;
    std::error_code targetError;
    // Equal size and time count as unchanged; contents are not compared. symlink_status does not
    // follow links, so a link at the target never counts as current and is replaced by a real
    // file.
    if (fs::is_regular_file(fs::symlink_status(target, targetError)) && fs::file_size(target, targetError) == size &&
        !targetError && fs::last_write_time(target, targetError) == changed && !targetError)
        return true;
    fs::create_directories(fs::path(target).parent_path(), error);
    const std::string temporary = TemporaryBeside(target);
    if (!fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error) || error) {
        fs::remove(temporary, error);
        return false;
    }
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, error);
    // The comparison above relies on this time; without it the next call would copy an unchanged
    // file again.
    fs::last_write_time(temporary, changed, error);
    return RenameOnto(temporary, target);
}

// Unlike MirrorFile, this creates no folders, so the target's folder must exist.
bool PlaceCopy(const std::string& source, const std::string& target)
{
    std::error_code error;
    const std::string temporary = TemporaryBeside(target);
    if (!fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error) || error) {
        fs::remove(temporary, error);
        return false;
    }
    return RenameOnto(temporary, target);
}

bool PlaceWritten(const std::string& written, const std::string& target)
{
    // A failed rename also deletes the caller's written file.
    return RenameOnto(written, target);
}

bool PlaceJpeg(const TImage& image, const std::string& target)
{
    const std::string temporary = TemporaryBeside(target);
    try {
        WriteJpegFile(temporary, image);
    } catch (...) {
        std::error_code error;
        fs::remove(temporary, error);
        return false;
    }
    return RenameOnto(temporary, target);
}

TImage MarkCameraStopped(const TImage& image)
{
    if (image.Empty())
        return image;
    QImage canvas = ToQImage(image).convertToFormat(QImage::Format_BGR888);
    // Gives the canvas its own pixels, so painting cannot reach the image passed in.
    canvas.detach();
    {
        // The inner scope ends the painter before the rows are read below.
        QPainter painter(&canvas);
        QFont font(QStringLiteral("Sans Serif"));
        font.setPixelSize(56);
        font.setBold(true);
        painter.setFont(font);
        const QString text = QStringLiteral("Camera Stopped");
        const QFontMetrics metrics(font);
        // Centred, halves truncated toward zero (a text wider than the image starts left of it).
        const int x = (canvas.width() - metrics.horizontalAdvance(text)) / 2;
        // drawText takes the baseline, hence the ascent: with a height of 480, a text height of 66
        // and an ascent of 52, y is 207 + 52 = 259.
        const int y = (canvas.height() - metrics.height()) / 2 + metrics.ascent();
        painter.setPen(QColor(0, 0, 0));
        // Drawn first, so the red text covers it and leaves a black shadow.
        painter.drawText(x + 2, y + 2, text);
        painter.setPen(QColor(223, 47, 47));
        painter.drawText(x, y, text);
    }
    TImage marked(canvas.width(), canvas.height(), TPixelFormat::Bgr24);
    // QImage pads its lines to four bytes (3 pixels take 9 bytes in a line of 12), so rows are
    // copied singly. The stride of marked must not exceed the canvas line.
    for (int y = 0; y < canvas.height(); ++y)
        std::memcpy(marked.MutableRow(y), canvas.constScanLine(y), marked.Stride());
    return marked;
}

} // namespace status_files
