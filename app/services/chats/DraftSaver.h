#pragma once

#include "records/Chat.h"
#include "services/chats/ThreadKey.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>
#include <optional>

class ChatsStore;
class QTimer;

// Keeps one thread's unsent text: saved 800 ms after the last change to the
// server (threads without a topic) and to the local drafts, where a copy
// marked pending covers the time until the server has it. Server saves run
// one after another in the order they were started, so the text typed last
// is the one the server keeps, and only the newest save may remove the local
// copy once the server confirmed it.
class DraftSaver : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 800;

    DraftSaver(ChatsStore *store, QString chatId, std::optional<QString> topicId, QObject *parent = nullptr);
    ~DraftSaver() override;

    // The composer's text changed: save it once typing pauses.
    void queue(const QString &text);
    // Saves at once when a save is waiting for the pause (leaving the screen,
    // starting an edit).
    void flush(const QString &text);
    bool waiting() const;
    // Cancels the pause and hands over the saves still running, for a send to
    // wait for; none when nothing runs.
    std::optional<QCoro::Task<>> takePendingSave();
    // The text left as a message: forget it here and on the disk.
    void sent();
    // The text to show when the thread opens: a pending local copy (sent to
    // the server again), else the server's draft; none when there is none.
    QCoro::Task<std::optional<QString>> restore(Chat chat);
    // Sends a pending local copy again (the socket reopened).
    QCoro::Task<> retryPending();
    // Clears the server draft once the saves before have finished.
    void clearServerDraftAfter(std::optional<QCoro::Task<>> before);

    const QString &savedText() const { return m_saved; }

    // The order of the server saves (defined with the saver).
    struct Turns;

private:
    void saveIfChanged(const QString &text);
    void store(const QString &text);
    QCoro::Task<> storeOnServer(QString text, quint64 turn, QCoro::Task<> localWrite);
    QString userId() const;
    ThreadKey threadKey() const;
    // One local write (a body) or removal (none), in issue order.
    QCoro::Task<> local(std::optional<QString> body, bool pending);

    QPointer<ChatsStore> m_store;
    QString m_chatId;
    std::optional<QString> m_topicId;
    QTimer *m_timer = nullptr;
    QString m_timerText;
    QString m_saved;
    std::shared_ptr<Turns> m_turns;
};
