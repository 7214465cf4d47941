/*
 * Turns message spans from JSON into entities and back, and gives them an end, an equality and a
 * hash. An object without a usable type, offset and length yields no entity, and listFrom leaves
 * such elements out instead of failing the whole list. Equality and hash go by the same five
 * fields, so a change to one needs the same change in the other.
 */
#include "records/TextEntity.h"

#include "records/JsonReader.h"

#include <QtCore/QHashFunctions>

#include <limits>

using namespace Qt::StringLiterals;

std::optional<TextEntity> TextEntity::tryParse(const JsonValue &json, const QString &path)
{
    if (!json.isObject() || !json["type"].isString() || !json["offset"].isNumber() || !json["length"].isNumber())
        return std::nullopt;
    const JsonReader in(json, path);
    TextEntity entity;
    entity.type = in.string(u"type"_s);
    try {
        entity.offset = in.number(u"offset"_s);
        entity.length = in.number(u"length"_s);
    } catch (const JsonTypeError &) {
        return std::nullopt; // a number beyond 64 bits marks no span
    }
    // Read outside the try: a wrong type in these three reaches the caller as an error instead of
    // turning the entity into none.
    entity.url = in.optString(u"url"_s);
    entity.userId = in.optString(u"user_id"_s);
    entity.language = in.optString(u"language"_s);
    return entity;
}

std::optional<QList<TextEntity>> TextEntity::listFrom(const JsonValue &json, const QString &path)
{
    if (!json.isArray())
        return std::nullopt;
    QList<TextEntity> entities;
    const JsonValue::Array &items = json.toArray();
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The index is the element's place in the source list, so the third one is named [2] even
        // when earlier ones were skipped.
        if (std::optional<TextEntity> entity = tryParse(items[i], path + u'[' + QString::number(i) + u']'))
            entities.append(std::move(*entity));
    }
    return entities;
}

QJsonObject TextEntity::toJson() const
{
    QJsonObject object{{u"type"_s, type}, {u"offset"_s, offset}, {u"length"_s, length}};
    if (url)
        object.insert(u"url"_s, *url);
    if (userId)
        object.insert(u"user_id"_s, *userId);
    if (language)
        object.insert(u"language"_s, *language);
    return object;
}

qint64 TextEntity::end() const
{
    qint64 result = 0;
    // A sum overflows only when both numbers have the same sign, so the sign of length tells the
    // direction: the largest offset plus 1 stays at the largest value.
    if (__builtin_add_overflow(offset, length, &result))
        return length > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return result;
}

QString TextEntity::toString() const
{
    return u"TextEntity(%1, %2, %3)"_s.arg(type).arg(offset).arg(length);
}

bool TextEntity::operator==(const TextEntity &other) const
{
    return type == other.type && offset == other.offset && length == other.length && url == other.url
        && userId == other.userId;
}

size_t qHash(const TextEntity &entity, size_t seed)
{
    // The has_value flags keep a missing url apart from an empty one, as equality does.
    return qHashMulti(seed, entity.type, entity.offset, entity.length, entity.url.value_or(QString()),
                      entity.url.has_value(), entity.userId.value_or(QString()), entity.userId.has_value());
}
