/*
 * Awaits the start-up coroutine and turns an exception from it into a log line and an error view.
 */
#include "StartUp.h"

#include "core/Async.h"
#include "core/Log.h"
#include "widgets/state/ErrorStateView.h"

#include <QtWidgets/QLayout>
#include <QtWidgets/QVBoxLayout>

namespace {

void showStartFailure(QWidget *container, const QString &reason)
{
    // Whatever was built before the failure goes; the view takes its place.
    for (QWidget *child : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->deleteLater();
    // A widget takes one layout, so an existing one is reused for the error view.
    QLayout *layout = container->layout() ? container->layout() : new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new ErrorStateView(QStringLiteral("Kestrano couldn't start: ") + reason, {}, container);
    view->setObjectName(QStringLiteral("start-failure"));
    layout->addWidget(view);
    view->show();
}

} // namespace

QCoro::Task<> runStartUp(QCoro::Task<> steps, QPointer<QWidget> container)
{
    try {
        co_await std::move(steps);
    } catch (...) {
        const QString reason = currentExceptionText();
        logLine(QStringLiteral("start"), QStringLiteral("start-up failed"), reason);
        // The container may have been destroyed while the steps were awaited; the failure is then
        // logged without a view.
        if (container)
            showStartFailure(container, reason);
    }
}
