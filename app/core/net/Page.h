#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <optional>

// One page of a list endpoint: the items in the server's order and the cursors
// towards the following page and the other end.
template <typename T>
struct Page {
    QList<T> data;
    std::optional<QString> nextCursor;
    std::optional<QString> prevCursor;
};

namespace PageDetail {
// A cursor member of "meta": text, or none for anything else.
inline std::optional<QString> cursor(const QJsonValue &meta, const char *key)
{
    const QJsonValue v = meta.toObject().value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    return std::nullopt;
}
} // namespace PageDetail

// Builds a page from a "data" list and a "meta" value; throws whatever the
// record builder throws. Elements that are not objects are the caller's
// problem: it checks the list first.
template <typename T>
Page<T> buildPage(const QJsonArray &items, const QJsonValue &meta, const std::function<T(const QJsonObject &)> &build,
                  bool withPrevCursor = true)
{
    Page<T> page;
    page.data.reserve(items.size());
    for (const QJsonValue &item : items)
        page.data.append(build(item.toObject()));
    page.nextCursor = PageDetail::cursor(meta, "next_cursor");
    if (withPrevCursor)
        page.prevCursor = PageDetail::cursor(meta, "prev_cursor");
    return page;
}
