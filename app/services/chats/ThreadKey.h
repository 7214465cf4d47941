#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <optional>

// Names one thread of the account: a chat's main thread, or one topic of a
// forum chat. Every per-thread state of the store is keyed by it.
class ThreadKey {
public:
    ThreadKey() = default;
    // Implicit: a chat id alone names the chat's main thread.
    ThreadKey(QString chatId, std::optional<QString> topicId = std::nullopt)
        : m_chatId(std::move(chatId)), m_topicId(std::move(topicId))
    {
    }
    ThreadKey(const char *chatId) : m_chatId(QString::fromUtf8(chatId)) {}

    const QString &chatId() const { return m_chatId; }
    const std::optional<QString> &topicId() const { return m_topicId; }
    bool isTopic() const { return m_topicId.has_value(); }
    // Whether the thread is the chat's main thread or one of its topics.
    bool belongsTo(const QString &chatId) const { return m_chatId == chatId; }

    // The stored form (local drafts are kept under it): the chat id, or
    // chat id "|" topic id.
    QString toString() const;
    // Splits a stored form at its first "|".
    static ThreadKey fromString(const QString &text);

    friend bool operator==(const ThreadKey &, const ThreadKey &) = default;
    friend size_t qHash(const ThreadKey &key, size_t seed = 0) noexcept
    {
        return qHashMulti(seed, key.m_chatId, key.m_topicId.value_or(QString()), key.m_topicId.has_value());
    }

private:
    QString m_chatId;
    std::optional<QString> m_topicId;
};
