#pragma once

#include "features/composer/ConversationComposer.h"

#include <QtCore/QHash>
#include <QtCore/QObject>

#include <optional>

class ChatsStore;

// Forward drafts waiting for their target chat's conversation screen. They
// belong to the signed-in account: the map lives beside the account's chat
// store and is emptied whenever the store is reset (sign-out, account switch),
// so a draft never surfaces in another account's chat.
class ForwardDrafts : public QObject {
    Q_OBJECT
public:
    // The drafts of the store's account (made on first use).
    static ForwardDrafts &of(ChatsStore *store);

    // A newer draft for the same chat replaces the older one.
    void put(const QString &chatId, const ForwardDraft &draft);
    // Removes and answers the chat's draft.
    std::optional<ForwardDraft> take(const QString &chatId);
    bool isEmpty() const { return m_drafts.isEmpty(); }

private:
    explicit ForwardDrafts(ChatsStore *store);

    QHash<QString, ForwardDraft> m_drafts;
};
