#pragma once

#include "records/Story.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <optional>

class ApiService;

// The stories that replies quote, fetched once per story id for the account
// the session serves: every quote of one story shares one request. A story
// the server refuses with 404 or 403 stays gone; any other failure shows as
// gone too but is fetched again when its message is laid out anew. Kept for
// as long as the account is served; emptied on sign-out and switch.
class StoryQuotes : public QObject {
    Q_OBJECT
public:
    enum class State { Waiting, Found, Gone };
    struct Quote {
        State state = State::Waiting;
        std::optional<Story> story;
    };

    explicit StoryQuotes(QObject *parent = nullptr) : QObject(parent) {}

    // What is known of the story, starting its fetch when nothing is; with
    // `again`, a fetch that failed for lack of a connection starts anew once
    // retries were armed since it failed.
    Quote quote(ApiService &api, const QString &storyId, bool again = false);
    // A screen that builds its bubbles anew (a thread opening) lets the
    // failed fetches go again once each; a quote laid out over and over
    // while offline never loops on the network.
    void armRetries();
    // Takes back a quoted story as a viewer left it: changed in place (a
    // reaction) or deleted (none), so the quote and its next viewer agree.
    void revise(const QString &storyId, const std::optional<Story> &story);
    void clear();
    int size() const { return int(m_entries.size()); }

signals:
    void changed(const QString &storyId);

private:
    struct Entry {
        Quote quote;
        bool retry = false;
        bool armed = false;
    };

    void fetch(ApiService &api, const QString &storyId);
    void settle(const QString &storyId, quint64 generation, Entry entry);

    QHash<QString, Entry> m_entries;
    quint64 m_generation = 0;
};
