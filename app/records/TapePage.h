#pragma once

#include "records/JsonReader.h"
#include "records/JsonTape.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A page of records as the server lists them and the offline copies keep
// them ({"data": [rows], "meta": {"next_cursor": text}}), read from its JSON
// text through the flat parse: the page is listed with its rows kept as text,
// and each row is parsed on its own into a reused tape and handed to its
// record's reader, so the page never exists as a tree besides the records.
// A long page's rows are read on several threads at once: a record's
// reader must be safe to run on any thread.
class TapePage {
public:
    template <typename T> struct Rows {
        QList<T> rows;
        // A text; anything else (or no "meta" object) is none.
        std::optional<QString> nextCursor;
    };

    // Nothing when the text is not a JSON object. Throws when "data" is not
    // a list, a row is not an object, or the reader throws (then the error
    // of the first such row).
    template <typename T>
    static std::optional<Rows<T>> read(QByteArray bytes, T (*record)(const JsonReader &))
    {
        const std::optional<Listing> listing = list(std::move(bytes));
        if (!listing)
            return std::nullopt;
        const QList<QByteArrayView> &texts = listing->rows;
        std::vector<std::optional<T>> made(texts.size());
        inSlices(texts.size(), [&texts, &made, record](qsizetype begin, qsizetype end) {
            JsonTape one;
            for (qsizetype i = begin; i < end; ++i) {
                one.parse(texts.at(i));
                made[i].emplace(record(JsonReader(one, one.root())));
            }
        });
        Rows<T> page;
        page.rows.reserve(texts.size());
        for (std::optional<T> &row : made)
            page.rows.append(std::move(*row));
        page.nextCursor = listing->cursor;
        return page;
    }

private:
    // The page's own containers are listed; a row's are kept as its text.
    struct Listing {
        std::shared_ptr<const JsonTape> page;
        // Each row's text, in order, inside the page's.
        QList<QByteArrayView> rows;
        std::optional<QString> cursor;
    };
    // Nothing when the text is not a JSON object; throws as read does.
    static std::optional<Listing> list(QByteArray bytes);
    // Calls part over [0, count) in slices taken in order: on this thread
    // alone for a short page, and shared with idle pool threads for a long
    // one (an offline copy of a long chat list). Rethrows the error of the
    // first slice that failed.
    static void inSlices(qsizetype count, const std::function<void(qsizetype, qsizetype)> &part);
};
