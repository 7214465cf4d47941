#pragma once

#include "services/chats/ThreadKey.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <optional>

class EncryptedStore;

// The unsent text of each thread on the local disk, sealed like every other
// local record, so a draft survives a restart and one the server has not
// accepted yet is not lost. One record per thread key in the namespace
// "drafts-" + the account's user id: {"body": text, "pending": bool}, where
// pending means the server has not taken the text as the chat's draft yet.
// Nothing here raises and nothing is held in memory.
class LocalDrafts {
public:
    LocalDrafts() = delete;

    struct Draft {
        QString body;
        bool pending = false;
        bool operator==(const Draft &) const = default;
    };

    // None when the record is missing, malformed or unreadable.
    static QCoro::Task<std::optional<Draft>> read(QString userId, ThreadKey thread);
    static QCoro::Task<> write(QString userId, ThreadKey thread, QString body, bool pending);
    static QCoro::Task<> clear(QString userId, ThreadKey thread);
    // Moves the drafts older versions kept in the preferences store
    // ("draft:" + user id + ":" + thread key) into the sealed store, once at
    // start; what cannot be moved now stays for the next start.
    static QCoro::Task<> migrate();

    static QString nameSpaceOf(const QString &userId);

private:
    // The account's record store, or none when the id cannot name a folder.
    static std::optional<EncryptedStore> store(const QString &userId);
};
