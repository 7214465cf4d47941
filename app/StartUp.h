#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

// Runs the start-up steps of the app inside the host's container. A step
// that fails leaves no empty window behind: the failure is logged and the
// container shows an error view with the reason in place of whatever the
// steps had built.
QCoro::Task<> runStartUp(QCoro::Task<> steps, QPointer<QWidget> container);
