#include "services/chats/LocalDrafts.h"

#include <QtCore/QJsonArray>

#include "core/Async.h"
#include "core/Log.h"
#include "core/config/Preferences.h"
#include "core/storage/EncryptedStore.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace {
const QString kBody = QStringLiteral("body");
const QString kPending = QStringLiteral("pending");
const QString kOldPrefix = QStringLiteral("draft:");
} // namespace

QString LocalDrafts::nameSpaceOf(const QString &userId)
{
    return QStringLiteral("drafts-") + userId;
}

std::optional<EncryptedStore> LocalDrafts::store(const QString &userId)
{
    try {
        return EncryptedStore(nameSpaceOf(userId));
    } catch (const std::exception &) {
        // A user id that is no single safe path component never picks a
        // folder: such an account simply has no drafts on disk.
        return std::nullopt;
    }
}

QCoro::Task<std::optional<LocalDrafts::Draft>> LocalDrafts::read(QString userId, ThreadKey thread)
{
    const std::optional<EncryptedStore> records = store(userId);
    if (!records)
        co_return std::nullopt;
    std::optional<QJsonValue> value;
    try {
        value = co_await records->readJson(thread.toString());
    } catch (...) {
        co_return std::nullopt;
    }
    if (!value || !value->isObject())
        co_return std::nullopt;
    const QJsonObject record = value->toObject();
    const QJsonValue body = record.value(kBody);
    const QJsonValue pending = record.value(kPending);
    if (!body.isString() || !pending.isBool())
        co_return std::nullopt;
    co_return Draft{body.toString(), pending.toBool()};
}

QCoro::Task<> LocalDrafts::write(QString userId, ThreadKey thread, QString body, bool pending)
{
    const std::optional<EncryptedStore> records = store(userId);
    if (!records)
        co_return;
    QJsonObject record;
    record.insert(kBody, body);
    record.insert(kPending, pending);
    try {
        co_await records->writeJson(thread.toString(), record);
    } catch (...) {
        // A draft that cannot be written stays as it was; typing goes on.
    }
}

QCoro::Task<> LocalDrafts::clear(QString userId, ThreadKey thread)
{
    const std::optional<EncryptedStore> records = store(userId);
    if (!records)
        co_return;
    try {
        co_await records->remove(thread.toString());
    } catch (...) {
    }
}

QCoro::Task<> LocalDrafts::migrate()
{
    try {
        std::unique_ptr<QSettings> prefs = Preferences::open();
        const QStringList keys = prefs->allKeys();
        for (const QString &key : keys) {
            if (!key.startsWith(kOldPrefix))
                continue;
            const QString rest = key.mid(kOldPrefix.size());
            const qsizetype colon = rest.indexOf(QLatin1Char(':'));
            const std::optional<QString> text = Preferences::readString(*prefs, key);
            // Neither an empty account part nor a value that is no text can
            // ever be read back as a draft. Likewise a value that is no JSON,
            // or an account id that cannot name a folder: keeping those would
            // stop every later entry from moving, at every start, for ever.
            std::optional<EncryptedStore> records;
            QJsonParseError parseError{};
            QJsonDocument record;
            if (colon > 0 && text) {
                records = store(rest.left(colon));
                record = QJsonDocument::fromJson(text->toUtf8(), &parseError);
            }
            if (!records || parseError.error != QJsonParseError::NoError) {
                prefs->remove(key);
                continue;
            }
            const QJsonValue value =
                record.isObject() ? QJsonValue(record.object()) : QJsonValue(record.array());
            co_await records->writeJson(rest.mid(colon + 1), value);
            prefs->remove(key);
            Preferences::flush(*prefs, QStringLiteral("drafts"));
        }
    } catch (...) {
        logLine(QStringLiteral("drafts"), QStringLiteral("migration stopped"), currentExceptionText());
    }
}
