#pragma once

#include "services/session/SessionService.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QVBoxLayout;
class QToolButton;

// The side menu of a chat list, over its pane: the signed-in account with the
// day/night switch and the accounts section, then every account-wide screen.
// A click on the dimmed rest closes it, as does Escape.
class HomeDrawer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 290;

    explicit HomeDrawer(QWidget *parent);

    bool accountsShown() const { return m_accountsShown; }
    void setAccountsShown(bool shown);
    // The header title: display name, else username, else "Your account".
    QString headerTitle() const;

    // Opens the account's Saved Messages (fetched from the server) in the
    // conversation pane or as a page; failures show in a snack bar.
    static QCoro::Task<> openSavedMessages(QWidget *context);

signals:
    void openFoldersRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> readAccounts();
    void build();
    void close();
    QWidget *item(const QString &name, const QString &icon, const QString &text, std::function<void()> action,
                  qint64 badge = 0, const QString &badgeName = {});
    // An account's row: its avatar (the photo only for the active one), the
    // text, and for the active one an accent check mark.
    QWidget *accountItem(const SignedInAccount &account, bool active, const QString &photo);
    void openPopup(QWidget *screen);

    QWidget *m_panel = nullptr;
    QVBoxLayout *m_list = nullptr;
    bool m_accountsShown = false;
    QList<SignedInAccount> m_accounts;
    std::optional<QString> m_activeUserId;
};
