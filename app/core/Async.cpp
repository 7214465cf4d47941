#include "core/Async.h"

#include "core/Log.h"

#include <exception>

namespace {

QCoro::Task<> guarded(QCoro::Task<> task, QString area, QString what)
{
    try {
        co_await std::move(task);
    } catch (const OwnerGone &) {
        // The screen that started it is gone; nothing is left to do.
    } catch (...) {
        logLine(area, what, currentExceptionText());
    }
}

} // namespace

void runDetached(QCoro::Task<> task, QString area, QString what)
{
    // QCoro tasks start eagerly and keep running after their Task object is
    // gone; the guard frees itself when it finishes.
    guarded(std::move(task), std::move(area), std::move(what));
}

QString currentExceptionText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
