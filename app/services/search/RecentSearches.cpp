/*
 * Keeps each account's recent searches as one encrypted JSON record that is read afresh for every
 * operation. Loads and changes enter one shared write chain; a change reads the list, applies an
 * edit function to it and saves the outcome within a single step. Reading also moves an older
 * plain copy out of the preferences, which is why even a load has to go through the chain. Read
 * failures end as an empty list, while save failures reach the caller as RecentSearchWriteError.
 */
#include "services/search/RecentSearches.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/api/JsonBody.h"
#include "core/config/Preferences.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/TokenWriteChain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <cmath>

namespace RecentSearchesFile {

EncryptedStore &store()
{
    static EncryptedStore sealed(QStringLiteral("recent-search"));
    return sealed;
}

// Empty by default; write() takes an empty writer to mean EncryptedStore::writeBytes.
RecentSearches::Writer &writer()
{
    static RecentSearches::Writer replaced;
    return replaced;
}

// Both the move of an old copy and ordinary saves pass through here, so a replaced writer affects
// the two alike.
QCoro::Task<> write(QString path, QByteArray bytes)
{
    if (const RecentSearches::Writer &replaced = writer())
        co_await replaced(path, bytes);
    else
        co_await EncryptedStore::writeBytes(path, bytes);
}

// Read-modify-write steps of every account run one after another.
TokenWriteChain &chain()
{
    static TokenWriteChain writes;
    return writes;
}

// All or nothing: one bad entry throws and rejects the whole list. read() turns that into an empty
// list.
QList<RecentSearch> decode(const QJsonValue &value)
{
    if (!value.isArray())
        throw std::invalid_argument("recent searches: not a list");
    QList<RecentSearch> entries;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            throw std::invalid_argument("recent searches: an entry is no object");
        entries.append(RecentSearch::fromJson(element.toObject()));
    }
    return entries;
}

// Must run inside a chain step, because moving the old copy writes the record. It does not enter
// the chain itself.
QCoro::Task<QList<RecentSearch>> read(QString accountId)
{
    try {
        // A sealed record wins: once one exists, even an empty "[]", the preferences are not
        // looked at.
        if (std::optional<QJsonValue> sealed = co_await store().readJson(accountId))
            co_return decode(*sealed);
        auto settings = Preferences::open();
        const std::optional<QString> legacy =
            Preferences::readString(*settings, RecentSearches::legacyKey(accountId));
        if (!legacy)
            co_return QList<RecentSearch>{};
        // Text that does not parse, or whose top level is no array, becomes a null value, which
        // decode() rejects.
        const QJsonDocument document = QJsonDocument::fromJson(legacy->toUtf8());
        const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue();
        // Decoded first, so a copy that does not read stays where it is; the
        // sealed record gets the fixed key order.
        const QList<RecentSearch> entries = decode(value);
        co_await write(store().recordPath(accountId), RecentSearches::encode(entries));
        // Removed only after the sealed write has succeeded; a failed write jumps to the catch and
        // leaves the plain copy for the next read.
        settings->remove(RecentSearches::legacyKey(accountId));
        Preferences::flush(*settings, QStringLiteral("recent search"));
        co_return entries;
    } catch (...) {
        co_return QList<RecentSearch>{};
    }
}

// Answers the same entries it was given, so callers get the list exactly as written.
QCoro::Task<QList<RecentSearch>> save(QString accountId, QList<RecentSearch> entries)
{
    try {
        co_await write(store().recordPath(accountId), RecentSearches::encode(entries));
    } catch (...) {
        const QString error = currentExceptionText();
        logLine(QStringLiteral("recent search"), QStringLiteral("save failed"), error);
        // Whatever the cause was, callers have a single exception type to handle; the original
        // text travels along in it.
        throw RecentSearchWriteError(error.toStdString());
    }
    co_return entries;
}

// Loads, changes and saves as one step of the chain.
QCoro::Task<QList<RecentSearch>> change(QString accountId,
                                        std::function<QList<RecentSearch>(QList<RecentSearch>)> edit)
{
    co_return co_await chain().run<QList<RecentSearch>>(
        [accountId, edit]() -> QCoro::Task<QList<RecentSearch>> {
            // Reading and saving share one chain step; as two steps, another change could slip in
            // between and be overwritten.
            QList<RecentSearch> entries = edit(co_await read(accountId));
            co_return co_await save(accountId, entries);
        });
}

// Compares ids only, not kinds, and leaves the list as it is when the id is absent.
QList<RecentSearch> without(QList<RecentSearch> entries, const QString &id)
{
    entries.removeIf([&](const RecentSearch &entry) { return entry.id == id; });
    return entries;
}

} // namespace RecentSearchesFile

RecentSearch RecentSearch::fromJson(const QJsonObject &json)
{
    const QJsonValue kind = json.value(QLatin1String("kind"));
    const QJsonValue id = json.value(QLatin1String("id"));
    // Only these two fields are required. A title that is not text becomes empty, and the optional
    // fields below keep their defaults when they have another type.
    if (!kind.isString() || !id.isString())
        throw std::invalid_argument("recent search: kind and id must be text");
    RecentSearch entry;
    entry.kind = kind.toString();
    entry.id = id.toString();
    entry.title = json.value(QLatin1String("title")).toString();
    const QJsonValue avatar = json.value(QLatin1String("avatar_url"));
    if (avatar.isString())
        entry.avatarUrl = avatar.toString();
    const QJsonValue description = json.value(QLatin1String("description"));
    if (description.isString())
        entry.description = description.toString();
    const QJsonValue count = json.value(QLatin1String("member_count"));
    // The fraction is cut off towards zero, so 12.9 becomes 12.
    if (count.isDouble())
        entry.memberCount = qint64(std::trunc(count.toDouble()));
    return entry;
}

QByteArray RecentSearch::toJsonText() const
{
    // A QJsonObject would sort the keys by name, so the text is built with JsonBody. Missing
    // optionals are written as null, which fromJson reads back as missing.
    JsonBody body;
    body.add(QStringLiteral("kind"), kind)
        .add(QStringLiteral("id"), id)
        .add(QStringLiteral("title"), title)
        .add(QStringLiteral("avatar_url"), avatarUrl ? QJsonValue(*avatarUrl) : QJsonValue(QJsonValue::Null))
        .add(QStringLiteral("description"),
             description ? QJsonValue(*description) : QJsonValue(QJsonValue::Null))
        .add(QStringLiteral("member_count"), QJsonValue(memberCount));
    return body.text();
}

// Joins the finished object texts by hand, since parsing them into a QJsonArray would lose their
// key order. An empty list gives "[]".
QByteArray RecentSearches::encode(const QList<RecentSearch> &entries)
{
    QByteArray text = "[";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0)
            text += ',';
        text += entries[i].toJsonText();
    }
    return text + ']';
}

void RecentSearches::setWriter(Writer replacement)
{
    RecentSearchesFile::writer() = std::move(replacement);
}

QString RecentSearches::legacyKey(const QString &accountId)
{
    return QStringLiteral("recent-search:") + accountId;
}

QCoro::Task<QList<RecentSearch>> RecentSearches::load(QString accountId)
{
    co_return co_await RecentSearchesFile::chain().run<QList<RecentSearch>>(
        [accountId]() { return RecentSearchesFile::read(accountId); });
}

QCoro::Task<QList<RecentSearch>> RecentSearches::add(QString accountId, RecentSearch entry)
{
    co_return co_await RecentSearchesFile::change(accountId, [entry](QList<RecentSearch> entries) {
        // Dropping the old entry first moves a repeated search to the front with its new details
        // instead of listing it twice. With 20 stored, a new id makes 21 and the oldest falls off;
        // a known id goes 20, 19, 20.
        entries = RecentSearchesFile::without(std::move(entries), entry.id);
        entries.prepend(entry);
        return entries.mid(0, kLimit);
    });
}

QCoro::Task<QList<RecentSearch>> RecentSearches::remove(QString accountId, QString id)
{
    co_return co_await RecentSearchesFile::change(accountId, [id](QList<RecentSearch> entries) {
        return RecentSearchesFile::without(std::move(entries), id);
    });
}

// Stores an empty list rather than deleting the record, so a later read finds "[]" and does not
// turn to the preferences.
QCoro::Task<QList<RecentSearch>> RecentSearches::clear(QString accountId)
{
    co_return co_await RecentSearchesFile::change(accountId,
                                                  [](QList<RecentSearch>) { return QList<RecentSearch>{}; });
}
