#pragma once

#include "records/JsonValue.h"

#include <QtCore/QStringList>

// One chat folder of the account.
struct Folder {
    QString id;
    QString name;
    QStringList chatIds;

    static Folder fromJson(const JsonValue &json, const QString &path = {});
};
