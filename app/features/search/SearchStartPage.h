#pragma once

#include "records/Chat.h"
#include "services/search/RecentSearches.h"

#include <QtWidgets/QScrollArea>

#include <functional>
#include <optional>

class QVBoxLayout;

// What search shows before anything is typed: a strip of the people the user
// talks to most recently and the recent searches, each opened with one tap.
// Few rows (at most 10 people and 20 searches), so they are plain widgets.
class SearchStartPage : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kPeople = 10;

    explicit SearchStartPage(QWidget *parent = nullptr);

    // The direct chats of the strip: Saved Messages first, then by activity,
    // newest first, chats without a time last; at most ten.
    static QList<Chat> people(const QList<Chat> &chats);
    // "Saved" for Saved Messages, else the first word of the title.
    static QString personLabel(const Chat &chat);

    using ChatLookup = std::function<std::optional<Chat>(const QString &id)>;
    void show(const QList<Chat> &chats, const QList<RecentSearch> &recents, const ChatLookup &chatById);

signals:
    void personOpened(const QString &chatId);
    void recentOpened(const RecentSearch &entry);
    void recentRemoved(const QString &id);
    void clearRequested();

private:
    QWidget *peopleStrip(const QList<Chat> &people);
    QWidget *recentRow(const RecentSearch &entry, const std::optional<Chat> &chat);

    QWidget *m_content = nullptr;
};
