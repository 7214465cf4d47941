#pragma once

#include "records/Story.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QObject>

#include <optional>

class ApiService;

// The stories the server shows to the signed-in account, its own included,
// as one flat list in the server's order. The home tabs' dot, the story
// rings of the chat rows and the stories screens all read this one list.
class StoryFeed : public QObject {
    Q_OBJECT
public:
    static StoryFeed &instance();

    const QList<Story> &stories() const { return m_stories; }
    // Replaces the whole list and tells the listeners.
    void setStories(QList<Story> stories);
    // Reloads the feed; a failure reaches the caller and keeps the list.
    // Loads are not merged: the answer that arrives last wins.
    QCoro::Task<> load(ApiService &api);
    // Empties the list and tells the listeners, also when it was empty. The
    // answers of loads asked before it are dropped: they may be another
    // account's.
    void clear();

    // Whether a story not posted by this user is still unviewed (with no
    // user, any unviewed story counts).
    bool hasUnseen(const std::optional<QString> &userId) const;
    // The author's stories in viewing order: the reverse of the feed's.
    QList<Story> of(const QString &authorId) const;

signals:
    void changed();

private:
    StoryFeed() = default;

    QList<Story> m_stories;
    int m_clears = 0;
};
