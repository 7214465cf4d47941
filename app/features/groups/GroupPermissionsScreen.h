#pragma once

#include "features/groups/AdminScreen.h"
#include "models/AdminListModel.h"
#include "records/GroupMember.h"
#include "records/GroupPermissions.h"
#include "records/MemberRestriction.h"

#include <QCoro/QCoroTask>

#include <optional>

class AdminListView;

// What every ordinary member of a group may send and do, each switch saved
// the moment it flips, and the members with exceptions of their own.
class GroupPermissionsScreen : public AdminScreen {
    Q_OBJECT
public:
    explicit GroupPermissionsScreen(QString chatId, QWidget *parent = nullptr);

    const std::optional<GroupPermissions> &permissions() const { return m_permissions; }
    const std::optional<QList<MemberRestriction>> &restrictions() const { return m_restrictions; }
    const std::optional<QString> &changeError() const { return m_changeError; }

    QCoro::Task<> load();
    QCoro::Task<> setPermission(QString key, bool value);
    // Asks which member to restrict, then opens their restriction screen.
    QCoro::Task<> addException();
    // Who may get an exception: ordinary members without one, in server order.
    static QList<GroupMember> candidates(const QList<GroupMember> &members,
                                         const QList<MemberRestriction> &restrictions);
    // "Can't: Photos, Polls · until lifted".
    static QString exceptionLine(const MemberRestriction &restriction);
    AdminListView *exceptionList() const { return m_exceptions; }

protected:
    void build(QVBoxLayout *column) override;

private:
    QWidget *switchSection(const QString &title, const QString &footer, const QStringList &keys,
                           const QString &error);
    void openRestriction(const QString &userId, const QString &name,
                         const std::optional<MemberRestriction> &existing);

    QString m_chatId;
    AdminListModel *m_exceptionModel = nullptr;
    AdminListView *m_exceptions = nullptr;
    std::optional<GroupPermissions> m_permissions;
    std::optional<QList<MemberRestriction>> m_restrictions;
    std::optional<QString> m_loadError;
    std::optional<QString> m_changeError;
    std::optional<QString> m_pendingKey;
};
