/*
 * Splits a page of JSON into the texts of its rows and a cursor, and runs work over many rows in
 * parallel slices. list only separates the rows; inSlices knows nothing of JSON and hands index
 * ranges to a callback.
 */
#include "records/TapePage.h"

#include "records/JsonTypeError.h"

#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

// Rows a slice reads at the least: below this the hand-over to another
// thread costs more than the rows.
constexpr qsizetype kRowsPerSlice = 128;
constexpr int kMostSlices = 4;

} // namespace

std::optional<TapePage::Listing> TapePage::list(QByteArray bytes)
{
    std::shared_ptr<JsonTape> page;
    try {
        page = std::make_shared<JsonTape>(std::move(bytes), 2);
    } catch (const JsonTypeError &) {
        // Bytes that do not parse and a root that is no object give no listing, whereas an object
        // with a wrong or missing list throws.
        return std::nullopt;
    }
    const JsonTape::Node root = page->root();
    if (!page->isObject(root))
        return std::nullopt;
    const std::optional<JsonTape::Node> data = page->member(root, QStringLiteral("data"));
    if (!data || !page->isArray(*data))
        throw std::runtime_error("page without a list");
    Listing listing;
    listing.rows.reserve(page->size(*data));
    for (std::optional<JsonTape::Node> at = page->first(*data); at; at = page->next(*at, *data)) {
        if (!page->isObject(*at))
            throw std::runtime_error("row that is no object");
        listing.rows.append(page->textOf(*at));
    }
    if (const std::optional<JsonTape::Node> meta = page->member(root, QStringLiteral("meta"))) {
        const std::optional<JsonTape::Node> next = page->member(*meta, QStringLiteral("next_cursor"));
        // A cursor that is null or no text is left unset.
        if (next && page->type(*next) == JsonTape::Type::String)
            listing.cursor = page->toString(*next);
    }
    // Moved last, because the rows and the cursor are read through it.
    listing.page = std::move(page);
    return listing;
}

void TapePage::inSlices(qsizetype count, const std::function<void(qsizetype, qsizetype)> &part)
{
    // Needs 256 rows for a second slice. 500 rows give 3 slices on a machine with enough threads:
    // 0 to 166, 166 to 333 and 333 to 500.
    const int slices = int(
        std::min<qsizetype>({count / kRowsPerSlice, kMostSlices, std::max(1, QThread::idealThreadCount())}));
    if (slices <= 1) {
        part(0, count);
        return;
    }
    // Each slice writes only its own element, so no lock is needed.
    std::vector<std::exception_ptr> failures(slices);
    const auto run = [&](int slice) {
        try {
            part(count * slice / slices, count * (slice + 1) / slices);
        } catch (...) {
            // An exception must not leave a pool thread, so it is carried back to the caller.
            failures[slice] = std::current_exception();
        }
    };
    // Only threads the pool has free: a slice that would wait in its queue
    // runs here instead, so a read never waits on work stuck behind it.
    QSemaphore done;
    int handedOver = 0;
    for (int slice = 1; slice < slices; ++slice) {
        if (QThreadPool::globalInstance()->tryStart([&run, &done, slice] {
                run(slice);
                done.release();
            }))
            ++handedOver;
        else
            run(slice);
    }
    run(0);
    // The tasks hold references to locals of this function, so it must not return or throw before
    // they finish.
    done.acquire(handedOver);
    // All slices have run by now; the failure of the lowest slice is rethrown and later ones are
    // dropped.
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}
