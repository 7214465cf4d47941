#pragma once

#include "records/AdminLogEntry.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// The sentences of a chat's recent-actions log, and the groups of event
// kinds its filter offers. Pure: no server, no state.
namespace AdminLogText {

struct Description {
    // The line under the headline; none, or empty, shows no line.
    std::optional<QString> detail;
    QString headline;

    bool operator==(const Description &) const = default;
};

// The headline and detail line of an entry. A kind this client does not know,
// or details whose values have an unexpected type, read as "… did something
// this version cannot show" without a detail.
Description describe(const AdminLogEntry &entry);

// "A photo", "A file", … for the "type" of a message event; none otherwise.
std::optional<QString> messageKindLabel(const QString &type);
// A slow-mode length: "30s", "5 min", "1 h".
QString slowModeGap(qint64 seconds);

struct FilterGroup {
    QString label;
    QStringList kinds;
};
// The five groups of the filter chips in their order, each with its kinds in
// the order they are asked for.
const QList<FilterGroup> &filterGroups();

} // namespace AdminLogText
