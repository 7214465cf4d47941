#pragma once

#include <QtWidgets/QWidget>

// The placeholder of a screen that waits for its content: an animated
// skeleton. The label is not drawn; it is the accessible name of a live
// region that screen readers announce when it shows.
class LoadingState : public QWidget {
    Q_OBJECT
public:
    explicit LoadingState(const QString &label, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
};
