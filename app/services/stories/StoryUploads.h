#pragma once

#include "services/stories/PendingStory.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>

#include <functional>
#include <memory>
#include <optional>

class ApiService;

// The posting queue of the account the session serves: uploads a story's
// media, posts it, and keeps what is not posted yet in the preferences under
// "pending_stories." + the account's id, so it survives a restart. No screen
// owns it: closing the composer or the Updates tab does not stop its work.
// A switch to another account cancels that account's posts in flight; they
// stay stored and start again at its next resume.
class StoryUploads : public QObject {
    Q_OBJECT
public:
    using Item = std::shared_ptr<PendingStory>;
    using Clock = std::function<QDateTime()>;

    static constexpr qint64 kLifetimeSeconds = 86400;

    explicit StoryUploads(QObject *parent = nullptr) : QObject(parent) {}

    const QList<Item> &items() const { return m_items; }
    // Raised by one after every successful post.
    int posted() const { return m_posted; }
    const std::optional<QString> &accountId() const { return m_account; }

    // Switches to the account's stored queue (nothing happens for the account
    // already loaded), drops what is a day old or lost its file, and starts
    // every story left.
    QCoro::Task<> resume(ApiService &api, QString accountId);
    // Signed out: the account's posts in flight are cancelled and its list
    // dropped from memory; it stays stored.
    void leave();
    // Queues a story and starts posting it; returns at once.
    Item post(ApiService &api, PendingStory story);
    // Starts a failed story again.
    void retry(ApiService &api, const Item &story);
    // Drops a story from the queue; nothing is sent.
    void discard(const Item &story);

    static QString storageKey(const QString &accountId);
    // The stored form: a JSON array, one object of nine keys per story.
    static QByteArray encode(const QList<Item> &items);
    // None when the text or any one object cannot be read.
    static std::optional<QList<Item>> decode(const QByteArray &text);
    // "2026-12-15T13:05:09.042": milliseconds, no zone for a local time.
    static QString timeText(const QDateTime &time);

    // Tests pin "now" for the day-old check.
    void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
    // Any change of the list, a progress report or a failure.
    void changed();
    void postedChanged(int posted);

private:
    QCoro::Task<> send(ApiService *api, Item story);
    void start(ApiService &api, const Item &story);
    void store() const;
    bool current(quint64 generation) const { return generation == m_generation; }

    QList<Item> m_items;
    int m_posted = 0;
    std::optional<QString> m_account;
    // Raised by every account change, so the work of the previous account
    // knows it is stale.
    quint64 m_generation = 0;
    Clock m_clock;
};
