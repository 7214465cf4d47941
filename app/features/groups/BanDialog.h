#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <optional>

class QDialog;
class QWidget;

// What the ban dialog answers: whether all the person's messages go too, and
// the reason typed (trimmed, possibly empty).
struct BanChoice {
    bool deleteAll = false;
    QString reason;
};

// The dialog itself, not yet shown (tests and screenshots open it).
QDialog *banDialog(QWidget *context, const QString &name, bool offerDeleteAll);
// "Ban <name>?" with an optional reason and, when offered, "Delete all their
// messages"; none when cancelled or dismissed.
QCoro::Task<std::optional<BanChoice>> showBanDialog(QWidget *context, QString name, bool offerDeleteAll);
