#pragma once

#include "records/JsonValue.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>

#include <optional>

// One span of a message body: formatting, a link or a mention. Offsets and lengths
// count UTF-16 units of the body; spans may overlap and nest.
struct TextEntity {
    QString type;
    qint64 offset = 0;
    qint64 length = 0;
    std::optional<QString> url;
    std::optional<QString> userId;
    std::optional<QString> language;

    // An entity for an object with a text type and numeric offset and length,
    // else none; url, user_id and language must be texts when present (type error).
    static std::optional<TextEntity> tryParse(const JsonValue &json, const QString &path = {});
    // None unless a list; the elements that read as entities, in order.
    static std::optional<QList<TextEntity>> listFrom(const JsonValue &json, const QString &path = {});
    QJsonObject toJson() const;
    // The end of the span, saturated instead of overflowing on hostile numbers.
    qint64 end() const;
    QString toString() const;

    // The language label of a code block does not make two spans different.
    bool operator==(const TextEntity &other) const;
};

size_t qHash(const TextEntity &entity, size_t seed = 0);
