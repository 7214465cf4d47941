#pragma once

#include "services/secret/SecretChatRows.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>

class ChatsStore;

// The secret chats of the account's engine in one scope as an item model, in
// the engine's order (no rows while secret chats are off). Every change of
// the store, which passes on the engine's, is applied as the rows that moved,
// came, went or changed, never a reset.
//
// The display role is the peer's name; Qt::AccessibleTextRole reads "Secret
// chat with", the name and the row's second line.
class SecretChatListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Scope = SecretChatScope;
    enum Role {
        RowRole = Qt::UserRole + 40, // SecretChatRowData
        IdRole,                      // QString
        KeyRole,                     // QString: "secret-row-" and the chat id
    };

    SecretChatListModel(ChatsStore *store, Scope scope, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Reads the engine again.
    void sync();

private:
    QList<SecretChatRowData> read() const;
    void moveTo(int from, int to);

    QPointer<ChatsStore> m_store;
    Scope m_scope;
    QList<SecretChatRowData> m_rows;
};
