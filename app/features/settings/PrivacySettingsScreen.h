#pragma once

#include "features/home/HomePage.h"
#include "records/PrivacyExceptions.h"

#include <QCoro/QCoroTask>
#include <QtCore/QMap>

#include <optional>

// Who may reach or see the user and how the account is guarded: the
// security rows with live statuses, one row per privacy setting with its
// exception counts, the contact switches and the deletion of synced contacts
// and of every cloud draft. It follows the user record in the chat store.
class PrivacySettingsScreen : public HomePage {
    Q_OBJECT
public:
    explicit PrivacySettingsScreen(QWidget *parent = nullptr);

    bool busy() const { return m_busy; }
    // Whether a status or the exception lists are still on their way.
    bool loading() const { return m_loads > 0; }
    // Whether a refresh (the bar's button or F5) is running.
    bool refreshing() const { return m_refreshes > 0; }
    const QString &error() const { return m_error; }
    const std::optional<QMap<QString, PrivacyExceptions>> &exceptions() const { return m_exceptions; }

    QCoro::Task<> loadExceptions();
    QCoro::Task<> loadSecurityState();
    // Reloads the statuses and the exceptions side by side; ends when both have.
    QCoro::Task<> reload();
    QCoro::Task<> setBroadcastJoinToContacts(bool on);
    QCoro::Task<> setSuggestFrequentContacts(bool on);
    QCoro::Task<> deleteSyncedContacts();
    QCoro::Task<> clearAllDrafts();
    QCoro::Task<> chooseDefaultAutoDelete();
    void openKey(const QString &key);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild();
    void showRefreshing();
    void push(QWidget *screen, bool reloadStatuses);
    QCoro::Task<> updateAccount(struct MeUpdate update);
    QCoro::Task<> lookUp(std::optional<QString> *status, QCoro::Task<QString> lookup);
    QCoro::Task<> runCleanup(QString name, QString title, QString text, bool drafts);

    bool m_busy = false;
    int m_loads = 0;
    int m_refreshes = 0;
    class QToolButton *m_refresh = nullptr;
    class ProgressIndicator *m_refreshing = nullptr;
    QString m_error;
    std::optional<QMap<QString, PrivacyExceptions>> m_exceptions;
    QString m_exceptionsError;
    std::optional<QString> m_twoStep;
    std::optional<QString> m_passcode;
    std::optional<QString> m_blocked;
    std::optional<QString> m_devices;
};
