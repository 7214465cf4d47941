#pragma once

#include <QtWidgets/QWidget>

// The placeholder of a screen that waits for its content: an animated
// skeleton of rows, or a progress indicator turning in its middle where no
// rows are coming (a grid, a panel's tab). The label is not drawn; it is the
// accessible name of a live region that screen readers announce when it shows.
class LoadingState : public QWidget {
    Q_OBJECT
public:
    enum class Look { Skeleton, Spinner };
    // The side of the centred spinner.
    static constexpr int kSpinnerSide = 32;

    explicit LoadingState(const QString &label, QWidget *parent = nullptr);
    LoadingState(const QString &label, Look look, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
};
