#include "features/home/ConversationPlaceholder.h"

#include "features/actions/ChatWallpaper.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

NoChatOpen::NoChatOpen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("no-chat-open"));
    setAccessibleName(QStringLiteral("Select a chat to start messaging"));
    // Every pixel is painted here, so the window's background is not filled
    // under the pane first: a whole-pane fill saved on every frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

const QPixmap &NoChatOpen::wallpaper()
{
    const qreal ratio = devicePixelRatioF();
    const ChatWallpaper::DoodleColors doodle =
        ChatWallpaper::doodleColors(AppTheme::instance().brightness(), colors());
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_wallpaper.size() != pixels || m_wallpaperFor != doodle.from) {
        m_wallpaper = QPixmap(pixels);
        m_wallpaper.setDevicePixelRatio(ratio);
        QPainter painter(&m_wallpaper);
        ChatWallpaper::paintDoodle(painter, size(), doodle);
        m_wallpaperFor = doodle.from;
    }
    return m_wallpaper;
}

void NoChatOpen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, wallpaper());
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    paintProductLogo(&painter, QRectF(centre.x() - 48, centre.y() - 70, 96, 96));
    const QString text = QStringLiteral("Select a chat to start messaging");
    // The weight of the chat titles beside it: no face of its own to load.
    const QFont font = AppTheme::font(14, QFont::DemiBold);
    const QFontMetrics metrics(font);
    const QRectF label(centre.x() - metrics.horizontalAdvance(text) / 2.0 - 12, centre.y() + 38,
                       metrics.horizontalAdvance(text) + 24, 30);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 90));
    painter.drawRoundedRect(label, 15, 15);
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(label, Qt::AlignCenter, text);
}
