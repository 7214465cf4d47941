#include "features/thread/ClickTask.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/net/ApiException.h"
#include "widgets/frame/SnackBarHost.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace ClickTaskParts {

QCoro::Task<> shown(QPointer<QWidget> widget, QCoro::Task<> task, QString area, QString what)
{
    try {
        co_await std::move(task);
    } catch (const OwnerGone &) {
    } catch (const ApiException &e) {
        logLine(area, what, currentExceptionText());
        if (widget)
            showSnackBar(widget, e.message(), 4000);
    } catch (...) {
        logLine(area, what, currentExceptionText());
        if (widget)
            showSnackBar(widget, QStringLiteral("Something went wrong. Try again."), 4000);
    }
}

} // namespace ClickTaskParts

void runFromClick(QWidget *widget, QCoro::Task<> task, const QString &area, const QString &what)
{
    runDetached(ClickTaskParts::shown(widget, std::move(task), area, what), area, what);
}
