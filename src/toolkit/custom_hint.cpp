/*
 * Draws the program's tooltips in a window of its own in place of Qt's. An event filter on the
 * application catches each tooltip request, finds the widget's text, has the window split and
 * measure it, then places the window near the mouse and starts a timer that hides it. Measuring
 * also stores the lines that painting later draws, so it must come before the window is shown.
 * Leaving the widget, a click, a key, the wheel or the widget's destruction hides the hint early.
 */
#include "toolkit/custom_hint.h"

#include "toolkit/control.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cctype>

namespace {

// The number beside each colour packs it as red + green * 256 + blue * 65536: 255 + 255 * 256 +
// 225 * 65536 = 14811135.
const QColor HintColour(255, 255, 225);  // 14811135
const QColor BandColour(252, 120, 14);   // 948476
constexpr int BandHeight = 4;
// Lines longer than this are measured a piece at a time, and only until they are wider than any
// screen: a window title the user typed can be hundreds of thousands of characters.
constexpr int MeasurePiece = 1024;
constexpr int WiderThanAnyScreen = 1 << 16;
// Where the window shows: below the mouse's hot spot by the height of a pointer.
constexpr int CursorHeight = 20;

// Works byte by byte and keeps the length, so a position found in the result is valid in the
// original text too; StrReplace depends on that.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The cap keeps the sum far from int overflow. With characters 7 pixels wide a full piece adds
// 7168, so a line of 300000 characters stops after ten pieces (71680) and returns 65536.
int LineWidth(const QFontMetrics& metrics, const QString& line)
{
    if (line.size() <= MeasurePiece)
        return metrics.horizontalAdvance(line);
    int width = 0;
    for (qsizetype from = 0; from < line.size() && width < WiderThanAnyScreen; from += MeasurePiece)
        width += metrics.horizontalAdvance(line.mid(from, MeasurePiece));
    return std::min(width, WiderThanAnyScreen);
}

} // namespace

// The window can end up under the pointer. If it took the mouse, the widget below would get a
// Leave event and the controller would hide the hint at once, so it lets all input through and
// takes no focus.
TCustomHint::TCustomHint(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::WindowTransparentForInput)
{
    setObjectName(QStringLiteral("CustomHint"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

// Searches case-folded copies but copies from source, so the text between matches keeps its case.
// Inserted text is not searched again. An empty find returns source unchanged; an exception gives
// an empty string.
std::string TCustomHint::StrReplace(const std::string& find, const std::string& replacement, const std::string& source,
                                    bool caseSensitive)
{
    try {
        if (find.empty())
            return source;
        const std::string searched = caseSensitive ? source : Upper(source);
        const std::string sought = caseSensitive ? find : Upper(find);
        std::string result;
        std::size_t from = 0;
        for (std::size_t at = searched.find(sought); at != std::string::npos; at = searched.find(sought, from)) {
            result.append(source, from, at - from);
            result += replacement;
            from = at + find.size();
        }
        // A match moves from past a non-empty find, so 0 means nothing was found.
        if (from == 0)
            return source;
        result.append(source, from, std::string::npos);
        return result;
    } catch (...) {
        return {};
    }
}

// Without case sensitivity, every spelling of the separator is first rewritten in lower case, then
// the text is split at that one form. A separator at the end yields a last empty line. The list is
// swapped in only when the split is complete, so on false it keeps its old contents.
bool TCustomHint::StrToStrings(const std::string& text, const std::string& separator, std::vector<std::string>* list,
                               bool caseSensitive)
{
    if (text.empty() || separator.empty() || !list)
        return false;
    try {
        std::string rest = text;
        std::string sep = separator;
        if (!caseSensitive) {
            sep = Lower(separator);
            rest = StrReplace(separator, sep, text, false);
        }
        std::vector<std::string> lines;
        for (std::size_t at = rest.find(sep), from = 0;; at = rest.find(sep, from)) {
            if (at == std::string::npos) {
                lines.push_back(rest.substr(from));
                break;
            }
            lines.push_back(rest.substr(from, at - from));
            from = at + sep.size();
        }
        list->swap(lines);
        return true;
    } catch (...) {
        return false;
    }
}

int TCustomHint::LineHeight() const
{
    // The font's text height is the same for every text, an empty first line included.
    return QFontMetrics(font()).height();
}

// Lines are separated by the two characters backslash and n, in either case: "One\NTwo" gives two
// lines. An empty hint returns the present size and leaves the stored lines as they were.
QRect TCustomHint::CalcHintRect(int, const std::string& hint, const void*)
{
    const QRect current(0, 0, width(), height());
    if (hint.empty())
        return current;
    try {
        std::vector<std::string> lines;
        if (!StrToStrings(hint, "\\n", &lines, false))
            return current;
        lines_.swap(lines);
        const QFontMetrics metrics(font());
        int widest = 0;
        for (const std::string& line : lines_)
            widest = std::max(widest, LineWidth(metrics, QString::fromStdString(line)));
        return QRect(0, 0, TextLeft() + widest + 4, std::max(TextBlockHeight(), IconBlockHeight()));
    } catch (...) {
        return current;
    }
}

void TCustomHint::PaintOn(QPainter& painter)
{
    if (lines_.empty())
        return;
    try {
        painter.fillRect(rect(), HintColour);
        painter.fillRect(QRect(0, 0, width() - 1, BandHeight), BandColour);
        const int lineHeight = LineHeight();
        int textBlock = TextBlockHeight();
        int offset = 0;
        // Text shorter than the icon is centred against it: a text block of 24 beside an icon
        // block of 40 starts 8 pixels lower.
        if (textBlock < IconBlockHeight()) {
            offset = (IconBlockHeight() - textBlock) / 2;
            textBlock = IconBlockHeight();
        }
        if (HasIcon())
            painter.drawImage(QPoint(4, 8 - (height() - textBlock) / 2), icon_);
        painter.setFont(font());
        painter.setPen(Qt::black);
        const QFontMetrics metrics(font());
        const int left = TextLeft();
        // A character is at least a pixel wide: no more of a line than the window's width can show.
        const qsizetype shown = std::max(width() - left, 0) + 1;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const int top = static_cast<int>(i) * lineHeight + offset + 4;
            if (top >= height())
                break;
            const QString line = QString::fromStdString(lines_[i]).left(shown);
            // drawText takes the baseline, not the top, hence the ascent.
            painter.drawText(QPoint(left, top + metrics.ascent()), line);
        }
    } catch (...) {
        // A paint that fails leaves what it drew.
    }
}

void TCustomHint::SetIcon(const QImage& picture)
{
    if (picture.isNull()) {
        icon_ = QImage();
        return;
    }
    icon_ = picture.convertToFormat(QImage::Format_ARGB32);
    // The bottom left pixel names the transparent colour, and every pixel equal to it is cleared,
    // inside the picture too. It is copied first because the loop clears that pixel as well.
    const QRgb transparent = icon_.pixel(0, icon_.height() - 1);
    for (int y = 0; y < icon_.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(icon_.scanLine(y));
        for (int x = 0; x < icon_.width(); ++x)
            if (row[x] == transparent)
                row[x] = 0;
    }
}

void TCustomHint::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintOn(painter);
}

// ---- The application's hints -----------------------------------------------------------------

namespace {

class THintController : public QObject
{
public:
    explicit THintController(QObject* parent)
        : QObject(parent)
    {
        hideTimer_.setSingleShot(true);
        QObject::connect(&hideTimer_, &QTimer::timeout, this, [this] { Hide(); });
    }

    void Configure(const QImage& icon, int hidePauseMs)
    {
        icon_ = icon;
        if (window_)
            window_->SetIcon(icon);
        pause_ = hidePauseMs;
    }
    TCustomHint* Window() const { return window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ToolTip: {
            auto* widget = qobject_cast<QWidget*>(watched);
            const std::string text = widget ? HintOf(widget) : std::string();
            if (text.empty())
                return false;  // Qt hands the event on to the parent
            Show(widget, static_cast<QHelpEvent*>(event)->globalPos(), text);
            return true;
        }
        case QEvent::Leave:
            if (watched == shownFor_)
                Hide();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            if (window_ && window_->isVisible())
                Hide();
            break;
        default:
            break;
        }
        return false;
    }

private:
    static std::string HintOf(QWidget* widget)
    {
        if (const TControl* control = TControl::FromWidget(widget)) {
            // Taken from the control and not from its Qt tooltip, which SetHint may have wrapped
            // in markup that this window would draw literally. "Save|Writes the file" shows
            // "Save"; without a bar the whole hint shows.
            const std::string& hint = control->Hint();
            return hint.substr(0, hint.find('|'));
        }
        return widget->toolTip().toStdString();
    }

    void Show(QWidget* widget, const QPoint& at, const std::string& text)
    {
        // The window belongs to a window of the program, so that it goes with the windows (a
        // widget must not outlive the application); when that window closes, the next hint makes
        // a new one.
        if (!window_) {
            window_ = new TCustomHint(widget->window());
            window_->SetIcon(icon_);
        }
        QRect bounds = window_->CalcHintRect(0, text, nullptr);
        const QScreen* screen = QGuiApplication::screenAt(at);
        if (!screen)
            screen = widget->screen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            // Must come before the clamps below: a window larger than the screen would give
            // std::clamp an upper bound under its lower one, which is undefined.
            bounds.setSize(bounds.size().boundedTo(area.size()));
            QPoint place = at + QPoint(0, CursorHeight);
            // Qt's bottom() is the last row inside, hence the + 1. On a screen of 1080 rows with
            // the mouse at 1050, a hint 40 high would end at 1110, so it goes above the mouse, at
            // 1006.
            if (place.y() + bounds.height() > area.bottom() + 1)
                place.setY(at.y() - bounds.height() - 4);
            place.setX(std::clamp(place.x(), area.left(), area.right() + 1 - bounds.width()));
            place.setY(std::clamp(place.y(), area.top(), area.bottom() + 1 - bounds.height()));
            bounds.moveTopLeft(place);
        }
        // The old connection is dropped first, or the earlier widget's destruction would hide the
        // new widget's hint. For the same widget the connection stays, so it is never doubled.
        if (shownFor_ != widget) {
            QObject::disconnect(controlGone_);
            shownFor_ = widget;
            controlGone_ = QObject::connect(widget, &QObject::destroyed, this, [this] { Hide(); });
        }
        window_->setGeometry(bounds);
        window_->show();
        // The text may have changed while the geometry did not, so a repaint is asked for
        // explicitly.
        window_->update();
        hideTimer_.start(pause_);
    }

    void Hide()
    {
        hideTimer_.stop();
        if (window_)
            window_->hide();
        QObject::disconnect(controlGone_);
        shownFor_ = nullptr;
    }

    QPointer<TCustomHint> window_;
    QImage icon_;
    QPointer<QWidget> shownFor_;
    QMetaObject::Connection controlGone_;
    QTimer hideTimer_;
    int pause_ = 3500;
};

QPointer<THintController>& Controller()
{
    // The application owns the controller, so this pointer turns null when the application goes,
    // and a later install makes a new one.
    static QPointer<THintController> controller;
    return controller;
}

} // namespace

// May be called again: the filter is installed once, and later calls change only the icon and the
// pause. Does nothing before the application object exists.
void InstallHintWindow(const QImage& icon, int hidePauseMs)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QPointer<THintController>& controller = Controller();
    if (!controller) {
        controller = new THintController(app);
        app->installEventFilter(controller);
    }
    controller->Configure(icon, hidePauseMs);
}

// Null until the first hint has been shown, and again after the window that owned the hint window
// is destroyed.
TCustomHint* InstalledHintWindow()
{
    return Controller() ? Controller()->Window() : nullptr;
}
