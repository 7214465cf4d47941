#pragma once

#include "services/session/SessionService.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

// Tells a person the server banned or suspended their account, until when and
// why when the server says so; "OK" leads on to the next screen.
class BannedScreen : public QWidget {
    Q_OBJECT
public:
    // Builds the page that "OK" leads to (none: the welcome screen).
    using NextPage = std::function<QWidget *()>;

    BannedScreen(ServerRefusal ban, NextPage next, QWidget *parent = nullptr);

    // The details' "until" as local time; none when absent or not a time.
    static std::optional<QDateTime> untilOf(const ServerRefusal &ban);
    // The details' "reason" trimmed; none when absent or blank.
    static std::optional<QString> reasonOf(const ServerRefusal &ban);
    // "You can use Kestrano again after Fri, Jul 18, 3:07 PM."
    static QString untilText(const QDateTime &localTime);

private:
    void proceed();

    NextPage m_next;
};
