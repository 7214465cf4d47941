/*
 * Reads the public page of a share from JSON, testing the type of a member before using the
 * reader's own calls on it. A wait, item or list of another type is passed over and leaves the
 * default. Inside an item object or a list entry the rules of PublicItem and PathCrumb apply
 * instead.
 */
#include "records/PublicShare.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

namespace {

// Only a JSON true counts; the number 1 or the text "true" gives false.
bool trueOnly(const JsonValue &value)
{
    return value.isBool() && value.toBool();
}

template <typename Build> auto listOf(const JsonReader &in, const QString &key, Build build)
{
    using Item = std::invoke_result_t<Build, const JsonValue &, const QString &>;
    // Anything but an array gives none here, before optList sees it.
    if (!in.value(key).isArray())
        return std::optional<QList<Item>>();
    return in.optList(key, build);
}

} // namespace

PublicShare PublicShare::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    PublicShare share;
    share.code = textIfString(in.value(u"code"_s)).value_or(QString());
    share.access = linkAccessFrom(in.value(u"access"_s));
    share.requiresPassword = trueOnly(in.value(u"requires_password"_s));
    share.requiresApproval = trueOnly(in.value(u"requires_approval"_s));
    share.accessStatus = accessStatusFrom(in.value(u"access_status"_s));
    share.owner = PublicOwner::fromJson(in.value(u"owner"_s));
    // Without a number the wait stays at its default of 0.
    if (in.value(u"wait_seconds"_s).isNumber())
        share.waitSeconds = in.number(u"wait_seconds"_s);
    share.ticket = textIfString(in.value(u"ticket"_s));
    if (in.value(u"item"_s).isObject())
        share.item = PublicItem::fromJson(in.value(u"item"_s), in.pathOf(u"item"_s));
    share.children = listOf(in, u"children"_s,
                            [](const JsonValue &v, const QString &p) { return PublicItem::fromJson(v, p); });
    share.nextCursor = textIfString(in.value(u"next_cursor"_s));
    share.path =
        listOf(in, u"path"_s, [](const JsonValue &v, const QString &p) { return PathCrumb::fromJson(v, p); });
    return share;
}
