#pragma once

#include "records/ResolvedName.h"
#include "records/SearchResults.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

class ApiService;

// Global search and the resolution of public names.
class ApiSearch {
public:
    ApiSearch() = delete;

    // scope: one of the search tabs ("all", "people", "chats", "channels",
    // "messages", "files"), sent as it stands; only the query is escaped.
    static QCoro::Task<SearchResults> search(ApiService &api, QString query, int limit, QString scope);
    // The user or chat behind a public name from a link or typed by the user.
    static QCoro::Task<ResolvedName> resolveName(ApiService &api, QString name);
};
