#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>

class QWidget;

// Starts the task of a click (a menu choice, a banner tap, a retry) on a
// widget. Whatever it throws is logged as "area: what: error" and shown in a
// snack bar (the server's message, else a fixed text); nothing reaches the
// event loop. A task whose widget went away ends quietly.
void runFromClick(QWidget *widget, QCoro::Task<> task, const QString &area, const QString &what);
