#pragma once

#include "records/Invite.h"
#include "services/groups/GroupRules.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class QLineEdit;
class QVBoxLayout;
class SectionTextField;

// Creates or edits an invite link's options: name, expiry, admin approval
// and usage limit. It never calls the server; it answers the options body.
class InviteSheet : public QDialog {
    Q_OBJECT
public:
    InviteSheet(QWidget *context, std::optional<Invite> invite);

    const QString &expiryLabel() const { return m_expiryLabel; }
    const QString &limitLabel() const { return m_limitLabel; }
    const std::optional<QDateTime> &customExpiry() const { return m_customExpiry; }
    bool approval() const { return m_approval; }
    SectionTextField *nameField() const { return m_name; }
    QLineEdit *customLimitField() const { return m_customLimit; }
    // "Enter 1 to 99999." while a custom limit cannot be used, else none.
    std::optional<QString> limitError() const;
    JsonBody body() const;

    void chooseExpiry(const QString &label);
    void chooseLimit(const QString &label);
    void setApproval(bool on);
    // The day-then-time picker; a moment not after now changes nothing.
    QCoro::Task<> pickDate();

    // The clock; tests set their own.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    // Shows the sheet; the body, or none when dismissed.
    static QCoro::Task<std::optional<JsonBody>> ask(QWidget *context, std::optional<Invite> invite);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    // Once laid out: tall enough for the chips as they wrap at this width.
    void fitLater();
    QWidget *chips(const QStringList &labels, const QString &selected, bool enabled, const QString &keyPrefix,
                   std::function<void(const QString &)> choose, const QString &customText = {});

    bool m_editing;
    QString m_expiryLabel = QStringLiteral("Never");
    std::optional<int> m_expiryHours;
    std::optional<QDateTime> m_customExpiry;
    // The edited invite's expiry when it could not be read: sent back unchanged.
    std::optional<QString> m_unreadExpiry;
    bool m_approval = false;
    QString m_limitLabel = QStringLiteral("Unlimited");
    std::optional<int> m_maxUses;
    SectionTextField *m_name = nullptr;
    QLineEdit *m_customLimit = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_layout = nullptr;
};
