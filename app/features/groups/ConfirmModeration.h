#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>

class QWidget;

// The confirmation of a grave step on a group or channel (leaving, dismissing
// an admin, lifting a restriction, deleting a topic): the title, the body,
// "Cancel" and the action in the danger colour, keyed "confirm-moderation"
// for assistive tools. True only when the action was pressed.
QCoro::Task<bool> confirmModeration(QWidget *context, QString title, QString body, QString action);
