/*
 * Asks for a day and then a time in two successive dialogs and returns them joined, as a coroutine
 * that suspends while each is open. Cancelling the day ends with no value; dismissing the time
 * falls back to the request's dismissedTime, or to no value if there is none. Each answer is
 * copied out by an accepted handler into shared storage that outlives its dialog.
 */
#include "widgets/pickers/DateTimePicker.h"

#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace DateTimeParts {

// A dialog around one input with "Cancel" and "OK".
QDialog *stepDialog(QWidget *context, const QString &name, const QString &title, QWidget *input)
{
    // Parented to the top-level window of the context, or to nothing when there is no context.
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    dialog->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(colors().background.name()));
    auto *layout = new QVBoxLayout(dialog);
    // The input arrives without a parent; from here the dialog owns it and deletes it along with
    // itself.
    input->setParent(dialog);
    layout->addWidget(input);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("picker-cancel"));
    cancel->setStyleSheet(DialogStyle::textButton());
    auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("picker-ok"));
    ok->setStyleSheet(DialogStyle::textButton());
    // Lets Return confirm the step.
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

} // namespace DateTimeParts

using namespace DateTimeParts;

// The request is taken by value, so the coroutine keeps its own copy across both suspensions.
QCoro::Task<std::optional<QDateTime>> DateTimePicker::pick(QWidget *context, Request request)
{
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("date-picker-calendar"));
    calendar->setAccessibleName(QStringLiteral("Day"));
    calendar->setDateRange(request.first, request.last);
    calendar->setSelectedDate(request.initialDay);
    QDialog *dayStep =
        stepDialog(context, QStringLiteral("date-picker"),
                   request.title.isEmpty() ? QStringLiteral("Pick a day") : request.title, calendar);
    // Double-clicking a day, or pressing Return on it, accepts the step without the OK button.
    QObject::connect(calendar, &QCalendarWidget::activated, dayStep, &QDialog::accept);
    // Read when accepted: the dialog may be gone by the time the answer is awaited.
    auto picked = std::make_shared<QDate>();
    // With the calendar as context object, the connection ends when it is destroyed, so the raw
    // pointer in the lambda is never used after that.
    QObject::connect(dayStep, &QDialog::accepted, calendar,
                     [calendar, picked] { *picked = calendar->selectedDate(); });
    if (co_await SheetDialog::run(dayStep) != QDialog::Accepted || !picked->isValid())
        co_return std::nullopt;

    auto *timeEdit = new QTimeEdit(request.initialTime);
    timeEdit->setObjectName(QStringLiteral("time-picker-time"));
    timeEdit->setAccessibleName(QStringLiteral("Time"));
    timeEdit->setDisplayFormat(QStringLiteral("HH:mm"));
    QDialog *timeStep =
        stepDialog(context, QStringLiteral("time-picker"),
                   request.title.isEmpty() ? QStringLiteral("Pick a time") : request.title, timeEdit);
    // Starts as the fallback and is overwritten only on accept, which is why the dialog's result
    // below can be ignored.
    auto chosen = std::make_shared<std::optional<QTime>>(request.dismissedTime);
    QObject::connect(timeStep, &QDialog::accepted, timeEdit,
                     [timeEdit, chosen] { *chosen = timeEdit->time(); });
    co_await SheetDialog::run(timeStep);
    if (!*chosen)
        co_return std::nullopt;
    // Rebuilt from hour and minute to drop seconds the HH:mm field doesn't show: 14:30:45 becomes
    // 14:30:00, in local time.
    co_return QDateTime(*picked, QTime((*chosen)->hour(), (*chosen)->minute()));
}
