#pragma once

#include "models/AdminListModel.h"
#include "records/Invite.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QWidget>

#include <optional>

class AdminListView;
class GroupAdmin;
class QHelpEvent;
class QVBoxLayout;

// A chat's invite links on its info page: "New invite", the active links
// with their QR code, edit and revoke, and the revoked ones on request.
class InviteLinksSection : public QWidget {
    Q_OBJECT
public:
    InviteLinksSection(QString chatId, bool channel, QWidget *parent = nullptr);

    const std::optional<QList<Invite>> &invites() const { return m_invites; }
    const std::optional<QString> &error() const { return m_error; }
    bool showsRevoked() const { return m_showRevoked; }
    void setShowRevoked(bool on);

    QCoro::Task<> load();
    // Opens the sheet for a new invite (none) or the given one, then saves it.
    QCoro::Task<> edit(std::optional<Invite> invite);
    QCoro::Task<> revoke(QString code);
    QCoro::Task<> showQr(QString code);
    // "3 / 10 joined · expires 4 Jan 2027 18:00 · needs approval".
    static QString subtitleOf(const Invite &invite);
    static AdminListModel::Row rowOf(const Invite &invite);
    // The links still in use, and the revoked ones (shown on request).
    AdminListView *activeList() const { return m_active; }
    AdminListView *revokedList() const { return m_revoked; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    bool showButtonTip(AdminListView *list, QHelpEvent *event);
    AdminListView *makeList(const QString &name, const QString &title);
    void onAction(const QString &code, const QString &action, QPoint globalPos);
    std::optional<Invite> inviteOf(const QString &code) const;
    QPointer<GroupAdmin> admin() const;
    void failed(const std::exception_ptr &error, const QString &what);

    QString m_chatId;
    bool m_channel;
    std::optional<QList<Invite>> m_invites;
    std::optional<QString> m_error;
    bool m_showRevoked = false;
    QWidget *m_shown = nullptr;
    AdminListView *m_active = nullptr;
    AdminListView *m_revoked = nullptr;
    QVBoxLayout *m_layout = nullptr;
};
