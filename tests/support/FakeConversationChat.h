#pragma once

// One chat of a FakeConversation as the fake server keeps it (shared with
// the routes that work on the same state, FakeActions).
#include "FakeConversation.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>

struct FakeConversation::Chat {
    QString id;
    QString type;       // "direct" or "group"
    QJsonObject fields; // name, description and whatever updateChat merged in
    QStringList members;
    QList<QJsonObject> messages; // ascending sequence
    qint64 lastSequence = 0;
    QString createdAt;
    QHash<QString, qint64> read;
    QHash<QString, qint64> delivered;
    QHash<QString, QString> drafts;
    QHash<QString, QJsonObject> preferences; // per user
    QHash<QString, QSet<QString>> hidden;    // per user: deleted for them only
    QHash<QString, QString> byClientId;      // sender "\n" client message id → message id
    QHash<QString, QDateTime> changedAt;     // message id → last change

    int indexOf(const QString &messageId) const
    {
        for (int i = 0; i < messages.size(); ++i)
            if (messages[i].value(QStringLiteral("id")).toString() == messageId)
                return i;
        return -1;
    }
    QString activity() const
    {
        return messages.isEmpty() ? createdAt
                                  : messages.last().value(QStringLiteral("created_at")).toString();
    }
};
