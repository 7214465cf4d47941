#pragma once

#include "features/home/HomePage.h"

#include <QtCore/QPointer>

#include <exception>
#include <functional>
#include <optional>

class GroupAdmin;
class QScrollArea;
class QVBoxLayout;
class SettingsRow;

// What the administration screens pushed from a group's or channel's page
// share: a scrolling column rebuilt from the screen's state, the account's
// administration, and the text a failure shows.
class AdminScreen : public HomePage {
    Q_OBJECT
public:
    explicit AdminScreen(const QString &title, QWidget *parent = nullptr);

    // The server's message when it refused, or the text of a server that
    // was not reached; none when something else failed.
    static std::optional<QString> refusalText(const std::exception_ptr &error);
    // The failure's text: the server's refusal, else (the server not
    // reached, or any other failure) the screen's general text; a failure
    // that is neither a refusal nor an unreachable server is logged as
    // "groups: what: error". With unreadableIsGeneral, an answer that could
    // not be read is told (and logged) like one that never came.
    static QString failureText(const std::exception_ptr &error, const QString &general, const QString &what,
                               bool unreadableIsGeneral = false);
    // A tappable row named for tests and screen readers.
    static SettingsRow *tapRow(const QString &key, const QString &icon, const QString &title,
                               const QString &subtitle, std::function<void()> tap, bool chevron = true);

    // Pushes a screen over the one the widget is on.
    static void push(QWidget *from, QWidget *screen);

protected:
    // Fills a fresh column; the old one goes once the new one shows.
    virtual void build(QVBoxLayout *column) = 0;
    void refresh();
    // A widget that outlives the columns (a list view keeps its place and
    // focus): refresh takes it back from the old column when the new one
    // does not show it.
    void keep(QWidget *widget);
    QPointer<GroupAdmin> admin() const;

private:
    QScrollArea *m_scroll = nullptr;
    QList<QPointer<QWidget>> m_kept;
};
