#pragma once

#include "models/TimelineRoles.h"
#include "services/chats/MessageWindow.h"
#include "services/chats/ThreadKey.h"

#include <QCoro/QCoroTask>

#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <optional>

class ChatsStore;

// One thread as an item model: the store's message window of the thread
// (stored messages ascending by sequence, then this device's pending sends).
// It owns no rows; every change of the window is forwarded as the window
// announces it (an arriving message is one insert, an edit one dataChanged),
// never a reset per event. Older pages come in through fetchMore, which only
// answers while the view has opened its gate (the list's top is near), since
// a chat list is read from its bottom.
//
// A long window shows its newest rows first and reveals the older loaded
// ones a step at a time through the same fetchMore, before asking the store
// for an older page; a jump reveals down from its target.
//
// Beyond the window it holds only what the screen decides about rows: the
// sequence that carries the unread divider, the row highlighted after a jump
// and messages fetched from outside the window (quotes, search hits).
class TimelineModel : public QAbstractListModel {
    Q_OBJECT
public:
    TimelineModel(ChatsStore *store, const ThreadKey &key, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // OutgoingActionRole: retries or cancels a pending media item.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    const ThreadKey &key() const { return m_key; }
    MessageWindow *window() const { return m_window; }
    // The row of a message id (a pending send's client message id), or -1.
    int rowOf(const QString &messageId) const;
    const Message &messageAt(int row) const;
    bool isPendingRow(int row) const;
    int storedCount() const;

    // Older pages load only while the gate is open (the screen opened the
    // thread and its list's top is near).
    void setOlderWanted(bool wanted);
    // Shows the loaded rows down from the message's (false: not loaded).
    bool revealMessage(const QString &messageId);
    // Loaded rows above the first row shown.
    int hiddenCount() const { return m_hidden; }
    bool loadingOlder() const { return m_loadingOlder; }
    // Older messages exist: loaded ones not shown yet, or a page the store
    // can still ask for. The first row then carries LoadOlderRole.
    bool olderAvailable() const;
    // The "Load older messages" button: the next older step at once,
    // wherever the list stands.
    void loadOlderNow();

    void setDividerSequence(std::optional<qint64> sequence);
    std::optional<qint64> dividerSequence() const { return m_dividerSeq; }
    void setHighlightId(const QString &messageId);
    const QString &highlightId() const { return m_highlightId; }
    // Whether a call entry offers to call again (not while selecting); its
    // accessible text then ends in ". Call back".
    void setCallBackOffered(bool offered);
    // A message held outside the window (a fetched quote, a search hit).
    void addKnownMessage(const Message &message);
    std::optional<Message> knownMessage(const QString &messageId) const;

    // "sender, text, time": what a screen reader reads for a row.
    QString accessibleText(int row) const;
    // Who wrote a message, as its quotes name them: "You", the sender's name,
    // the chat for anonymous posts and unknown peers of a direct chat.
    QString authorName(const Message &message) const;

signals:
    // An older page was asked for (true) or has arrived or failed (false).
    void loadingOlderChanged(bool loading);

private:
    void connectWindow();
    void reveal(int count);
    void changeRows(int first, int last, const QList<int> &roles = {});
    void dayNeighbourChanged(int row);
    void senderChanged(const QString &userId);
    QCoro::Task<> loadOlder();
    // Moves LoadOlderRole to the row that now comes first, or takes it away.
    void refreshLoadOlder();
    bool isOwn(const Message &message) const;
    QString senderName(const Message &message) const;
    TimelineRoles::SendState sendState(int row) const;
    // The store's pending media item a pending row shows, or null.
    const OutgoingMedia *outgoingMediaAt(int row) const;
    void pendingRowsChanged();
    bool startsDay(int row) const;

    QPointer<ChatsStore> m_store;
    ThreadKey m_key;
    QPointer<MessageWindow> m_window;
    std::optional<qint64> m_dividerSeq;
    QString m_highlightId;
    bool m_callBackOffered = true;
    QHash<QString, Message> m_known;
    bool m_olderWanted = false;
    bool m_loadingOlder = false;
    // The oldest loaded rows not shown yet, and the state of a window change
    // between its "about to" and "done" signals.
    int m_hidden = 0;
    int m_insertingHidden = 0;
    int m_removingHidden = 0;
    bool m_removingVisible = false;
    bool m_movingAsReset = false;
    bool m_revealing = false;
    // The message whose row carries the button, empty when none does.
    QString m_loadOlderOn;
};
