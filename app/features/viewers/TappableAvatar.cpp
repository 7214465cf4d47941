/*
 * Wraps an avatar in a widget that reacts to clicks and keys. Both event handlers go through
 * openPhoto(), which asks tappable() again each time and picks the viewer. When nothing opens, the
 * event goes on to QWidget.
 */
#include "features/viewers/TappableAvatar.h"

#include "features/viewers/FullScreenPhoto.h"
#include "widgets/avatar/ChatAvatar.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QVBoxLayout>

TappableAvatar::TappableAvatar(ChatAvatar *avatar, QString title, std::optional<QString> userId,
                               ProfilePhotosViewer::Changed changed, QWidget *parent)
    : QWidget(parent), m_avatar(avatar), m_title(std::move(title)), m_userId(std::move(userId)),
      m_changed(std::move(changed))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes this widget the avatar's parent, so the avatar is destroyed with it.
    layout->addWidget(m_avatar);
    // Cursor, focus and accessible name are settled once, here; a photo that arrives later does
    // not add them.
    if (tappable()) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(tr("Open photo of ") + m_title);
    }
}

bool TappableAvatar::tappable() const
{
    const std::optional<QString> &url = m_avatar->look().photoUrl;
    return url && !url->isEmpty();
}

bool TappableAvatar::openPhoto()
{
    if (!tappable())
        return false;
    const QString url = *m_avatar->look().photoUrl;
    if (m_userId)
        ProfilePhotosViewer::open(this, url, m_changed, m_title, m_userId);
    else
        FullScreenPhoto::open(this, url, m_title);
    return true;
}

void TappableAvatar::mouseReleaseEvent(QMouseEvent *event)
{
    // openPhoto() stands last because it has an effect: a release outside the widget, as after
    // dragging away, must not reach it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && openPhoto())
        return;
    QWidget::mouseReleaseEvent(event);
}

void TappableAvatar::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        openPhoto())
        return;
    QWidget::keyPressEvent(event);
}
