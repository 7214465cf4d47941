#include "features/viewers/ViewerSpinner.h"

#include <QtCore/QTime>
#include <QtGui/QPainter>

ViewerSpinner::ViewerSpinner(int size, QColor color, QWidget *parent)
    : ProgressIndicator(parent), m_color(color)
{
    setState({State::Kind::Spinner, std::nullopt});
    setFixedSize(size, size);
}

void ViewerSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The kit's timer asks for each frame; the clock says where the arc stands.
    const int phase =
        turning() ? int(QTime::currentTime().msecsSinceStartOfDay() / kFrameMs % kCycleFrames) : kStillPhase;
    ProgressIndicator::paintSpinner(painter, QRectF(rect()).adjusted(1, 1, -1, -1), m_color, phase);
}
