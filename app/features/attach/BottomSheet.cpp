/*
 * Places a dialog along the bottom edge of its parent window and turns drags on the handle into a
 * height, kept as a fraction of that window's height. A press records the starting point, moves go
 * through follow and setFraction to place, and the release goes to letGo, which snaps to a stop or
 * rejects. m_fraction and m_below are the shared state that place turns into geometry, so both
 * have to be set before it runs. Without a parent window there is nothing to measure against, and
 * dragging and placing do nothing.
 */
#include "features/attach/BottomSheet.h"

#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QVBoxLayout>

BottomSheet::BottomSheet(QWidget *context, double start, QList<double> stops)
    : QDialog(context ? context->window() : nullptr), m_handle(new QWidget(this)), m_body(new QVBoxLayout),
      m_fraction(start), m_stops(std::move(stops))
{
    setStyleSheet(DialogStyle::sheet());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(0);
    m_handle->setObjectName(QStringLiteral("sheet-handle"));
    m_handle->setFixedSize(40, 18);
    m_handle->setCursor(Qt::SizeVerCursor);
    m_handle->setAccessibleName(QStringLiteral("Drag handle"));
    m_handle->setAttribute(Qt::WA_StyledBackground);
    m_handle->setStyleSheet(QStringLiteral("#sheet-handle { border-top: 4px solid %1; margin-top: 6px; }")
                                .arg(colors().divider.name()));
    m_handle->installEventFilter(this);
    column->addWidget(m_handle, 0, Qt::AlignHCenter);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    column->addLayout(m_body, 1);
}

double BottomSheet::lowest() const
{
    // The first stop counts as the lowest, so stops have to come in ascending order.
    return m_stops.isEmpty() ? 0.3 : m_stops.first();
}

void BottomSheet::setFraction(double fraction)
{
    m_fraction = std::clamp(fraction, lowest(), 1.0);
    place();
}

void BottomSheet::follow(double fraction)
{
    // Set before setFraction, which clamps the height and then places the sheet with this drop.
    m_below = std::max(0.0, lowest() - fraction);
    setFraction(fraction);
}

void BottomSheet::letGo()
{
    // In a 1000 px window with the lowest stop at 0.4 the sheet is 400 px tall; dragged to 0.15 it
    // hangs 250 px down, more than 200, so it closes.
    const int windowHeight = parentWidget() ? parentWidget()->height() : 0;
    // Mostly out of sight: the drag was meant to put it away.
    if (m_below * windowHeight > height() / 2.0) {
        m_below = 0;
        reject();
        return;
    }
    m_below = 0;
    if (m_stops.isEmpty()) {
        place();
        return;
    }
    const double now = m_fraction;
    setFraction(*std::min_element(m_stops.begin(), m_stops.end(), [now](double a, double b) {
        return std::abs(a - now) < std::abs(b - now);
    }));
}

void BottomSheet::place()
{
    QWidget *window = parentWidget();
    if (!window)
        return;
    const int height = std::max(200, int(window->height() * m_fraction));
    const int width = std::min(window->width(), 640);
    const int drop = int(window->height() * m_below);
    const QPoint origin =
        window->mapToGlobal(QPoint((window->width() - width) / 2, window->height() - height + drop));
    setGeometry(QRect(origin, QSize(width, height)));
}

void BottomSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    place();
}

bool BottomSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_handle || !parentWidget())
        return QDialog::eventFilter(watched, event);
    const int windowHeight = std::max(1, parentWidget()->height());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_dragFrom = int(static_cast<QMouseEvent *>(event)->globalPosition().y());
        m_fractionFrom = m_fraction;
        return true;
    case QEvent::MouseMove:
        if (m_dragFrom >= 0) {
            const int y = int(static_cast<QMouseEvent *>(event)->globalPosition().y());
            // Measured from the press in global coordinates, since the handle itself moves with
            // the sheet: 100 px up from 0.4 in a 1000 px window gives 0.5.
            follow(m_fractionFrom + double(m_dragFrom - y) / windowHeight);
        }
        return true;
    case QEvent::MouseButtonRelease:
        if (m_dragFrom >= 0) {
            m_dragFrom = -1;
            letGo();
        }
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}
