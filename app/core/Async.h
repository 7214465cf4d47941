#pragma once

#include <QtCore/QString>
#include <QCoro/QCoroTask>

// Starts a task that nobody awaits. Every exception it throws is caught and
// logged as "area: what: error", so nothing escapes to the event loop.
void runDetached(QCoro::Task<> task, QString area, QString what);

// The text of the exception currently being handled (for log lines).
QString currentExceptionText();
