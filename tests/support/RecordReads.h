#pragma once

#include "records/JsonTypeError.h"
#include "records/JsonValue.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <variant>

// What reading a record from JSON text gave: the record, or the key path named
// by the JsonTypeError it raised.
template <typename Record> using RecordRead = std::variant<Record, QString>;

// The error path of a read that failed; empty for one that read.
template <typename Record> QString failurePath(const RecordRead<Record> &read)
{
    const QString *path = std::get_if<QString>(&read);
    return path ? *path : QString();
}

// Reads the text through both trees a record is built from: the project's
// (Record::fromJson) and Qt's (Record::fromQt). Text Qt cannot parse reads as
// a failure at "(not JSON)".
template <typename Record> QList<RecordRead<Record>> readFromBothTrees(const QByteArray &json)
{
    const auto attempt = [](const auto &read) -> RecordRead<Record> {
        try {
            return read();
        } catch (const JsonTypeError &bad) {
            return bad.path();
        }
    };
    QJsonParseError error{};
    const QJsonObject qt = QJsonDocument::fromJson(json, &error).object();
    if (error.error != QJsonParseError::NoError)
        return {QStringLiteral("(not JSON)")};
    return {attempt([&] { return Record::fromJson(JsonValue::parse(json)); }),
            attempt([&] { return Record::fromQt(qt); })};
}
