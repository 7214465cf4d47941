/*
 * Draws one participant as a stack: the rounded box and speaking border painted by the tile, then
 * the picture or avatar, the caption, and a transparent tap target on top. The target receives the
 * input and has the tile as its event filter, so eventFilter() passes mouse, wheel, key and pinch
 * events to the tile's own handlers. These either emit tapped() or zoom and pan the VideoView,
 * which holds the zoom. setParticipant() brings in new state, and place() fits the children
 * whenever that state or the size changes.
 */
#include "features/calls/ParticipantTile.h"

#include "features/calls/VideoView.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <cmath>

namespace ParticipantTileLook {
// Behind a tile without a picture; call screens are dark in both themes.
const QColor kBox(0x1c, 0x1c, 0x1e);
// One wheel notch or key press zooms by this much; an arrow key pans by this
// share of the tile.
constexpr qreal kZoomStep = 1.25;
constexpr qreal kPanStep = 0.1;
} // namespace ParticipantTileLook

// Members are initialised in the order of their declaration, so m_caption must stay declared
// before the two labels that take it as parent.
ParticipantTile::ParticipantTile(QWidget *parent)
    : QWidget(parent), m_video(new VideoView(this)), m_avatar(new ChatAvatar(AvatarSpec{}, 36)),
      m_caption(new QWidget(this)), m_muted(new QLabel(m_caption)), m_nameLabel(new QLabel(m_caption)),
      m_tap(new QWidget(this))
{
    // The tap target covers the whole tile and takes its input; the tile
    // answers it (zoom, pan, tap) as its own.
    m_tap->setFocusPolicy(Qt::TabFocus);
    m_tap->setCursor(Qt::PointingHandCursor);
    m_tap->setAccessibleDescription(QStringLiteral("Press Enter to spotlight"));
    m_tap->installEventFilter(this);
    m_avatar->setFixedSize(72, 72);
    m_video->setCover(m_avatar);
    m_video->setCovered(true);
    // Clicks reach the tile through the picture.
    m_video->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    // White names and icons stay readable over bright pictures: the
    // caption darkens the bottom of the tile behind them.
    m_caption->setObjectName(QStringLiteral("tile-caption"));
    m_caption->setAttribute(Qt::WA_StyledBackground);
    m_caption->setStyleSheet(QStringLiteral(
        "#tile-caption { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgba(0, 0, 0, 0), "
        "stop: 0.45 rgba(0, 0, 0, 130), stop: 1 rgba(0, 0, 0, 160)); }"));
    auto *row = new QHBoxLayout(m_caption);
    row->setContentsMargins(8, 12, 8, 6);
    row->setSpacing(4);
    m_muted->setObjectName(QStringLiteral("muted"));
    m_muted->setFixedSize(16, 16);
    m_muted->setPixmap(Icons::pixmap(QStringLiteral("mic-off"), 16, Qt::white, devicePixelRatioF()));
    row->addWidget(m_muted);
    m_nameLabel->setObjectName(QStringLiteral("tile-name"));
    // A name is shown as typed; anything in it that looks like markup is not interpreted.
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setFont(AppTheme::font(13, QFont::Medium));
    m_nameLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // A long name must not demand width from the caption; place() cuts it to fit.
    m_nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_nameLabel, 1);
}

ParticipantTile::~ParticipantTile()
{
    // No more pictures are converted for a tile that is gone.
    m_video->clear();
}

void ParticipantTile::setParticipant(const GroupParticipant &participant, const QString &name,
                                     const AvatarSpec &look, bool mirror)
{
    // Compared before m_participant is overwritten, as the border needs a repaint only when
    // speaking starts or stops.
    const bool speakingChanged = participant.speaking != m_participant.speaking;
    m_participant = participant;
    m_name = name;
    setObjectName(QStringLiteral("tile-") + participant.identity);
    m_tap->setObjectName(QStringLiteral("spotlight-tap-") + participant.identity);
    m_tap->setAccessibleName(name);
    // Participants may be set again often, so the avatar gets a new spec only when one of these
    // four fields differs.
    if (look.name != m_avatar->look().name || look.photoUrl != m_avatar->look().photoUrl ||
        look.nameColor != m_avatar->look().nameColor || look.id != m_avatar->look().id)
        m_avatar->setSpec(look);
    m_video->setTrack(participant.track);
    m_video->setCovered(!participant.track);
    m_video->setFit(participant.screenShare ? VideoView::Fit::Contain : VideoView::Fit::Fill);
    // A shared screen is not mirrored even when the caller asks for it, since its text would read
    // backwards.
    m_video->setMirrored(mirror && !participant.screenShare);
    m_muted->setVisible(participant.muted);
    // Both the name and the muted mark affect how much text fits, so the caption is laid out
    // again.
    place();
    if (speakingChanged)
        update();
}

bool ParticipantTile::showsMuted() const
{
    return m_muted->isVisibleTo(this);
}

void ParticipantTile::place()
{
    // The picture stays inside the border width; otherwise it would cover the speaking border,
    // which is painted on the tile beneath it.
    const QRect inner = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
    m_video->setGeometry(inner);
    const int captionHeight = 36;
    // QRect::bottom() is the last row inside, hence the + 1. In a tile 100 high the inner area
    // ends at row 96, so the caption starts at 61 and fills rows 61 to 96.
    m_caption->setGeometry(inner.left(), inner.bottom() + 1 - captionHeight, inner.width(), captionHeight);
    // 16 is the caption's left and right margins; 20 is the muted icon of 16 plus the spacing of
    // 4. An inner width of 194 leaves 158 for a muted participant's name.
    const int textWidth = std::max(0, inner.width() - 16 - (m_participant.muted ? 20 : 0));
    m_nameLabel->setText(m_nameLabel->fontMetrics().elidedText(m_name, Qt::ElideRight, textWidth));
    m_caption->raise();
    m_tap->setGeometry(rect());
    // Raised last: the target has to lie above the caption and the picture to get the input.
    m_tap->raise();
}

void ParticipantTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void ParticipantTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(box, ParticipantTileLook::kBox);
    if (m_participant.speaking) {
        QPen pen(colors().success, kBorder);
        painter.setPen(pen);
        // The 3 pixel pen is centred on its path, so moving the path in by 1.5 keeps the whole
        // stroke inside the tile.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 11, 11);
    }
}

void ParticipantTile::setZoomable(bool zoomable)
{
    if (zoomable == m_zoomable)
        return;
    m_zoomable = zoomable;
    // Forgetting the press keeps a drag begun before the switch from panning afterwards.
    m_pressAt.reset();
    m_panning = false;
    if (!zoomable)
        m_video->resetZoom();
}

bool ParticipantTile::canZoom() const
{
    // Zooming needs a picture on show: a tile that displays its avatar leaves wheel and pinch
    // alone.
    return m_zoomable && m_video->hasFrame() && !m_video->covered();
}

QPointF ParticipantTile::inVideo(const QPointF &position) const
{
    return position - QPointF(m_video->pos());
}

bool ParticipantTile::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_tap)
        return QWidget::eventFilter(watched, event);
    // The tap target lies over the whole tile at its origin: its positions
    // are the tile's.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        // The tile's event() sends these on to the mouse handlers below. Returning true keeps the
        // target from handling them a second time.
        ParticipantTile::event(event);
        return true;
    case QEvent::Wheel:
        // What the tile leaves goes on as it would from the target.
        event->accept();
        wheelEvent(static_cast<QWheelEvent *>(event));
        return event->isAccepted();
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Tab keys stay with the target, which holds the focus, so that they still move it on.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            return false;
        key->accept();
        keyPressEvent(key);
        return key->isAccepted();
    }
    case QEvent::NativeGesture:
        // A pinch not taken as accepted goes on to the parent: this tile.
        if (!ParticipantTile::event(event))
            return false;
        event->accept();
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

bool ParticipantTile::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture && canZoom()) {
        const auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports a change, not a factor: 0.1 zooms by 1.1 around the fingers'
            // position.
            m_video->zoomAt(1 + gesture->value(), inVideo(gesture->position()));
            return true;
        }
    }
    return QWidget::event(event);
}

void ParticipantTile::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressAt = event->position();
        m_lastDrag = event->position();
        m_panning = false;
    }
    QWidget::mousePressEvent(event);
}

void ParticipantTile::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton) || !canZoom() || !m_video->zoom().zoomed()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (!m_panning &&
        (event->position() - *m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Until now m_lastDrag has stayed at the press, so the first pan covers the whole way and
        // the picture catches up with the pointer. With a drag distance of 10, a move of 6 across
        // and 5 down counts as 11 and starts it.
        m_panning = true;
        m_tap->setCursor(Qt::ClosedHandCursor);
    }
    if (m_panning) {
        m_video->panBy(event->position() - m_lastDrag);
        m_lastDrag = event->position();
    }
}

void ParticipantTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Remembered before the reset, because a release that ends a pan must not count as a tap.
    const bool panned = m_panning;
    m_pressAt.reset();
    m_panning = false;
    if (panned) {
        m_tap->setCursor(Qt::PointingHandCursor);
        return;
    }
    // Letting go outside the tile cancels the tap.
    if (rect().contains(event->position().toPoint()))
        emit tapped(m_participant.identity);
}

void ParticipantTile::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    // An ignored event travels on to the parents, so a scroll area around the tile can still
    // scroll.
    if (!canZoom() || delta == 0) {
        event->ignore();
        return;
    }
    // A notch is 120 units: one forward zooms by 1.25, two by 1.5625, and one back by 0.8, which
    // exactly undoes the first. Smaller steps from a touchpad give fractional powers.
    m_video->zoomAt(std::pow(ParticipantTileLook::kZoomStep, delta / 120.0), inVideo(event->position()));
    event->accept();
}

void ParticipantTile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit tapped(m_participant.identity);
        return;
    }
    if (canZoom()) {
        using namespace ParticipantTileLook;
        // Keys have no position of their own, so they zoom around the middle of the picture.
        const QPointF middle = QRectF(m_video->rect()).center();
        const QPointF step(m_video->width() * kPanStep, m_video->height() * kPanStep);
        switch (event->key()) {
        case Qt::Key_Plus:
        // On many keyboards plus is Shift with the equals key, so this works without Shift.
        case Qt::Key_Equal:
            m_video->zoomAt(kZoomStep, middle);
            return;
        case Qt::Key_Minus:
            m_video->zoomAt(1 / kZoomStep, middle);
            return;
        case Qt::Key_0:
            m_video->resetZoom();
            return;
        case Qt::Key_Left:
            // The picture moves right to reveal more of its left side. In a picture 600 wide one
            // press moves it by 60.
            m_video->panBy(QPointF(step.x(), 0));
            return;
        case Qt::Key_Right:
            m_video->panBy(QPointF(-step.x(), 0));
            return;
        case Qt::Key_Up:
            m_video->panBy(QPointF(0, step.y()));
            return;
        case Qt::Key_Down:
            m_video->panBy(QPointF(0, -step.y()));
            return;
        default:
            break;
        }
    }
    // The base class ignores keys it does not use, which eventFilter() reports as unhandled so
    // they can go further.
    QWidget::keyPressEvent(event);
}
