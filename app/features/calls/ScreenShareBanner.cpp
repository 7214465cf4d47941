/*
 * Shows a strip with an icon, a line of text and a stop button on a rounded background that it
 * paints itself. A click is merely passed on as stopRequested(); ending the share and hiding the
 * strip are up to whoever connects to that signal.
 */
#include "features/calls/ScreenShareBanner.h"

#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

ScreenShareBanner::ScreenShareBanner(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("screen-share-banner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 4, 4);
    row->setSpacing(8);
    auto *icon = new QLabel(this);
    // Drawn at the screen's pixel ratio, so the 18-pixel icon stays sharp on scaled displays.
    icon->setPixmap(Icons::pixmap(QStringLiteral("screen-share"), 18, Qt::white, devicePixelRatioF()));
    row->addWidget(icon);
    auto *text = new QLabel(QStringLiteral("You are sharing your screen"), this);
    text->setStyleSheet(QStringLiteral("color: white;"));
    text->setFont(AppTheme::font(14));
    // The text's natural width is ignored, so a narrow window can squeeze it down to 40 pixels
    // instead of being forced wider by it.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->setMinimumWidth(40);
    row->addWidget(text, 1);
    m_stop = new QPushButton(QStringLiteral("Stop sharing"), this);
    m_stop->setObjectName(QStringLiteral("screen-share-stop"));
    m_stop->setFlat(true);
    m_stop->setCursor(Qt::PointingHandCursor);
    m_stop->setFont(AppTheme::font(14, QFont::DemiBold));
    m_stop->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; padding: 6px 10px; }"));
    row->addWidget(m_stop);
    connect(m_stop, &QPushButton::clicked, this, &ScreenShareBanner::stopRequested);
}

void ScreenShareBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors().accent);
    painter.drawRoundedRect(rect(), 10, 10);
}
