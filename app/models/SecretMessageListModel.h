#pragma once

#include "services/secret/SecretChatAccess.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>

Q_DECLARE_METATYPE(SecretMessage)

// The messages of one secret chat, oldest first, as the engine keeps them.
// Every engine change is applied as the rows that came, went or changed,
// never a reset, so a list keeps its scroll place and its painted rows.
//
// A long chat shows its newest rows first; the older ones come in a step at
// a time through revealOlder() as the list is read upwards.
//
// The display role is the body (or the service line); Qt::AccessibleTextRole
// says who wrote it, the text and its delivery state.
class SecretMessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        MessageRole = Qt::UserRole + 60, // SecretMessage
        IdRole,                          // QString
        KeyRole,                         // QString: "secret-msg-" and the message id
    };

    // The rows a chat opens with, and how many more each reveal adds.
    static constexpr int kInitialRows = 150;
    static constexpr int kRevealStep = 100;

    SecretMessageListModel(SecretChatAccess *engine, QString chatId, QObject *parent = nullptr);

    // The peer's name for service lines and readers.
    void setPeerName(const QString &name);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    int rowOf(const QString &messageId) const;

    // Reads the engine again.
    void sync();
    // The chat's older messages not shown yet, and showing up to `count` of them.
    int hiddenRows() const { return m_hidden; }
    void revealOlder(int count = kRevealStep);

private:
    QString readerText(const SecretMessage &message) const;

    QPointer<SecretChatAccess> m_engine;
    QString m_chatId;
    QString m_peerName;
    QList<SecretMessage> m_rows;
    int m_hidden = 0;
};
