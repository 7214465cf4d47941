/*
 * Reads one page of shared items, each through SharedWithMe's reader, plus the optional cursor
 * that leads to the page after it.
 */
#include "records/SharedWithMePage.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

SharedWithMePage SharedWithMePage::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    SharedWithMePage page;
    page.items = in.listOr(u"items"_s,
                           [](const JsonValue &v, const QString &p) { return SharedWithMe::fromJson(v, p); });
    page.nextCursor = in.optString(u"next_cursor"_s);
    return page;
}
