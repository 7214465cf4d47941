#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <optional>

// Building request paths. Ids and codes go into a path as one encoded segment
// each, so a "/", "?" or "#" inside an id can never reach another endpoint;
// free text and cursors go into the query as encoded components.
class ApiPath {
public:
    using Query = QList<QPair<QString, std::optional<QString>>>;

    // One path segment: UTF-8, unreserved characters kept, every other byte
    // "%XX". An empty id, "." or ".." cannot stand as one segment and raises
    // ApiException "unknown_error" (status 0) before anything is sent.
    static QString segment(const QString &id);
    // "/api/v1/chats/" and the chat id as one segment.
    static QString chat(const QString &chatId);
    // One query component: unreserved characters kept, a blank as "+", every
    // other byte "%XX".
    static QString queryComponent(const QString &value);
    // "?a=1&b=x+y" from the entries whose value is set and non-empty, in
    // order; the empty text when none is kept. Names are not encoded.
    static QString qs(const Query &entries);
};
