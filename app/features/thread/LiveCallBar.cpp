/*
 * Turns two sources, the store's live call for this chat and the call running on this device, into
 * one offer that the user can take. Each watched change runs refresh(), which first settles
 * m_offered and then shows, hides or restyles the bar. A click on the bar, a key press and the
 * button all end in join(), which passes on the type in m_offered, so what is joined is what the
 * bar last offered.
 */
#include "features/thread/LiveCallBar.h"

#include "services/calls/ActiveCall.h"
#include "services/calls/IncomingCalls.h"
#include "services/chats/ChatsStore.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

LiveCallBar::LiveCallBar(ChatsStore *store, QString chatId, QWidget *parent)
    : QWidget(parent), m_store(store), m_chatId(std::move(chatId))
{
    setObjectName(QStringLiteral("live-call-bar"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 12, 4);
    row->setSpacing(10);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(20, 20);
    row->addWidget(m_icon);
    m_text = new QLabel(this);
    m_text->setFont(AppTheme::font(14, QFont::DemiBold));
    // Ignored lets the label shrink below the width of its text, so a long line never forces the
    // thread to be wider.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_text, 1);
    m_join = new QPushButton(QStringLiteral("Join"), this);
    m_join->setObjectName(QStringLiteral("live-call-join"));
    m_join->setCursor(Qt::PointingHandCursor);
    connect(m_join, &QPushButton::clicked, this, &LiveCallBar::join);
    row->addWidget(m_join);
    if (m_store)
        connect(m_store, &ChatsStore::changed, this, &LiveCallBar::refresh);
    connect(ActiveCall::currentNotifier(), &CurrentCallNotifier::changed, this, &LiveCallBar::refresh);
    connect(&AppTheme::instance(), &AppTheme::changed, this, &LiveCallBar::refresh);
    // The connections above only report later changes, so the first state has to be worked out
    // here.
    refresh();
}

void LiveCallBar::refresh()
{
    std::optional<IncomingCalls::LiveCall> live;
    if (m_store)
        live = m_store->calls().liveCall(m_chatId);
    // Nothing to offer while the user is in that very call.
    const std::shared_ptr<ActiveCall> current = ActiveCall::current();
    // The ids must match: a call running in another chat leaves the offer standing, and so does a
    // current call that has already finished.
    if (live && current && !current->finished() && current->callId() == live->id)
        live.reset();
    m_offered = live ? std::optional<QString>(live->type) : std::nullopt;
    setVisible(m_offered.has_value());
    if (!m_offered)
        return;
    const AppColors &palette = colors();
    // Drawn again only when the call's type or the theme changed.
    const QString look = *m_offered + palette.success.name() + palette.text.name();
    // m_look survives hiding. If a voice call ends and another starts under the same theme, the
    // bar is shown again with the labels it already has.
    if (look == m_look)
        return;
    m_look = look;
    // Any type other than "video" is worded and drawn as voice, while the signal still carries the
    // type unchanged.
    const bool video = *m_offered == QLatin1String("video");
    const QString text =
        video ? QStringLiteral("Video call in progress") : QStringLiteral("Voice chat in progress");
    m_text->setText(text);
    m_text->setStyleSheet(QStringLiteral("color: %1;").arg(palette.text.name()));
    m_icon->setPixmap(Icons::pixmap(video ? QStringLiteral("video") : QStringLiteral("phone"), 20,
                                    palette.success, devicePixelRatioF()));
    m_join->setStyleSheet(AppTheme::scaled(
        QStringLiteral(
            "QPushButton { background: %1; color: white; border: none; "
            "border-radius: 14px; padding: 0 16px; font-size: 13px; min-height: 28px; max-height: 28px; }")
            .arg(palette.success.name())));
    m_join->setAccessibleName(QStringLiteral("Join the call"));
    setAccessibleName(text);
    update();
}

void LiveCallBar::join()
{
    if (m_offered)
        emit joinRequested(*m_offered);
}

void LiveCallBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor tint = colors().success;
    tint.setAlphaF(0.12f);
    painter.fillRect(rect(), tint);
}

void LiveCallBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Checking the release point lets the user press, drag off the bar and let go without joining.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        join();
}

void LiveCallBar::keyPressEvent(QKeyEvent *event)
{
    // The bar takes Tab focus itself, so it has to answer the keys a button would; other keys go
    // on to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        join();
        return;
    }
    QWidget::keyPressEvent(event);
}
