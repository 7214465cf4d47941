/*
 * Shows a modal-style question for one date and hands the answer back through a coroutine. The
 * calendar is limited to the given bounds, and accepting the dialog copies its selection into a
 * local that the coroutine returns once the dialog has finished.
 */
#include "features/settings/BirthdayPicker.h"

#include "features/settings/SettingsPageKit.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace BirthdayPicker {

QCoro::Task<std::optional<QDate>> pick(QWidget *context, QString help, QDate initial, QDate first, QDate last)
{
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("birthday-picker"));
    dialog->setWindowTitle(help);
    auto *layout = new QVBoxLayout(dialog);
    auto *heading = new QLabel(help, dialog);
    heading->setFont(AppTheme::font(15, QFont::DemiBold));
    layout->addWidget(heading);
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("birthday-calendar"));
    calendar->setAccessibleName(help);
    calendar->setDateRange(first, last);
    // Set after the range, so an initial date outside the bounds lands on the nearest one.
    calendar->setSelectedDate(initial);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    layout->addWidget(calendar);
    SettingsPageKit::dialogButtons(dialog, layout, QStringLiteral("birthday"), QStringLiteral("OK"), false);
    // Double-clicking a day or pressing Enter on it accepts the dialog, just as OK does.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    QDate chosen;
    // The selection is copied at the moment of acceptance, so nothing has to read the calendar
    // after the dialog has run.
    QObject::connect(dialog, &QDialog::accepted, dialog,
                     [&chosen, calendar] { chosen = calendar->selectedDate(); });
    const int result = co_await SheetDialog::run(dialog);
    if (result != QDialog::Accepted || !chosen.isValid())
        co_return std::nullopt;
    co_return chosen;
}

} // namespace BirthdayPicker
