// The program's hint window: a pale yellow box with an orange band along its top, a small help
// icon at its left and the hint's text broken into lines at the two characters backslash and n.
// Every hint of every window shows in it; Qt's own tool tip never does (see InstallHintWindow).
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <string>
#include <vector>

class QPainter;

class TCustomHint : public QWidget
{
public:
    explicit TCustomHint(QWidget* parent = nullptr);

    // source with every occurrence of find replaced, scanning from the left and resuming after each
    // replacement (which is not searched again); not case sensitive compares upper-case forms.
    // source unchanged when find does not occur or is empty; an empty text on failure.
    static std::string StrReplace(const std::string& find, const std::string& replacement, const std::string& source,
                                  bool caseSensitive);
    // Splits text at separator into list, empty lines included; false with the list untouched for
    // an empty text or separator or no list. Not case sensitive, the separator matches in any case.
    static bool StrToStrings(const std::string& text, const std::string& separator, std::vector<std::string>* list,
                             bool caseSensitive);

    // The window's rectangle for the hint (0, 0, width, height); refills the lines. An empty hint
    // or a failure keeps the current size. Lines are never wrapped: maxWidth and data are unused.
    QRect CalcHintRect(int maxWidth, const std::string& hint, const void* data);
    // Paints the current lines as a paint does; nothing without lines.
    void PaintOn(QPainter& painter);

    // The icon: a 24-bit picture whose bottom-left pixel's colour is drawn transparent; a null
    // image removes it (the measures without the icon apply).
    void SetIcon(const QImage& picture);
    bool HasIcon() const { return !icon_.isNull(); }
    const std::vector<std::string>& Lines() const { return lines_; }

    // The measures the size and the painting share.
    int TextLeft() const { return HasIcon() ? icon_.width() + 8 : 4; }
    int IconBlockHeight() const { return HasIcon() ? icon_.height() + 8 : 8; }
    int LineHeight() const;
    int TextBlockHeight() const { return static_cast<int>(lines_.size()) * LineHeight() + 4; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::string> lines_;
    QImage icon_;  // with the transparent colour made transparent
};

// Installs one hint window for the whole application, driven by tool-tip events: the hint of the
// control under the mouse shows below the cursor, kept on the screen and within its available area,
// and hides after hidePauseMs, on leaving the control, on a press, a key or the wheel, and when the
// control goes. icon: the help icon (may be null). A second call changes the icon and the pause.
void InstallHintWindow(const QImage& icon, int hidePauseMs);
// The window the hints show in (null until the first hint shows), for tests.
TCustomHint* InstalledHintWindow();
