#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <optional>

class QLineEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SettingsSearchResults;

// The settings home: a search field, the signed-in user's header, one row per
// settings area with a live value, help, and the two ways to log out. Any
// text in the search field shows the matching settings instead of the rows.
// The rows redraw whenever the chat store or the device settings change.
class SettingsScreen : public HomePage {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    SettingsSearchResults *results() const { return m_results; }
    bool searching() const;
    bool loggingOut() const { return m_loggingOut; }

    // Opens the screen a row or a search result names ("account", "privacy", ...).
    void open(const QString &target);
    // Log out of this device (false) or of every device of the account.
    QCoro::Task<> logout(bool all);
    // Reads the counts and the privacy-policy address again.
    QCoro::Task<> loadRowValues();

    // "everybody" reads "Everybody".
    static QString prettyWord(const QString &word);

private:
    void rebuildRows();
    void onSearchEdited(const QString &text);
    QWidget *header(QWidget *parent) const;
    void push(QWidget *screen);
    QCoro::Task<bool> refusedForQrDevice();
    static QWidget *placeholder(const QString &title);

    QLineEdit *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_rowsPage = nullptr;
    SettingsSearchResults *m_results = nullptr;
    bool m_loggingOut = false;
    std::optional<int> m_accountCount;
    std::optional<int> m_deviceCount;
    std::optional<int> m_folderCount;
    std::optional<QUrl> m_privacyPolicy;
    bool m_rebuildQueued = false;
};
