/*
 * Reads rights from JSON as a map of booleans and lists which keys apply to a kind of chat.
 * allKeys() sets the order and keysFor() filters that list, so the two agree on keys and order.
 */
#include "records/AdminRights.h"

#include "records/JsonReader.h"

QHash<QString, bool> readBoolMap(const JsonValue &json, const QString &path)
{
    const JsonReader reader(json, path);
    QHash<QString, bool> values;
    const JsonValue::Object &members = json.toObject();
    for (auto it = members.begin(); it != members.end(); ++it) {
        // A null member is missing like anywhere else: it falls back to the key's default.
        if (const std::optional<bool> value = reader.optBool(it.key()))
            values.insert(it.key(), *value);
    }
    return values;
}

const QStringList &AdminRights::allKeys()
{
    static const QStringList keys{
        QStringLiteral("change_info"),  QStringLiteral("post_messages"), QStringLiteral("edit_messages"),
        QStringLiteral("delete_messages"), QStringLiteral("ban_users"),   QStringLiteral("invite_users"),
        QStringLiteral("pin_messages"), QStringLiteral("manage_topics"), QStringLiteral("manage_calls"),
        QStringLiteral("add_admins"),   QStringLiteral("remain_anonymous"),
    };
    return keys;
}

// A null gives none, while an empty object gives a record with an empty map, for which has()
// answers no to each key.
std::optional<AdminRights> AdminRights::maybeFromJson(const JsonValue &json, const QString &path)
{
    if (json.isNull())
        return std::nullopt;
    return AdminRights{readBoolMap(json, path)};
}

QStringList AdminRights::keysFor(const QString &chatKind)
{
    static const QStringList channelOnly{QStringLiteral("post_messages"), QStringLiteral("edit_messages")};
    static const QStringList groupOnly{QStringLiteral("manage_topics"), QStringLiteral("manage_calls"),
                                       QStringLiteral("remain_anonymous")};
    QStringList keys;
    // A key in neither short list passes both tests. Of the eleven, a channel loses the three
    // group keys and keeps 8, a group loses the two channel keys and keeps 9, and another kind
    // loses both sets and keeps 6.
    for (const QString &key : allKeys()) {
        if (channelOnly.contains(key) && chatKind != QLatin1String("channel"))
            continue;
        if (groupOnly.contains(key) && chatKind != QLatin1String("group"))
            continue;
        keys.append(key);
    }
    return keys;
}
