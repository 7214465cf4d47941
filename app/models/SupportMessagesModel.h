#pragma once

#include "records/SupportMessage.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>

// The account's conversation with the support team, oldest first: the list
// the server gave, and every later message merged in by id.
class SupportMessagesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        FromStaffRole,
        TimeRole, // the time as the chat list writes it
    };

    explicit SupportMessagesModel(QObject *parent = nullptr);

    const QList<SupportMessage> &messages() const { return m_messages; }
    void setMessages(const QList<SupportMessage> &messages);
    // False when a message of that id is shown already.
    bool merge(const SupportMessage &message);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<SupportMessage> m_messages;
};
