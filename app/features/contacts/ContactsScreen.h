#pragma once

#include "features/home/HomePage.h"
#include "records/Contact.h"

#include <QCoro/QCoroTask>

#include <optional>

class ChatListView;
class ContactsModel;
class QLineEdit;
class StateStack;
class QToolButton;

// The saved contacts of the account, searchable and sorted by name or by
// last seen, with the "People you talk to" suggestions below them: a tap
// opens the one-to-one chat, the edit mark (or "Add") opens the contact form;
// the bar offers recent calls, the sort order and a contact sync.
class ContactsScreen : public HomePage {
    Q_OBJECT
public:
    enum class Body { Syncing, Loading, Error, Invite, List };

    explicit ContactsScreen(QWidget *parent = nullptr);

    Body body() const { return m_bodyKind; }
    ContactsModel *model() const { return m_model; }
    ChatListView *view() const { return m_view; }
    bool byLastSeen() const { return m_byLastSeen; }

    QCoro::Task<> load();
    QCoro::Task<> sync();
    QCoro::Task<> openChat(PublicUser user);
    QCoro::Task<> edit(PublicUser user, std::optional<Contact> contact);
    void activate(int row, bool trailing);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void showBody(Body body);

    QList<Contact> m_contacts;
    QList<PublicUser> m_suggestions;
    bool m_loading = true;
    bool m_syncing = false;
    std::optional<QString> m_error;
    bool m_byLastSeen = false;
    Body m_bodyKind = Body::Loading;

    QToolButton *m_sort = nullptr;
    QToolButton *m_syncButton = nullptr;
    StateStack *m_stack = nullptr;
    QWidget *m_listPage = nullptr;
    QLineEdit *m_search = nullptr;
    ChatListView *m_view = nullptr;
    ContactsModel *m_model = nullptr;
    QPoint m_pressAt;
};
