/*
 * Joins a Qt date and time editor and an optional tick box into one control whose value is a day
 * number. ToQt and FromQt convert at the edge, so callers handle plain doubles. The quiet_ flag
 * tells code from user: the setters of the value and the tick raise it around their change, and
 * the signal handlers then skip OnChange.
 */
#include "toolkit/date_time_picker.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLocale>

#include <cmath>

namespace {

const QDate Epoch(1899, 12, 30);
constexpr double MsPerDay = 86400000.0;

} // namespace

// The sign belongs to the days alone and the fraction counts forward from midnight: -1.25 gives
// days -1 and fraction 0.25, so 29 December 1899, 06:00, which FromQt turns back into -1.25.
QDateTime TDateTimePicker::ToQt(double value)
{
    const double days = std::trunc(value);
    const auto ms = static_cast<qint64>(std::llround(std::fabs(value - days) * MsPerDay));
    return QDateTime(Epoch.addDays(static_cast<qint64>(days)), QTime(0, 0)).addMSecs(ms);
}

double TDateTimePicker::FromQt(const QDateTime& value)
{
    const double days = static_cast<double>(Epoch.daysTo(value.date()));
    const double fraction = value.time().msecsSinceStartOfDay() / MsPerDay;
    // Before the epoch the fraction still counts forward from midnight.
    return days < 0 ? days - fraction : days + fraction;
}

TDateTimePicker::TDateTimePicker(TParentWidget parent, const std::string& name, TDateTimeKind kind)
    : QWidget(parent.Widget()), TControl(this, name), check_(new QCheckBox(this)), edit_(new QDateTimeEdit(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(check_);
    layout->addWidget(edit_, 1);
    check_->setChecked(true);
    check_->hide();
    setFocusProxy(edit_);
    WatchChild(edit_);
    WatchChild(check_);
    SetKind(kind);
    // Set before the signals are connected, so construction fires no OnChange.
    edit_->setDateTime(QDateTime::currentDateTime());
    connect(edit_, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!quiet_)
            Fire("OnChange", OnChange);
    });
    connect(check_, &QCheckBox::toggled, this, [this](bool on) {
        edit_->setEnabled(on);
        if (!quiet_)
            Fire("OnChange", OnChange);
    });
}

// Puts the format back to the desktop's short one, so a custom picture has to be set after the
// kind.
void TDateTimePicker::SetKind(TDateTimeKind kind)
{
    kind_ = kind;
    edit_->setCalendarPopup(kind == TDateTimeKind::dtkDate);
    SetFormat("");
}

double TDateTimePicker::DateTime() const
{
    return FromQt(edit_->dateTime());
}

void TDateTimePicker::SetDateTime(double value)
{
    quiet_ = true;
    edit_->setDateTime(ToQt(value));
    quiet_ = false;
}

double TDateTimePicker::Date() const
{
    return std::trunc(DateTime());
}

double TDateTimePicker::Time() const
{
    return edit_->time().msecsSinceStartOfDay() / MsPerDay;
}

void TDateTimePicker::SetFormat(const std::string& format)
{
    QString picture = QString::fromStdString(format);
    if (picture.isEmpty()) {
        picture = kind_ == TDateTimeKind::dtkDate ? QLocale().dateFormat(QLocale::ShortFormat)
                                                  : QLocale().timeFormat(QLocale::ShortFormat);
    } else {
        // The picture's AM/PM letters are Qt's AP.
        picture.replace(QStringLiteral("tt"), QStringLiteral("AP"));
        // Runs after the double letter: taken first, it would turn tt into AA.
        picture.replace(QLatin1Char('t'), QLatin1Char('A'));
    }
    edit_->setDisplayFormat(picture);
}

void TDateTimePicker::SetShowCheckbox(bool show)
{
    showCheckbox_ = show;
    check_->setVisible(show);
    edit_->setEnabled(!show || check_->isChecked());
}

bool TDateTimePicker::Checked() const
{
    return !showCheckbox_ || check_->isChecked();
}

void TDateTimePicker::SetChecked(bool checked)
{
    quiet_ = true;
    check_->setChecked(checked);
    // toggled stays silent when the state is unchanged, and its handler ignores showCheckbox_;
    // this line keeps the editor enabled while the box is hidden.
    edit_->setEnabled(!showCheckbox_ || checked);
    quiet_ = false;
}
