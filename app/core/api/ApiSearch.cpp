#include "core/api/ApiSearch.h"

#include "core/api/ApiRecords.h"
#include "core/net/ApiService.h"

using namespace Qt::StringLiterals;

QCoro::Task<SearchResults> ApiSearch::search(ApiService &api, QString query, int limit, QString scope)
{
    const ApiAnswer answer = co_await api.get(u"/api/v1/search?q="_s + ApiPath::queryComponent(query) +
                                              u"&limit="_s + QString::number(limit) + u"&scope="_s + scope);
    co_return ApiRecords::one(answer, &SearchResults::fromJson);
}

QCoro::Task<ResolvedName> ApiSearch::resolveName(ApiService &api, QString name)
{
    // A name from a link is outside input: as one escaped segment it cannot
    // reach another endpoint ("a/b" goes out as "a%2Fb").
    const ApiAnswer answer = co_await api.get(u"/api/v1/resolve/"_s + ApiPath::segment(name));
    co_return ApiRecords::one(answer, &ResolvedName::fromJson);
}
