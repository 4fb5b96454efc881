/*
 * Shows the program's dialogs with Qt's own and translates between the framework's values and
 * Qt's: icons, buttons, filters and results. Each entry point first asks CanShow, and without a
 * GUI thread and a widget application it answers as if the user had cancelled, or does nothing.
 * Dialogs are given the window DialogOwner finds, run modally, and write their answer into the
 * caller's variables only when accepted. The open and save dialogs share RunFileDialog, which also
 * has ShowDetailsWhole adjust the dialog's size and place.
 */
#include "toolkit/qt_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

QMessageBox::Icon ToQtIcon(TMsgIcon icon)
{
    switch (icon) {
    case TMsgIcon::Information: return QMessageBox::Information;
    case TMsgIcon::Warning: return QMessageBox::Warning;
    case TMsgIcon::Error: return QMessageBox::Critical;
    case TMsgIcon::Question: return QMessageBox::Question;
    case TMsgIcon::None: break;
    }
    // Reached for None and for a value outside the enumeration.
    return QMessageBox::NoIcon;
}

struct TButtonResult
{
    QMessageBox::StandardButton Button;
    int Result;
};

// Pairs each button with the result the caller gets for it, so MessageBox builds the box and
// translates the click from the same table.
std::vector<TButtonResult> ButtonsOf(TMsgButtons buttons)
{
    switch (buttons) {
    case TMsgButtons::Ok: return {{QMessageBox::Ok, idOk}};
    case TMsgButtons::OkCancel: return {{QMessageBox::Ok, idOk}, {QMessageBox::Cancel, idCancel}};
    case TMsgButtons::YesNo: return {{QMessageBox::Yes, idYes}, {QMessageBox::No, idNo}};
    case TMsgButtons::YesNoCancel:
        return {{QMessageBox::Yes, idYes}, {QMessageBox::No, idNo}, {QMessageBox::Cancel, idCancel}};
    case TMsgButtons::RetryCancel: return {{QMessageBox::Retry, idRetry}, {QMessageBox::Cancel, idCancel}};
    case TMsgButtons::AbortRetryIgnore:
        return {{QMessageBox::Abort, idAbort}, {QMessageBox::Retry, idRetry}, {QMessageBox::Ignore, idIgnore}};
    }
    return {{QMessageBox::Ok, idOk}};
}

// Widgets may be used only on the GUI thread and need a QApplication; the cast gives null for a
// plain QCoreApplication and when there is no application at all.
bool CanShow()
{
    return IsGuiThread() && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Qt gives the detail columns fixed widths: the sizes, types and dates the locale writes ("4,920
// bytes", "plain text document", "18 Dec 2026 08:15:13") showed cut at any scale. Those columns
// follow their entries as the folder loads, and the shown dialog widens until they fit beside the
// names, as far as the work area allows; it stays wholly on the work area (Qt's placement beside
// a window at the screen's edge left it a pixel over at 200 %, and widening moves its right edge).
void ShowDetailsWhole(QFileDialog& dialog)
{
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    // A dialog without this tree view keeps its size and place as Qt sets them.
    if (!list)
        return;
    QHeaderView* header = list->header();
    // Starts at 1: column 0 holds the names and keeps its own resize mode.
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    const auto fit = [&dialog, list, header] {
        const QScreen* screen = dialog.screen();
        if (!dialog.isVisible() || !screen)
            return;
        const QRect area = screen->availableGeometry();
        // The window's borders and title bar, which resize() does not count but which must fit on
        // the work area too.
        const QSize frame = dialog.frameGeometry().size() - dialog.size();
        // With columns 620 wide in a viewport of 500, 120 are missing and a dialog 700 wide grows
        // to 820, unless the work area is narrower. When the columns fit, this is 0 and the width
        // never shrinks for them.
        const int missing = std::max(0, header->length() - list->viewport()->width());
        const QSize size(std::min(dialog.width() + missing, area.width() - frame.width()),
                         std::min(dialog.height(), area.height() - frame.height()));
        if (size != dialog.size())
            dialog.resize(size);
        const QRect outer = dialog.frameGeometry();
        // QRect::right() is left + width - 1, hence the + 1: on an area from 0 to 1919 a window
        // 900 wide may start at 1020 at most. The outer max wins when the window is larger than
        // the area, which keeps its left and top edges on it.
        const QPoint at(std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width())),
                        std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height())));
        if (at != outer.topLeft())
            dialog.move(at);
    };
    // Queued: the header counts a section's new width only after it reports the change.
    QObject::connect(
        header, &QHeaderView::sectionResized, &dialog,
        [fit](int column, int, int) {
            // The names column is left out, so its own changes do not start another fit.
            if (column > 0)
                fit();
        },
        Qt::QueuedConnection);
    // Entries measured before the dialog showed, and its first place.
    QTimer::singleShot(0, &dialog, fit);
}

// Popups, tool tips and splash screens come and go by themselves, so a dialog must not hang on one
// of them.
bool IsOrdinaryWindow(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return window->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen;
}

// The window a box belongs to. The window manager keeps a box above its owner only: a box
// without one lies beneath a window pinned above the others, unseen, while it holds that window.
// The active window when there is one; else (the program in the tray's menu, another program
// active) a pinned window, then any shown window of ours.
QWidget* DialogOwner()
{
    // A modal widget blocks the other windows, so a box opened from it has to belong to it.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow(); active && IsOrdinaryWindow(active))
        return active;
    QWidget* shown = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isWindow() || !IsOrdinaryWindow(window))
            continue;
        // A pinned window ends the search at once; an unpinned one is only remembered, since a
        // pinned one may still follow.
        if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return window;
        if (!shown)
            shown = window;
    }
    // Null when no window of the program is shown; the dialog then has no owner.
    return shown;
}

} // namespace

QString FileFilterToQt(const std::string& filter)
{
    const QStringList parts = Q(filter).split(QLatin1Char('|'));
    QStringList out;
    // Takes the parts in pairs and drops a last part without a partner: "A|*.a|B" gives only "A
    // (*.a)". An empty filter splits into one part, so the result is empty and RunFileDialog sets
    // no filters.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        const QString bracketed = QStringLiteral("(") + patterns + QStringLiteral(")");
        // "Logs (*.log)|*.log" already ends with "(*.log)" and stays; "Logs|*.log" gets it
        // appended.
        out << (description.endsWith(bracketed) ? description : description + QLatin1Char(' ') + bracketed);
    }
    return out.join(QStringLiteral(";;"));
}

int TQtDialogs::MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                           TMsgButtons buttons, bool onTop)
{
    if (!CanShow())
        return idCancel;
    QMessageBox box(ToQtIcon(icon), Q(caption), Q(text), QMessageBox::NoButton, DialogOwner());
    const std::vector<TButtonResult> map = ButtonsOf(buttons);
    QMessageBox::StandardButtons set;
    for (const TButtonResult& b : map)
        set |= b.Button;
    box.setStandardButtons(set);
    // Set before the box is shown, because changing window flags hides a visible widget.
    if (onTop)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
    // Without a clicked button this is NoButton, which matches no entry of the table.
    const auto clicked = box.standardButton(box.clickedButton());
    for (const TButtonResult& b : map)
        if (b.Button == clicked)
            return b.Result;
    // Closed without a button: what Escape means for these buttons.
    return buttons == TMsgButtons::Ok ? idOk : idCancel;
}

namespace {

bool AskText(const std::string& caption, const std::string& prompt, std::string& value, QLineEdit::EchoMode echo)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(DialogOwner(), Q(caption), Q(prompt), echo, Q(value), &ok);
    // ok tells an accepted empty answer from a cancelled dialog; after a cancel the caller's value
    // stays as it was.
    if (ok)
        value = answer.toStdString();
    return ok;
}

} // namespace

bool TQtDialogs::InputBox(const std::string& caption, const std::string& prompt, std::string& value)
{
    return CanShow() && AskText(caption, prompt, value, QLineEdit::Normal);
}

bool TQtDialogs::InputBoxMasked(const std::string& caption, const std::string& prompt, std::string& value)
{
    return CanShow() && AskText(caption, prompt, value, QLineEdit::Password);
}

bool TQtDialogs::RunFileDialog(TFileDialogRequest& request, bool save)
{
    if (!CanShow())
        return false;
    QFileDialog dialog(DialogOwner(), Q(request.Title), Q(request.InitialDir));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // FileMustExist counts only for opening; a save may name a new file.
    dialog.setFileMode(save || !request.FileMustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save && !request.OverwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!request.DefaultExt.empty())
        dialog.setDefaultSuffix(Q(request.DefaultExt));
    const QString filters = FileFilterToQt(request.Filter);
    if (!filters.isEmpty()) {
        const QStringList list = filters.split(QStringLiteral(";;"));
        dialog.setNameFilters(list);
        // FilterIndex counts from 1: 2 selects list[1]. An index outside the list, 0 included,
        // leaves the dialog's own first choice.
        const int index = request.FilterIndex - 1;
        if (index >= 0 && index < list.size())
            dialog.selectNameFilter(list[index]);
    }
    if (!request.FileName.empty())
        dialog.selectFile(Q(request.FileName));
    ShowDetailsWhole(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    request.FileName = dialog.selectedFiles().first().toStdString();
    // nameFilters keeps the order of the request's pairs, so position + 1 is again the request's
    // index. Of two equal filters the first is reported.
    const qsizetype chosen = dialog.nameFilters().indexOf(dialog.selectedNameFilter());
    if (chosen >= 0)
        request.FilterIndex = static_cast<int>(chosen) + 1;
    return true;
}

bool TQtDialogs::OpenFile(TFileDialogRequest& request)
{
    return RunFileDialog(request, false);
}

bool TQtDialogs::SaveFile(TFileDialogRequest& request)
{
    return RunFileDialog(request, true);
}

bool TQtDialogs::ChooseFolder(const std::string& caption, std::string& folder)
{
    if (!CanShow())
        return false;
    const QString chosen = QFileDialog::getExistingDirectory(DialogOwner(), Q(caption), Q(folder));
    // Qt returns an empty string on cancel. This check also makes back() below valid.
    if (chosen.isEmpty())
        return false;
    folder = chosen.toStdString();
    // The result ends with a slash, so a file name can be appended directly: "/data/img" becomes
    // "/data/img/", while "/" stays.
    if (folder.back() != '/')
        folder += '/';
    return true;
}

bool TQtDialogs::OpenUrl(const std::string& urlOrFile)
{
    if (!CanShow() || urlOrFile.empty())
        return false;
    // Accepts a web address or an absolute path, which becomes a file URL. True means the desktop
    // took the request, not that something has opened.
    return QDesktopServices::openUrl(QUrl::fromUserInput(Q(urlOrFile), QString(), QUrl::AssumeLocalFile));
}

void TQtDialogs::SetCursor(TCursor cursor)
{
    if (!CanShow())
        return;
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (cursor == TCursor::HourGlass)
        shape = Qt::WaitCursor;
    else if (cursor == TCursor::AppStart)
        shape = Qt::BusyCursor;
    // Qt keeps override cursors on a stack, so each SetCursor needs its own RestoreCursor, also on
    // early returns and exceptions.
    QApplication::setOverrideCursor(QCursor(shape));
}

void TQtDialogs::RestoreCursor()
{
    if (CanShow())
        QApplication::restoreOverrideCursor();
}

bool TQtDialogs::Print(const std::string& title, const std::function<void(QPagedPaintDevice&)>& paint)
{
    if (!CanShow())
        return false;
    // HighResolution uses the printer's own resolution, so paint must scale by the device's
    // metrics and not by screen pixels.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(Q(title));
    QPrintDialog dialog(&printer, DialogOwner());
    dialog.setWindowTitle(Q(title));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The printer is a local variable: paint must finish with it before returning and not keep the
    // reference.
    paint(printer);
    return true;
}
