#pragma once

#include "features/groups/AdminScreen.h"
#include "records/Contact.h"
#include "records/PublicUser.h"

#include <QCoro/QCoroTask>
#include <QtCore/QSet>

#include <optional>

class ProgressIndicator;
class QLineEdit;
class QTimer;

// Adds people to a group one at a time: the contacts who are not members
// yet, filtered by what is typed, and anybody found by their exact public
// username.
class AddMembersScreen : public AdminScreen {
    Q_OBJECT
public:
    AddMembersScreen(QString groupId, QSet<QString> memberIds, QWidget *parent = nullptr);

    const std::optional<QList<Contact>> &contacts() const { return m_contacts; }
    const std::optional<PublicUser> &found() const { return m_found; }
    bool searching() const { return m_searching; }
    const std::optional<QString> &actionError() const { return m_actionError; }
    const QSet<QString> &added() const { return m_added; }
    QLineEdit *searchField() const { return m_search; }
    // The contacts listed for the text typed now, in the list's order.
    QList<Contact> listed() const;

    QCoro::Task<> load();
    QCoro::Task<> add(PublicUser user, QString name);
    // Sends the pending lookup now instead of when its timer fires.
    void lookUpNow();

protected:
    void build(QVBoxLayout *column) override;

private:
    void onSearch();
    QCoro::Task<> lookUp(QString name);
    QWidget *personRow(const PublicUser &user, const QString &name);

    QString m_groupId;
    QSet<QString> m_memberIds;
    std::optional<QList<Contact>> m_contacts;
    std::optional<QString> m_loadError;
    std::optional<QString> m_actionError;
    std::optional<QString> m_adding;
    QSet<QString> m_added;
    std::optional<PublicUser> m_found;
    bool m_searching = false;
    QLineEdit *m_search = nullptr;
    QWidget *m_searchBox = nullptr;
    ProgressIndicator *m_spinner = nullptr;
    QTimer *m_timer = nullptr;
};
