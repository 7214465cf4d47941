#pragma once

#include "records/PrivacyExceptions.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

struct User;

// One privacy setting as the privacy screens show it.
struct PrivacyKey {
    QString key;
    QString title;
    QString question;
    QString explanation;
    // About what others may do to the user ("Always allow") rather than
    // what the user shows ("Always share with").
    bool inbound = false;
    QStringList choices;

    // The twelve rows of the privacy section in order, then "phone_search".
    static const QList<PrivacyKey> &all();
    static const PrivacyKey &byKey(const QString &key);
    // "everybody" reads "Everybody", "contacts" "My contacts", "nobody"
    // "Nobody"; anything else as it stands.
    static QString labelOf(const QString &value);
};

// The value of a privacy setting in the record; std::invalid_argument names
// "key" for a setting outside the table.
QString privacyValueOf(const User &user, const QString &key);
// The row text: the value's label and the exception counts, as in
// "My contacts (-2, +1)".
QString privacyRowValue(const QString &value, const std::optional<PrivacyExceptions> &exceptions);
