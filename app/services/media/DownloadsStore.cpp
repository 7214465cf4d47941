/*
 * Keeps the list of downloads in memory and mirrors it to one encrypted record per account.
 * setAccount picks the record and empties the rows, and load then fills them from disk. Changes to
 * the list update m_rows and emit changed first and touch the disk afterwards, so views do not
 * wait for it. Saving goes through persist, which queues its write on m_writes.
 */
#include "services/media/DownloadsStore.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/config/Preferences.h"
#include "core/storage/EncryptedStore.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtCore/QSettings>

namespace {

const QString kKey = QStringLiteral("downloads_v1");
const QString kNameSpace = QStringLiteral("downloads");

} // namespace

DownloadsStore::DownloadsStore(QObject *parent) : QObject(parent)
{
}

// Defined here because the header only forward-declares EncryptedStore, and the unique_ptr needs
// the complete type to delete it.
DownloadsStore::~DownloadsStore() = default;

QString DownloadsStore::recordKey() const
{
    // Without an account the key is "downloads_v1"; for account "u1" it is "downloads_v1.u1".
    return m_account ? recordKeyOf(*m_account) : kKey;
}

QString DownloadsStore::recordKeyOf(const QString &userId)
{
    return kKey + QLatin1Char('.') + userId;
}

QCoro::Task<> DownloadsStore::wipeAccount(QString userId)
{
    co_await EncryptedStore(kNameSpace).remove(recordKeyOf(userId));
}

void DownloadsStore::setAccount(const std::optional<QString> &userId)
{
    if (m_account == userId)
        return;
    m_account = userId;
    // Tells a load that is still waiting for the previous account's record to drop its result.
    ++m_generation;
    m_rows.clear();
    emit changed();
}

QCoro::Task<> DownloadsStore::load()
{
    if (!m_store)
        m_store = std::make_unique<EncryptedStore>(kNameSpace);
    const quint64 generation = m_generation;
    std::optional<QJsonValue> value = co_await m_store->readJson(recordKey());
    if (generation != m_generation)
        co_return;
    if (!value) {
        // An earlier version kept the list in the preferences store.
        std::unique_ptr<QSettings> prefs = Preferences::open();
        // The old entry names no account, so the first load that finds no record of its own takes
        // it over. Removing it keeps a second account from picking up the same rows.
        if (prefs->contains(kKey)) {
            const QByteArray text = prefs->value(kKey).toString().toUtf8();
            prefs->remove(kKey);
            Preferences::flush(*prefs, QStringLiteral("downloads"));
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(text, &error);
            if (error.error == QJsonParseError::NoError) {
                // An object is accepted here too, but the array check below turns it into an empty
                // list.
                value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
                try {
                    co_await m_store->writeJson(recordKey(), *value);
                } catch (...) {
                    // Kept in memory; the next change writes it again.
                }
            }
        }
    }
    // The account may also have changed while the taken-over list was being written.
    if (generation != m_generation)
        co_return;
    if (!value || !value->isArray()) {
        m_rows.clear();
        emit changed();
        co_return;
    }
    const QJsonArray array = value->toArray();
    QList<Download> rows;
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            continue;
        std::optional<Download> row = Download::fromJson(element.toObject());
        // Unreadable rows and rows whose file is gone are left out.
        if (row && QFileInfo::exists(row->path))
            rows.append(*row);
    }
    m_rows = rows;
    emit changed();
    // Saves only when something was left out: 10 stored elements with 8 kept write the record
    // again, 10 with 10 do not.
    if (rows.size() < array.size())
        co_await persist();
}

QCoro::Task<> DownloadsStore::record(Download row)
{
    // The new row goes first and replaces an older one with the same id. At 200 rows a new id
    // pushes out the last row, whose file stays on disk.
    QList<Download> rows{row};
    for (const Download &existing : std::as_const(m_rows)) {
        if (existing.mediaId != row.mediaId && rows.size() < kLimit)
            rows.append(existing);
    }
    m_rows = rows;
    emit changed();
    co_await persist();
}

QCoro::Task<> DownloadsStore::remove(QString mediaId)
{
    QList<Download> kept;
    QList<Download> taken;
    for (const Download &row : std::as_const(m_rows))
        (row.mediaId == mediaId ? taken : kept).append(row);
    // The rows leave the list before their files are deleted, so a listener does not meet a row
    // whose file has just gone.
    m_rows = kept;
    emit changed();
    for (const Download &row : taken)
        QFile::remove(row.path);
    co_await persist();
}

QCoro::Task<> DownloadsStore::clear()
{
    m_rows.clear();
    emit changed();
    if (!m_store)
        m_store = std::make_unique<EncryptedStore>(kNameSpace);
    co_await m_store->remove(recordKey());
}

QCoro::Task<> DownloadsStore::persist()
{
    if (!m_store)
        m_store = std::make_unique<EncryptedStore>(kNameSpace);
    const QString key = recordKey();
    // The write may have to wait for earlier ones, and the list object can be destroyed by then.
    QPointer<DownloadsStore> self(this);
    co_await m_writes.run<void>([self, key]() -> QCoro::Task<> {
        if (!self)
            co_return;
        EncryptedStore store(kNameSpace);
        // The list as it is when this write runs: the last change wins.
        QByteArray text = "[";
        // The comma is added once the text holds more than the opening bracket, so an empty list
        // gives [] and two rows give [a,b].
        for (const Download &row : self->m_rows)
            text += (text.size() > 1 ? "," : "") + row.toJsonText();
        text += ']';
        try {
            co_await EncryptedStore::writeBytes(store.recordPath(key), text);
        } catch (...) {
            // The error ends here: the calling record, remove or load finishes normally, and the
            // rows stay in memory for the next write.
            logLine(QStringLiteral("downloads"), QStringLiteral("list not saved"), currentExceptionText());
        }
    });
}
