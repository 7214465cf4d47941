#pragma once

#include "records/Message.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QListView>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class MessageListModel;

// The building blocks of the information pages of users, groups and channels.
namespace ProfileBlocks {

// The count, with "+" behind it when more exist; "…" while it is not known.
QString countLabel(std::optional<qint64> count, bool more);
// The page content at the top centre, at most 720 pixels wide.
QWidget *infoPageWidth(QWidget *child);
// Mutes (after the duration sheet) or unmutes the chat through the store and
// confirms in a snack bar; a server refusal shows its message.
QCoro::Task<> toggleChatMute(QWidget *context, QString chatId, bool muted);

} // namespace ProfileBlocks

// A row of equal rounded tiles under a page's head, each a symbol above a
// one-line label in the accent colour.
class ProfileQuickActions : public QWidget {
    Q_OBJECT
public:
    struct Action {
        QString icon;
        QString label;
        QString key;
        std::function<void()> run;
    };
    explicit ProfileQuickActions(const QList<Action> &actions, QWidget *parent = nullptr);
};

// Round thumbnails of a chat's pinned messages (deleted ones left out); a
// tile opens the chat at that message. Shows nothing without pins.
class ProfileHighlights : public QListView {
    Q_OBJECT
public:
    ProfileHighlights(QString chatId, QWidget *parent = nullptr);
    void setMessages(const QList<Message> &messages);
    MessageListModel *model() const { return m_model; }
    // Where a pinned message's picture is read from, made absolute: the
    // media's thumbnail, or a photo's own file; none without media or
    // address, or behind a spoiler.
    static std::optional<QString> pictureAddress(const Message &message);

private:
    QString m_chatId;
    MessageListModel *m_model = nullptr;
};
