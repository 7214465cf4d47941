#pragma once

#include "records/Chat.h"
#include "records/Topic.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

struct AvatarSpec;
class ChatsStore;
class QLineEdit;
class QListWidget;

// Asks for one chat to post into: a title, a search over the chats' titles,
// Saved Messages at the top and the chat list's chats (fixed when it opens),
// with an optional footer of the caller's own below the list.
class ChatPicker : public QDialog {
    Q_OBJECT
public:
    // The answer for the Saved Messages row, before it is resolved.
    static inline const QString kSaved = QStringLiteral(":saved");

    ChatPicker(QWidget *context, const QString &title, QList<Chat> candidates, QWidget *footer = nullptr);

    // The candidates of the store's chat list (no Saved Messages; `where`
    // filters further). Shows the picker; the chosen chat's id (Saved
    // Messages fetched from the server when chosen), or none.
    static QCoro::Task<std::optional<QString>> pick(QWidget *context, ChatsStore *store, QString title,
                                                    QWidget *footer = nullptr,
                                                    std::function<bool(const Chat &)> where = {});
    // Whether the user may post content into the chat at all.
    static bool canShareTo(const Chat &chat);

    const std::optional<QString> &chosen() const { return m_chosen; }
    void choose(const QString &id);
    QLineEdit *search() const { return m_search; }
    QListWidget *list() const { return m_list; }
    // The shown rows' ids (":saved" for Saved Messages).
    QStringList shownIds() const;

private:
    void refill();
    // The chat's photo when it has arrived; the first ask starts its load.
    QImage photoFor(const AvatarSpec &look);
    void photoArrived(const QString &url, QImage image);

    QList<Chat> m_candidates;
    QLineEdit *m_search = nullptr;
    QListWidget *m_list = nullptr;
    QWidget *m_empty = nullptr;
    std::optional<QString> m_chosen;
    QHash<QString, QImage> m_photos; // by address; null while it loads
};

// The target of a forward: the chat, the picker's two options and, for a
// forum group, the topic.
struct ForwardTarget {
    QString chatId;
    bool hideSender = false;
    bool silent = false;
    std::optional<Topic> topic;
};

// The chat picker titled "Forward to…" with "Hide sender's name" and "Send
// without sound" below the list; a forum group then asks for its topic (no
// topic, no target).
QCoro::Task<std::optional<ForwardTarget>> pickForwardTarget(QWidget *context, ChatsStore *store);
