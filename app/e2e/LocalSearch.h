#pragma once

#include <QtCore/QString>

class E2eStore;

// Keeps the full-text table of secret text messages in step with the stored
// messages. Writes join an open transaction.
class LocalSearch {
public:
    explicit LocalSearch(E2eStore &store) : m_store(store) {}

    void index(const QString &messageId, const QString &chatId, const QString &body);
    void forget(const QString &messageId);
    void forgetChat(const QString &chatId);

private:
    E2eStore &m_store;
};
