#pragma once

#include <QtWidgets/QWidget>

// The placeholder of a screen that waits for its content: an animated
// skeleton. The label is not drawn; it is the accessible name screen readers
// announce.
class LoadingState : public QWidget {
    Q_OBJECT
public:
    explicit LoadingState(const QString &label, QWidget *parent = nullptr);
};
