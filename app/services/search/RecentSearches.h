#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <optional>
#include <stdexcept>

// One person, group or channel opened from search.
struct RecentSearch {
    QString kind; // "user", else the chat type
    QString id;   // the user id for "user", else the chat id
    QString title;
    std::optional<QString> avatarUrl;
    std::optional<QString> description;
    qint64 memberCount = 0;

    bool isUser() const { return kind == QLatin1String("user"); }
    // Raises std::invalid_argument when "kind" or "id" is not text.
    static RecentSearch fromJson(const QJsonObject &json);
    // The compact object with exactly the six keys in their fixed order.
    QByteArray toJsonText() const;
    bool operator==(const RecentSearch &) const = default;
};

// A recent-search list that could not be written: the stored list is still
// the one before the change.
class RecentSearchWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The recent searches of each account, newest first, at most 20, sealed in
// the encrypted store (namespace "recent-search", keyed by the user id). No
// list is held in memory: every operation reads the record and answers the
// list as stored. Operations run one after another, so none loses another's
// change.
class RecentSearches {
public:
    static constexpr int kLimit = 20;

    RecentSearches() = delete;

    // Never fails: anything unreadable gives the empty list. Moves an older
    // plain copy from the preferences store into the sealed record.
    static QCoro::Task<QList<RecentSearch>> load(QString accountId);
    // These answer the saved list; a failed write raises
    // RecentSearchWriteError and leaves the stored list unchanged.
    static QCoro::Task<QList<RecentSearch>> add(QString accountId, RecentSearch entry);
    static QCoro::Task<QList<RecentSearch>> remove(QString accountId, QString id);
    static QCoro::Task<QList<RecentSearch>> clear(QString accountId);

    // What writes the sealed record (EncryptedStore::writeBytes unless
    // replaced, as tests do to make writes fail). Empty restores it.
    using Writer = std::function<QCoro::Task<>(QString path, QByteArray bytes)>;
    static void setWriter(Writer writer);

    // The preference of the older plain form.
    static QString legacyKey(const QString &accountId);
    static QByteArray encode(const QList<RecentSearch> &entries);
};
