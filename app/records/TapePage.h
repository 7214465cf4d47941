#pragma once

#include "records/JsonReader.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <optional>

// A page of records as the server lists them and the offline copies keep
// them ({"data": [rows], "meta": {"next_cursor": text}}), read from its JSON
// text through the flat parse: the page is listed with its rows kept as text,
// and each row is parsed on its own into one reused tape and handed to its
// record's reader, so the page never exists as a tree besides the records.
class TapePage {
public:
    template <typename T> struct Rows {
        QList<T> rows;
        // A text; anything else (or no "meta" object) is none.
        std::optional<QString> nextCursor;
    };

    // Nothing when the text is not a JSON object. Throws when "data" is not
    // a list, a row is not an object, or the reader throws.
    template <typename T>
    static std::optional<Rows<T>> read(QByteArray bytes, T (*record)(const JsonReader &))
    {
        Rows<T> page;
        const std::optional<std::optional<QString>> cursor = walk(
            std::move(bytes), [&page](qsizetype size) { page.rows.reserve(size); },
            [&page, record](const JsonReader &row) { page.rows.append(record(row)); });
        if (!cursor)
            return std::nullopt;
        page.nextCursor = *cursor;
        return page;
    }

private:
    // Hands the size of the list, then each row; gives the cursor, or
    // nothing when the text is not a JSON object.
    static std::optional<std::optional<QString>> walk(QByteArray bytes,
                                                      const std::function<void(qsizetype)> &size,
                                                      const std::function<void(const JsonReader &)> &row);
};
