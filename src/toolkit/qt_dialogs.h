// The dialog service shown with Qt widgets.
#pragma once

#include "toolkit/dialog_service.h"

#include <QString>

class TQtDialogs : public TDialogService
{
public:
    int MessageBox(const std::string& text, const std::string& caption, TMsgIcon icon,
                   TMsgButtons buttons, bool onTop = false) override;
    bool InputBox(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool InputBoxMasked(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool OpenFile(TFileDialogRequest& request) override;
    bool SaveFile(TFileDialogRequest& request) override;
    bool ChooseFolder(const std::string& caption, std::string& folder) override;
    bool OpenUrl(const std::string& urlOrFile) override;
    void SetCursor(TCursor cursor) override;
    void RestoreCursor() override;
    bool Print(const std::string& title, const std::function<void(QPagedPaintDevice&)>& paint) override;

private:
    bool RunFileDialog(TFileDialogRequest& request, bool save);
};

// "Text files|*.txt;*.log|All files|*.*" -> "Text files (*.txt *.log);;All files (*.*)".
// A description that already ends with its patterns in brackets is kept as it stands.
QString FileFilterToQt(const std::string& filter);
