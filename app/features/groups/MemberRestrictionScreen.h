#pragma once

#include "features/groups/AdminScreen.h"
#include "records/GroupPermissions.h"
#include "records/MemberRestriction.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QHash>

#include <functional>
#include <optional>

// Creates, edits or lifts one member's exception to a group's permissions:
// what they lose and for how long. Emits saved() before it closes after a
// save or a lift.
class MemberRestrictionScreen : public AdminScreen {
    Q_OBJECT
public:
    enum class Duration { Keep, Lifted, Day, Week, Month };

    MemberRestrictionScreen(QString chatId, QString userId, QString name, GroupPermissions group,
                            std::optional<MemberRestriction> existing, QWidget *parent = nullptr);

    const QHash<QString, bool> &allowed() const { return m_allowed; }
    Duration duration() const { return m_duration; }
    const std::optional<QString> &error() const { return m_error; }
    bool canSave() const;

    void setAllowed(const QString &key, bool on);
    void choose(Duration duration);
    QCoro::Task<> save();
    QCoro::Task<> lift();

    // The clock the lengths count from; tests set their own.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

signals:
    void saved();

protected:
    void build(QVBoxLayout *column) override;

private:
    void refreshBar();
    QWidget *permissionSection(const QString &title, const QStringList &keys, const QString &error);
    QCoro::Task<> finish(QCoro::Task<> request, QString general, QString what);

    QString m_chatId;
    QString m_userId;
    QString m_name;
    GroupPermissions m_group;
    std::optional<MemberRestriction> m_existing;
    QHash<QString, bool> m_allowed;
    Duration m_duration;
    bool m_busy = false;
    std::optional<QString> m_error;
    QWidget *m_check = nullptr;
};
