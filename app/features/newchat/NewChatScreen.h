#pragma once

#include "features/home/HomePage.h"
#include "records/Contact.h"

#include <QCoro/QCoroTask>

#include <optional>

class ChatListView;
class PeopleListModel;
class QLineEdit;
class QTimer;
class QToolButton;
class StateStack;

// Where something new starts: the new group, contact and channel forms, a
// contact sync and the invite, the saved contacts by last seen, and a search
// of the contacts and the server's people directory. Choosing a person opens
// the one-to-one chat in this screen's place.
class NewChatScreen : public HomePage {
    Q_OBJECT
public:
    // What shows below the rows: nothing, or one of the states.
    enum class State { None, Loading, Error, Empty, Searching, SearchError, NoResults };

    explicit NewChatScreen(QWidget *parent = nullptr);

    State state() const { return m_state; }
    PeopleListModel *model() const { return m_model; }
    ChatListView *view() const { return m_view; }
    bool searchOpen() const { return m_searchOpen; }
    QLineEdit *searchField() const { return m_search; }
    const QString &query() const { return m_query; }
    bool searching() const { return m_searching; }
    const std::optional<QString> &openingId() const { return m_openingId; }

    QCoro::Task<> load();
    QCoro::Task<> sync();
    void toggleSearch();
    void onQuery(const QString &text);
    QCoro::Task<> open(PublicUser user);
    void activate(int row);

private:
    QCoro::Task<> searchPeople(QString query);
    void newContact();
    void refresh();
    void showState(State state);
    void fitList();

    std::optional<QList<Contact>> m_contacts;
    std::optional<QString> m_error;
    bool m_syncing = false;
    std::optional<QString> m_openingId;
    bool m_searchOpen = false;
    QString m_query;
    QList<PublicUser> m_people;
    bool m_searching = false;
    std::optional<QString> m_searchError;
    State m_state = State::None;

    QLineEdit *m_search = nullptr;
    QToolButton *m_toggle = nullptr;
    QToolButton *m_refresh = nullptr;
    QTimer *m_debounce = nullptr;
    PeopleListModel *m_model = nullptr;
    ChatListView *m_view = nullptr;
    StateStack *m_stateArea = nullptr;
};
