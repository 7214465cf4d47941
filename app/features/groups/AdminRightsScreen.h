#pragma once

#include "features/home/HomePage.h"
#include "records/Chat.h"
#include "records/GroupMember.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>

#include <optional>

class SectionTextField;
class QScrollArea;

// Promotes a member, edits an admin's or moderator's role, rights and custom
// title, dismisses them, or (on the owner's own entry) sets the owner's title
// and anonymity. It emits saved() before it closes after a change; the page
// that opened it reloads then.
class AdminRightsScreen : public HomePage {
    Q_OBJECT
public:
    AdminRightsScreen(Chat chat, GroupMember member, QWidget *parent = nullptr);

    const QString &role() const { return m_role; }
    const QHash<QString, bool> &rights() const { return m_rights; }
    const std::optional<QString> &error() const { return m_error; }
    bool ownEntry() const { return m_member.isOwner; }
    bool promoting() const { return m_member.role == QLatin1String("member"); }
    SectionTextField *titleField() const { return m_title; }

    void chooseRole(const QString &role);
    void setRight(const QString &key, bool on);
    // Saves the choices; "member" (the dismissal) sends only the role.
    QCoro::Task<> save(std::optional<QString> forcedRole = std::nullopt);
    QCoro::Task<> dismiss();

signals:
    void saved();

private:
    void refresh();
    QString name() const;

    Chat m_chat;
    GroupMember m_member;
    QString m_role;
    QHash<QString, bool> m_rights;
    bool m_busy = false;
    std::optional<QString> m_error;
    SectionTextField *m_title = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_check = nullptr;
};
