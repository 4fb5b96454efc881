#include "toolkit/qt_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStringList>
#include <QUrl>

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
    return QMessageBox::NoIcon;
}

struct TButtonResult
{
    QMessageBox::StandardButton Button;
    int Result;
};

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

bool CanShow()
{
    return IsGuiThread() && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

QString FileFilterToQt(const std::string& filter)
{
    const QStringList parts = Q(filter).split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        const QString bracketed = QStringLiteral("(") + patterns + QStringLiteral(")");
        out << (description.endsWith(bracketed) ? description : description + QLatin1Char(' ') + bracketed);
    }
    return out.join(QStringLiteral(";;"));
}

int TQtDialogs::MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                           TMsgButtons buttons, bool onTop)
{
    if (!CanShow())
        return idCancel;
    QMessageBox box(ToQtIcon(icon), Q(caption), Q(text));
    const std::vector<TButtonResult> map = ButtonsOf(buttons);
    QMessageBox::StandardButtons set;
    for (const TButtonResult& b : map)
        set |= b.Button;
    box.setStandardButtons(set);
    if (onTop)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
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
    const QString answer = QInputDialog::getText(QApplication::activeWindow(), Q(caption), Q(prompt), echo, Q(value), &ok);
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
    QFileDialog dialog(QApplication::activeWindow(), Q(request.Title), Q(request.InitialDir));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save || !request.FileMustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save && !request.OverwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!request.DefaultExt.empty())
        dialog.setDefaultSuffix(Q(request.DefaultExt));
    const QString filters = FileFilterToQt(request.Filter);
    if (!filters.isEmpty()) {
        const QStringList list = filters.split(QStringLiteral(";;"));
        dialog.setNameFilters(list);
        const int index = request.FilterIndex - 1;
        if (index >= 0 && index < list.size())
            dialog.selectNameFilter(list[index]);
    }
    if (!request.FileName.empty())
        dialog.selectFile(Q(request.FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    request.FileName = dialog.selectedFiles().first().toStdString();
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
    const QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), Q(caption), Q(folder));
    if (chosen.isEmpty())
        return false;
    folder = chosen.toStdString();
    if (folder.back() != '/')
        folder += '/';
    return true;
}

bool TQtDialogs::OpenUrl(const std::string& urlOrFile)
{
    if (!CanShow() || urlOrFile.empty())
        return false;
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
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(Q(title));
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(Q(title));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    paint(printer);
    return true;
}
