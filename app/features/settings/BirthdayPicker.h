#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QDate>

#include <optional>

class QWidget;

// A calendar dialog that picks one date between two bounds; none when it is
// cancelled or dismissed.
namespace BirthdayPicker {

QCoro::Task<std::optional<QDate>> pick(QWidget *context, QString help, QDate initial, QDate first,
                                       QDate last);

} // namespace BirthdayPicker
