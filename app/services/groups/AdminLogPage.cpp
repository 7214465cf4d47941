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

// The entry, or none (told to the log) when it cannot be read.
std::optional<AdminLogEntry> readLogEntry(const JsonReader &row)
{
    try {
        return AdminLogEntry::fromReader(row);
    } catch (const std::exception &error) {
        logLine(u"groups"_s, u"log entry skipped"_s,
                textIfString(row.value(u"action"_s)).value_or(u"(no kind)"_s) + u": "_s +
                    QString::fromUtf8(error.what()));
        return std::nullopt;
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
        if (std::optional<AdminLogEntry> entry = readLogEntry(JsonReader(item.toObject())))
            page.data.append(std::move(*entry));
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
        if (std::optional<AdminLogEntry> entry = readLogEntry(JsonReader(tape, *at)))
            page.data.append(std::move(*entry));
    const std::optional<JsonTape::Node> meta = tape.member(tape.root(), u"meta"_s);
    page.nextCursor = tapeCursor(tape, meta, u"next_cursor"_s);
    page.prevCursor = tapeCursor(tape, meta, u"prev_cursor"_s);
    return page;
}
