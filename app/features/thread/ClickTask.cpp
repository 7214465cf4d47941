/*
 * Puts a click's task inside a second coroutine that awaits it and absorbs its exceptions, and
 * hands that outer coroutine to runDetached.
 */
#include "features/thread/ClickTask.h"

#include "core/Async.h"
#include "core/Log.h"
#include "services/session/ServerFailure.h"
#include "widgets/frame/SnackBarHost.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace ClickTaskParts {

// Everything is taken by value because the coroutine can outlive the references its caller held.
// The QPointer turns null if the widget is destroyed while the task is suspended; an error is then
// still logged, but no snack bar is shown.
QCoro::Task<> shown(QPointer<QWidget> widget, QCoro::Task<> task, QString area, QString what)
{
    try {
        co_await std::move(task);
    } catch (const OwnerGone &) {
    } catch (...) {
        logLine(area, what, currentExceptionText());
        // A server's refusal is told in its own words.
        if (widget)
            showSnackBar(widget,
                         ServerFailure::messageOf(std::current_exception())
                             .value_or(QStringLiteral("Something went wrong. Try again.")),
                         4000);
    }
}

} // namespace ClickTaskParts

void runFromClick(QWidget *widget, QCoro::Task<> task, const QString &area, const QString &what)
{
    runDetached(ClickTaskParts::shown(widget, std::move(task), area, what), area, what);
}
