#pragma once

#include <QtWidgets/QDialog>

class QVBoxLayout;

// A modal sheet that rises from the bottom of the window: a drag handle at
// its top that changes its height between the given fractions of the
// window's height and snaps to the nearest stop when let go. Dragged on
// below the lowest stop it follows the pointer down, and let go with less
// than half of itself showing it closes without an answer.
class BottomSheet : public QDialog {
    Q_OBJECT
public:
    BottomSheet(QWidget *context, double start, QList<double> stops);

    double fraction() const { return m_fraction; }
    void setFraction(double fraction);
    // Where the sheet's own rows go, below the handle.
    QVBoxLayout *body() const { return m_body; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void place();
    double lowest() const;
    // The height the handle is dragged to, as a fraction of the window's.
    void follow(double fraction);
    void letGo();

    QWidget *m_handle;
    QVBoxLayout *m_body;
    double m_fraction;
    QList<double> m_stops;
    int m_dragFrom = -1;
    double m_fractionFrom = 0;
    // How far (a fraction of the window's height) the sheet is dragged down
    // below its lowest stop.
    double m_below = 0;
};
