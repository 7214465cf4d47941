/*
 * Rebuilds a whole scrolling column from a screen's state each time that state changes, and sorts
 * failures into texts to show and lines to log. A subclass changes its fields and calls refresh(),
 * which runs its build() on a fresh column and swaps that in. Widgets handed to keep() survive the
 * swap; everything else in the old column is deleted.
 */
#include "features/groups/AdminScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/Log.h"
#include "services/groups/GroupAdmin.h"
#include "services/session/ServerFailure.h"
#include "widgets/frame/Navigator.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/settings/SettingsRow.h"

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

// Leaves the column empty: build() is pure virtual here, so the subclass calls refresh() once its
// own members are ready.
AdminScreen::AdminScreen(const QString &title, QWidget *parent) : HomePage(title, parent)
{
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    setBody(m_scroll);
}

std::optional<QString> AdminScreen::refusalText(const std::exception_ptr &error)
{
    // An unreachable server is a refusal too: its text says so.
    if (!ServerFailure::codeOf(error))
        return std::nullopt;
    return ServerFailure::messageOf(error);
}

// A refusal with a code returns its message and isn't logged. "network_unavailable" gives the
// general text, also unlogged. An error without a code, or "invalid_response" when the flag is
// set, gives the general text and is logged.
QString AdminScreen::failureText(const std::exception_ptr &error, const QString &general, const QString &what,
                                 bool unreadableIsGeneral)
{
    const bool unreadable =
        unreadableIsGeneral && ServerFailure::codeOf(error) == QLatin1String("invalid_response");
    // For an unreachable server the screen's own text says what that
    // leaves undone.
    if (ServerFailure::codeOf(error) != QLatin1String("network_unavailable") && !unreadable) {
        if (const std::optional<QString> told = refusalText(error))
            return *told;
    }
    if (!ServerFailure::codeOf(error) || unreadable) {
        // Rethrown so that currentExceptionText() has a current exception to describe.
        try {
            std::rethrow_exception(error);
        } catch (...) {
            logLine(QStringLiteral("groups"), what, currentExceptionText());
        }
    }
    return general;
}

// The row has no parent yet; the caller has to put it into a layout or parent.
SettingsRow *AdminScreen::tapRow(const QString &key, const QString &icon, const QString &title,
                                 const QString &subtitle, std::function<void()> tap, bool chevron)
{
    SettingsRow::Options options;
    options.icon = Icons::icon(icon, Qt::white);
    options.title = title;
    options.subtitle = subtitle;
    options.chevron = chevron;
    options.onTap = std::move(tap);
    auto *row = new SettingsRow(options);
    row->setObjectName(key);
    row->setAccessibleName(title);
    return row;
}

void AdminScreen::refresh()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 24);
    column->setSpacing(12);
    build(column);
    column->addStretch(1);
    // Taken out first because setWidget() deletes the widget it replaces, and kept widgets may
    // still be inside it.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(content);
    if (old) {
        for (const QPointer<QWidget> &kept : std::as_const(m_kept))
            if (kept && old->isAncestorOf(kept)) {
                kept->hide();
                kept->setParent(this);
            }
        // Deleted later, since the refresh may have been started by a widget in this very column,
        // such as a retry button.
        old->deleteLater();
    }
}

// Leaves the widget hidden, so build() must show it as well as add it.
void AdminScreen::keep(QWidget *widget)
{
    widget->hide();
    widget->setParent(this);
    m_kept.append(widget);
}

// Null when the screen has no AppScope; callers check before each use.
QPointer<GroupAdmin> AdminScreen::admin() const
{
    AppScope *scope = AppScope::of(const_cast<AdminScreen *>(this));
    return scope ? scope->groupAdmin() : nullptr;
}

void AdminScreen::push(QWidget *from, QWidget *screen)
{
    if (Navigator *navigator = Navigator::of(from))
        navigator->push(screen);
    else
        PopupRouting::openScreen(from, screen);
}
