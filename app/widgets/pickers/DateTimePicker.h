#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

class QWidget;

// A date and a time picked in two steps: a day on a calendar limited to a
// range, then a time of that day. A dismissed day step picks nothing; a
// dismissed time step takes the caller's fallback time, or picks nothing
// when the caller gives none.
namespace DateTimePicker {

struct Request {
    QDate first;
    QDate last;
    QDate initialDay;
    QTime initialTime;
    // What a dismissed time step means; none: nothing is picked.
    std::optional<QTime> dismissedTime;
    // The title of both steps; "Pick a day" and "Pick a time" when empty.
    QString title;
};

// The picked day at the picked time (local, seconds zero), none when the day
// step was dismissed. The dialogs are named "date-picker" and "time-picker".
QCoro::Task<std::optional<QDateTime>> pick(QWidget *context, Request request);

} // namespace DateTimePicker
