/*
 * Fetches the help document, sends a message to support and collects the whole support
 * conversation. The first two are single requests whose answer becomes one record; the history is
 * a loop that follows cursors until a page comes without one. Cursors and messages live in the
 * coroutine, so separate calls do not affect each other.
 */
#include "core/api/ApiSupport.h"

#include "core/api/ApiRecords.h"
#include "core/api/JsonBody.h"
#include "core/net/ApiService.h"

#include <QtCore/QSet>

using namespace Qt::StringLiterals;

namespace {

const QString kMessages = u"/api/v1/support/messages"_s;

} // namespace

QCoro::Task<HelpContent> ApiSupport::getHelp(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(u"/api/v1/help"_s);
    co_return ApiRecords::one(answer, &HelpContent::fromJson);
}

QCoro::Task<SupportMessage> ApiSupport::sendSupportMessage(ApiService &api, QString text)
{
    const ApiAnswer answer = co_await api.request("POST", kMessages, JsonBody().add(u"body"_s, text).text());
    co_return ApiRecords::one(answer, &SupportMessage::fromJson);
}

QCoro::Task<QList<SupportMessage>> ApiSupport::listSupportMessages(ApiService &api)
{
    // requestPage hands over Qt JSON objects, while the record parser reads JsonValue, so this
    // converts in between.
    const auto build = [](const QJsonObject &message) {
        return SupportMessage::fromJson(JsonValue::fromQt(message));
    };
    QList<SupportMessage> history;
    QSet<QString> seenCursors;
    std::optional<QString> cursor;
    do {
        QString path = kMessages + u"?limit=200"_s;
        if (cursor)
            path += u"&cursor="_s + ApiPath::queryComponent(*cursor);
        Page<SupportMessage> page = co_await api.requestPage<SupportMessage>(path, build);
        history += page.data;
        // Cursors "a", "b", then none end after three requests; "a", "b", "a" throws after the
        // third page, and the collected history is lost.
        cursor = page.nextCursor;
        // A server that hands back a cursor it gave before would keep this
        // loop asking forever: its answer is broken, say so.
        if (cursor) {
            if (seenCursors.contains(*cursor))
                throw ApiException::invalidResponse(200);
            seenCursors.insert(*cursor);
        }
    } while (cursor);
    co_return history;
}
