// A date or a time field with an optional tick box in front. Values are TDateTime numbers (days
// since 30 December 1899, the time of day as the fraction). OnChange fires for the user only:
// an edit of the value or a click of the tick box.
#pragma once

#include "toolkit/control.h"

#include <QWidget>

class QCheckBox;
class QDateTimeEdit;

enum class TDateTimeKind { dtkDate, dtkTime };

class TDateTimePicker : protected QWidget, public TControl
{
public:
    TDateTimePicker(TParentWidget parent, const std::string& name, TDateTimeKind kind = TDateTimeKind::dtkDate);

    TDateTimeKind Kind() const { return kind_; }
    void SetKind(TDateTimeKind kind);
    double DateTime() const;
    void SetDateTime(double value);
    // The whole days, and the fraction, of DateTime.
    double Date() const;
    double Time() const;
    // A picture of d, dd, M, MM, yy, yyyy, h, hh, H, HH, m, mm, s, ss, t, tt and quoted text;
    // empty for the desktop's short format.
    void SetFormat(const std::string& format);
    bool ShowCheckbox() const { return showCheckbox_; }
    void SetShowCheckbox(bool show);
    bool Checked() const;
    void SetChecked(bool checked);

    TNotifyEvent OnChange;

    // TDateTime numbers to and from Qt, at this boundary.
    static QDateTime ToQt(double value);
    static double FromQt(const QDateTime& value);

private:
    QCheckBox* check_;
    QDateTimeEdit* edit_;
    TDateTimeKind kind_ = TDateTimeKind::dtkDate;
    bool showCheckbox_ = false;
    bool quiet_ = false;
};
