/*
 * Holds member permissions as a sparse map in which a missing key means allowed. The key list
 * drives the allowed count and, through its first eight entries, the send keys. withValue()
 * changes a copy, so the record it is called on stays as it was.
 */
#include "records/GroupPermissions.h"

#include "records/AdminRights.h"

const QStringList &GroupPermissions::allKeys()
{
    // Order matters: sendKeys() cuts off the first eight, send_text to send_polls, so a new key
    // must not shift them.
    static const QStringList keys{
        QStringLiteral("send_text"),    QStringLiteral("send_photos"),   QStringLiteral("send_videos"),
        QStringLiteral("send_gifs"),    QStringLiteral("send_music"),    QStringLiteral("send_voice"),
        QStringLiteral("send_files"),   QStringLiteral("send_polls"),    QStringLiteral("react"),
        QStringLiteral("add_members"),  QStringLiteral("pin_messages"),  QStringLiteral("change_info"),
        QStringLiteral("create_topics"), QStringLiteral("edit_own_tags"),
    };
    return keys;
}

const QStringList &GroupPermissions::sendKeys()
{
    static const QStringList keys = allKeys().mid(0, 8);
    return keys;
}

std::optional<GroupPermissions> GroupPermissions::maybeFromJson(const JsonValue &json, const QString &path)
{
    // None means no permissions were given, unlike an empty map, which allows everything.
    if (json.isNull())
        return std::nullopt;
    return GroupPermissions{readBoolMap(json, path)};
}

int GroupPermissions::allowedCount() const
{
    int count = 0;
    // Counts the listed keys alone: an empty map gives 14, and one with just send_polls set to
    // false gives 13.
    for (const QString &key : allKeys())
        count += allows(key) ? 1 : 0;
    return count;
}

GroupPermissions GroupPermissions::withValue(const QString &key, bool value) const
{
    GroupPermissions copy = *this;
    // Replaces an existing entry; the key is not checked against allKeys().
    copy.values.insert(key, value);
    return copy;
}
