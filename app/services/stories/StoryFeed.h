#pragma once

#include "records/Story.h"
#include "records/StoryViewer.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QObject>

#include <optional>

class ApiService;

// The stories the server shows to the signed-in account, its own included,
// as one flat list in the server's order. The home tabs' dot, the story
// rings of the chat rows and the Updates tab all read this one list. The
// session keeps one for the account it serves and clears it on a switch.
class StoryFeed : public QObject {
    Q_OBJECT
public:
    explicit StoryFeed(QObject *parent = nullptr) : QObject(parent) {}

    const QList<Story> &stories() const { return m_stories; }
    // Replaces the whole list and tells the listeners.
    void setStories(QList<Story> stories);
    // Reloads the feed; a failure reaches the caller and keeps the list.
    // Loads are numbered: only the answer of the newest one is taken, so an
    // older answer that arrives late never replaces a newer list.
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

    // What the viewer does to one story; refusals reach the caller.
    // Reading another person's story is what records the view.
    static QCoro::Task<> reportView(ApiService &api, QString storyId);
    static QCoro::Task<> reply(ApiService &api, QString storyId, QString text);
    static QCoro::Task<> setReaction(ApiService &api, QString storyId, QString emoji);
    static QCoro::Task<> removeReaction(ApiService &api, QString storyId);
    static QCoro::Task<> remove(ApiService &api, QString storyId);
    static QCoro::Task<QList<StoryViewer>> viewers(ApiService &api, QString storyId);

signals:
    void changed();

private:
    QList<Story> m_stories;
    quint64 m_requests = 0;
};
