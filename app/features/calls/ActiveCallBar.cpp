/*
 * Keeps a bar in step with the current call. follow() runs when the current call is replaced and
 * connects to the new one; refresh() then does the rest, deciding from the call's state whether
 * the bar shows, what it says and how high it is. The call's own changes, a one-second tick and a
 * resize with a reason showing lead to refresh() too. The bar holds the call only weakly, so each
 * use locks it first and does nothing if it is gone.
 */
#include "features/calls/ActiveCallBar.h"

#include "features/calls/CallStatusText.h"
#include "services/calls/ActiveCall.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ActiveCallBarLook {
constexpr int kRow = 40;
constexpr int kIcon = 16;

QLabel *whiteLabel(QWidget *parent, int size, int weight)
{
    auto *label = new QLabel(parent);
    label->setFont(AppTheme::font(size, weight));
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}
} // namespace ActiveCallBarLook

using namespace ActiveCallBarLook;

ActiveCallBar::ActiveCallBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("active-call-bar"));
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the bar, while a click on it does not take the focus from where the person was
    // typing.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 8, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout();
    row->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(kIcon, kIcon);
    row->addWidget(m_icon);
    m_nameLabel = whiteLabel(this, 14, QFont::DemiBold);
    // The full name must not widen the bar: the label ignores its text's width, takes what the row
    // has left, and placeName() cuts the text to that.
    m_nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_nameLabel, 1);
    m_status = whiteLabel(this, 13, QFont::Normal);
    m_status->setObjectName(QStringLiteral("active-call-status"));
    row->addWidget(m_status);
    m_hangUp = new QToolButton(this);
    m_hangUp->setObjectName(QStringLiteral("active-call-hang-up"));
    m_hangUp->setAutoRaise(true);
    m_hangUp->setFixedSize(kRow, kRow);
    m_hangUp->setIconSize(QSize(20, 20));
    m_hangUp->setIcon(Icons::icon(QStringLiteral("call-end"), Qt::white, 20));
    m_hangUp->setToolTip(QStringLiteral("Hang up"));
    m_hangUp->setAccessibleName(QStringLiteral("Hang up"));
    m_hangUp->setCursor(Qt::PointingHandCursor);
    connect(m_hangUp, &QToolButton::clicked, this, [this] {
        if (const std::shared_ptr<ActiveCall> call = m_call.lock())
            call->hangUp();
    });
    row->addWidget(m_hangUp);
    column->addLayout(row);
    m_reason = whiteLabel(this, 13, QFont::Normal);
    m_reason->setObjectName(QStringLiteral("active-call-reason"));
    m_reason->setWordWrap(true);
    // The left margin is the icon and the row's spacing, 16 + 8, so the reason starts under the
    // name.
    m_reason->setContentsMargins(kIcon + 8, 0, 8, 8);
    column->addWidget(m_reason);
    // The elapsed time moves on by itself while the call is connected.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &ActiveCallBar::refresh);
    connect(ActiveCall::currentNotifier(), &CurrentCallNotifier::changed, this, &ActiveCallBar::follow);
    // The background colour is read while painting, so a repaint is enough after a theme change.
    connect(&AppTheme::instance(), &AppTheme::changed, this, [this] { update(); });
    // Picks up a call that was already running before the bar was built, for which no change would
    // be signalled.
    follow();
}

std::shared_ptr<ActiveCall> ActiveCallBar::shown() const
{
    // Asks whether the bar itself is hidden, not whether the window is: in a hidden window it
    // still reports its call.
    return isVisibleTo(parentWidget()) ? m_call.lock() : nullptr;
}

QString ActiveCallBar::statusText() const
{
    return m_status->text();
}

QString ActiveCallBar::reasonText() const
{
    return m_reason->isVisibleTo(this) ? m_reason->text() : QString();
}

void ActiveCallBar::follow()
{
    // Without this the previous call's changes would go on refreshing the bar. On the first run
    // the connection is empty and disconnecting it does nothing.
    disconnect(m_callChanged);
    const std::shared_ptr<ActiveCall> call = ActiveCall::current();
    m_call = call;
    if (call)
        m_callChanged = connect(call.get(), &ActiveCall::changed, this, &ActiveCallBar::refresh);
    refresh();
}

// When the bar hides, this returns early, so the name and status keep their last values.
void ActiveCallBar::refresh()
{
    const std::shared_ptr<ActiveCall> call = m_call.lock();
    // A call screen that shows the call takes its place.
    const bool show = call && !call->closed() && call->attachedScreens() == 0;
    setVisible(show);
    // Stopped before the early return, so the tick runs only while the bar shows a connected call.
    m_tick.stop();
    if (!show)
        return;
    if (call->phase() == CallPhase::Connected)
        m_tick.start();
    m_icon->setPixmap(Icons::pixmap(call->video() ? QStringLiteral("video") : QStringLiteral("phone"), kIcon,
                                    Qt::white, devicePixelRatioF()));
    m_name = call->peerName();
    placeName();
    // Both texts are made for the same instant. With two clock readings the elapsed time could
    // differ between them, and the difference would pass for a reason.
    const QDateTime now = QDateTime::currentDateTime();
    const QString status = CallStatusText::label(*call, now);
    m_status->setText(status);
    // The call screen's end view would say why a call could not start; the
    // bar says it while that screen is not shown.
    const QString reason = CallStatusText::labelWithReason(*call, now);
    const bool hasReason = reason != status;
    m_reason->setText(hasReason ? reason : QString());
    m_reason->setVisible(hasReason);
    // A finished call can stay on the bar until it closes, but there is nothing left to hang up.
    m_hangUp->setEnabled(!call->finished());
    setAccessibleName(QStringLiteral("Call with ") + m_name);
    setAccessibleDescription(hasReason ? status + QStringLiteral(". ") + reason : status);
    setToolTip(hasReason ? reason : QString());
    // The 24 is the column's side margins, 16 + 8: a bar 400 wide wraps the reason at 376.
    const int height = kRow + (hasReason ? m_reason->heightForWidth(std::max(1, width() - 24)) : 0);
    // A new height causes a resize, and resizeEvent() calls refresh() again while a reason shows;
    // the check ends that loop. The maximum is compared too, since the height may match before it
    // has been fixed.
    if (height != this->height() || maximumHeight() != height)
        setFixedHeight(height);
    update();
}

// Cuts from the full m_name, not from the label's shortened text, so the name grows back when the
// bar widens.
void ActiveCallBar::placeName()
{
    m_nameLabel->setText(
        m_nameLabel->fontMetrics().elidedText(m_name, Qt::ElideRight, std::max(0, m_nameLabel->width())));
}

void ActiveCallBar::showScreen()
{
    if (const std::shared_ptr<ActiveCall> call = m_call.lock())
        call->showScreen();
}

void ActiveCallBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), colors().success);
}

void ActiveCallBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeName();
    // Another width can wrap the reason into more or fewer lines, which changes the bar's height.
    if (m_reason->isVisibleTo(this))
        refresh();
}

void ActiveCallBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the bar cancels the click. Releases over the labels arrive here as well,
    // since a plain QLabel passes mouse events to its parent; the hang-up button keeps its own.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        showScreen();
}

void ActiveCallBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        showScreen();
        return;
    }
    QWidget::keyPressEvent(event);
}
