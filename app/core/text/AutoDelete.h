#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// One choice of the auto-delete period; none means off.
struct AutoDeleteOption {
    QString label;
    std::optional<qint64> seconds;
};

// The periods every auto-delete chooser offers, in this order.
const QList<AutoDeleteOption> &kAutoDeleteOptions();
// Seconds to label, without "Off".
const QHash<qint64, QString> &kAutoDeleteLabels();
// The label of a period; "Off" for none and for any period not offered.
QString autoDeleteLabel(std::optional<qint64> seconds);
