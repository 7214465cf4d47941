/*
 * Reads one item shared with the account, delegating the item and its owner to their own readers.
 */
#include "records/SharedWithMe.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

SharedWithMe SharedWithMe::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    SharedWithMe entry;
    // An entry without a link is accepted and leaves the code and the address empty.
    if (const std::optional<JsonReader> link = in.optObject(u"link"_s)) {
        entry.linkCode = link->stringOr(u"code"_s, QString());
        entry.linkUrl = link->stringOr(u"url"_s, QString());
    }
    const JsonReader item = in.object(u"item"_s);
    entry.item = PublicItem::fromJson(item.json(), item.path());
    entry.owner = PublicOwner::fromJson(in.value(u"owner"_s));
    return entry;
}
