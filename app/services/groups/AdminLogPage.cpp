#include "services/groups/AdminLogPage.h"

#include "core/Log.h"
#include "core/net/ApiException.h"
#include "records/JsonReader.h"
#include "records/JsonTape.h"
#include "records/JsonTypeError.h"

#include <QtCore/QJsonArray>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// The entry. One that cannot be read fails its whole page: the log is told
// its kind and why, and the page is an answer that cannot be read.
AdminLogEntry readLogEntry(const JsonReader &row)
{
    try {
        return AdminLogEntry::fromReader(row);
    } catch (const std::exception &error) {
        logLine(u"groups"_s, u"log entry unreadable"_s,
                textIfString(row.value(u"action"_s)).value_or(u"(no kind)"_s) + u": "_s +
                    QString::fromUtf8(error.what()));
        throw ApiException::invalidResponse(200);
    }
}

// A cursor of the page's "meta": a text, or none for anything else.
std::optional<QString> tapeCursor(const JsonTape &tape, std::optional<JsonTape::Node> meta,
                                  const QString &key)
{
    if (!meta || !tape.isObject(*meta))
        return std::nullopt;
    const std::optional<JsonTape::Node> cursor = tape.member(*meta, key);
    if (!cursor || tape.type(*cursor) != JsonTape::Type::String)
        return std::nullopt;
    return tape.toString(*cursor);
}

// An offline copy: its stored list and meta (a copy keeps no cursor back).
Page<AdminLogEntry> readCopy(const ApiAnswer &answer)
{
    if (!answer.data.isArray())
        throw ApiException::invalidResponse(200);
    const QJsonArray items = answer.data.toArray();
    Page<AdminLogEntry> page;
    page.data.reserve(items.size());
    for (const QJsonValue &item : items) {
        if (!item.isObject())
            throw ApiException::invalidResponse(200);
        page.data.append(readLogEntry(JsonReader(item.toObject())));
    }
    page.nextCursor = PageDetail::cursor(answer.meta, "next_cursor");
    return page;
}

} // namespace

Page<AdminLogEntry> AdminLogPage::read(const ApiAnswer &answer)
{
    if (answer.text.isEmpty())
        return readCopy(answer);
    JsonTape tape;
    try {
        tape.parse(answer.text);
    } catch (const JsonTypeError &) {
        throw ApiException::invalidResponse(200);
    }
    if (!tape.isObject(tape.root()))
        throw ApiException::invalidResponse(200);
    const std::optional<JsonTape::Node> data = tape.member(tape.root(), u"data"_s);
    if (!data || !tape.isArray(*data))
        throw ApiException::invalidResponse(200);
    qsizetype count = 0;
    for (std::optional<JsonTape::Node> at = tape.first(*data); at; at = tape.next(*at, *data), ++count)
        if (!tape.isObject(*at))
            throw ApiException::invalidResponse(200);
    Page<AdminLogEntry> page;
    page.data.reserve(count);
    for (std::optional<JsonTape::Node> at = tape.first(*data); at; at = tape.next(*at, *data))
        page.data.append(readLogEntry(JsonReader(tape, *at)));
    const std::optional<JsonTape::Node> meta = tape.member(tape.root(), u"meta"_s);
    page.nextCursor = tapeCursor(tape, meta, u"next_cursor"_s);
    page.prevCursor = tapeCursor(tape, meta, u"prev_cursor"_s);
    return page;
}
