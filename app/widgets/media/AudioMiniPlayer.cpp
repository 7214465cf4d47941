/*
 * Shows the shared playback's current audio as a strip with child buttons, while the texts and the
 * progress line are painted by the widget itself. The playback's changed signal leads to
 * refresh(), which shows or hides the strip, updates the buttons and schedules a repaint;
 * paintEvent() then reads title, subtitle and progress straight from the playback. The playback is
 * held weakly, so each use checks that it still exists.
 */
#include "widgets/media/AudioMiniPlayer.h"

#include "core/Async.h"
#include "services/media/AudioPlayback.h"
#include "services/media/MediaTypes.h"
#include "widgets/icons/Icons.h"
#include "widgets/media/AudioSpeedButton.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace AudioMiniPlayerLook {
constexpr int kRow = 44;
constexpr int kLine = 2;

QToolButton *button(QWidget *parent, const QString &name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFixedSize(40, 40);
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
} // namespace AudioMiniPlayerLook

using namespace AudioMiniPlayerLook;

AudioMiniPlayer::AudioMiniPlayer(AudioPlayback *playback, QWidget *parent)
    : QWidget(parent), m_playback(playback)
{
    setObjectName(QStringLiteral("audio-mini-player"));
    setAccessibleName(QStringLiteral("Now playing"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The 46 pixels less the margins of 2 above and 4 below leave exactly the 40 of a button,
    // clear of the progress line at the bottom.
    setFixedHeight(kRow + kLine);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, kLine + 2);
    row->setSpacing(4);
    m_toggle = button(this, QStringLiteral("audio-mini-player-toggle"));
    connect(m_toggle, &QToolButton::clicked, this, [this] {
        // A click can arrive after the playback has gone or its audio has ended, so both are
        // checked before current() is dereferenced.
        if (!m_playback || !m_playback->current())
            return;
        runDetached(m_playback->toggle(*m_playback->current(), m_playback->currentChatId()),
                    QStringLiteral("audio"), QStringLiteral("could not resume"));
    });
    row->addWidget(m_toggle);
    row->addStretch(1); // the title and subtitle are painted here
    m_speed = new AudioSpeedButton(playback, colors().accent, this);
    row->addWidget(m_speed);
    m_stop = button(this, QStringLiteral("audio-mini-player-close"));
    m_stop->setToolTip(QStringLiteral("Stop"));
    m_stop->setAccessibleName(QStringLiteral("Stop"));
    connect(m_stop, &QToolButton::clicked, this, [this] {
        if (m_playback)
            m_playback->stop();
    });
    row->addWidget(m_stop);
    if (playback)
        connect(playback, &AudioPlayback::changed, this, &AudioMiniPlayer::refresh);
    connect(&AppTheme::instance(), &AppTheme::changed, this, [this] {
        // A null icon makes refresh() rebuild all the icons even though the playing state is the
        // same. If no audio is current, refresh() returns early and the null icon stays until the
        // strip is next shown.
        m_toggle->setIcon(QIcon()); // drawn again in the new colours
        refresh();
    });
    // Has to come last: refresh() uses all three buttons, and it sets their first icons because
    // the toggle has none yet.
    refresh();
}

QSize AudioMiniPlayer::sizeHint() const
{
    return {320, kRow + kLine};
}

QString AudioMiniPlayer::title() const
{
    if (!m_playback || !m_playback->current())
        return {};
    const Media &media = *m_playback->current();
    return media.isMusic() ? media.trackTitle() : QStringLiteral("Voice message");
}

QString AudioMiniPlayer::subtitle() const
{
    if (!m_playback || !m_playback->current())
        return {};
    const Media &media = *m_playback->current();
    if (media.isMusic())
        return media.audioPerformer.value_or(QString()).trimmed();
    // Milliseconds, as the division by 1000 below shows: a position of 65400 is formatted as 65
    // seconds. Without a known duration a voice message has no subtitle, and paintEvent() centres
    // the title alone.
    const qint64 duration = m_playback->duration().count();
    if (duration < 1)
        return {};
    return MediaTypes::formatDuration(m_playback->position().count() / 1000) + QStringLiteral(" / ") +
           MediaTypes::formatDuration(duration / 1000);
}

double AudioMiniPlayer::progress() const
{
    if (!m_playback)
        return 0;
    const qint64 duration = m_playback->duration().count();
    if (duration < 1)
        return 0;
    // A duration below 1 has already returned, so this can't divide by zero. The clamp keeps a
    // position past the end from drawing beyond the track; 30000 of 120000 gives 0.25.
    return std::clamp(double(m_playback->position().count()) / double(duration), 0.0, 1.0);
}

void AudioMiniPlayer::refresh()
{
    const bool current = m_playback && m_playback->current();
    setVisible(current);
    if (!current)
        return;
    const AppColors &c = colors();
    const bool playing = m_playback->playing();
    // Icons are rebuilt only when playing flips or the toggle has no icon, so refreshes that
    // merely move the position stay cheap. The stop icon and the speed colour are set here too
    // because a theme change comes through this same branch.
    if (playing != m_playing || m_toggle->icon().isNull()) {
        m_playing = playing;
        const QString label = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
        m_toggle->setIcon(Icons::icon(playing ? QStringLiteral("pause") : QStringLiteral("play"), c.accent));
        m_toggle->setToolTip(label);
        m_toggle->setAccessibleName(label);
        m_stop->setIcon(Icons::icon(QStringLiteral("close"), c.textMuted));
        m_speed->setColor(c.accent);
    }
    m_toggle->setEnabled(!m_playback->loading());
    const QString sub = subtitle();
    // The title and subtitle are painted rather than held in labels, so assistive tools can learn
    // them only from this description.
    setAccessibleDescription(sub.isEmpty() ? title() : title() + QStringLiteral(", ") + sub);
    update();
}

QRectF AudioMiniPlayer::textBox() const
{
    // QRect::right() is x + width - 1: a toggle at x 6 and 40 wide ends at 45, so the text starts
    // at 53. Both edges come from laid-out buttons, so a wider speed label narrows the text.
    const qreal left = m_toggle->geometry().right() + 8;
    return {left, 2, m_speed->geometry().left() - 4 - left, qreal(kRow)};
}

void AudioMiniPlayer::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QPainter p(this);
    p.fillRect(rect(), c.surface);
    const QRectF box = textBox();
    const QString sub = subtitle();
    const QFont titleFont = AppTheme::font(14, QFont::DemiBold);
    const QFont subFont = AppTheme::font(12);
    const qreal titleHeight = QFontMetricsF(titleFont).height();
    const qreal subHeight = sub.isEmpty() ? 0 : QFontMetricsF(subFont).height();
    // Title and subtitle are centred as one block: in the 44-pixel box starting at 2, heights of
    // 18 and 15 give y = 2 + 11 / 2 = 7.5. With no subtitle its height counts as 0.
    qreal y = box.top() + (box.height() - titleHeight - subHeight) / 2;
    p.setFont(titleFont);
    p.setPen(c.text);
    p.drawText(QRectF(box.left(), y, box.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(titleFont).elidedText(title(), Qt::ElideRight, box.width()));
    if (!sub.isEmpty()) {
        y += titleHeight;
        p.setFont(subFont);
        p.setPen(c.textMuted);
        p.drawText(QRectF(box.left(), y, box.width(), subHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(subFont).elidedText(sub, Qt::ElideRight, box.width()));
    }
    const QRectF track(0, height() - kLine, width(), kLine);
    p.fillRect(track, c.divider);
    // Painted over the divider, so the unplayed rest shows through: at 0.25 a strip 320 wide gets
    // 80 pixels of accent.
    p.fillRect(QRectF(track.topLeft(), QSizeF(track.width() * progress(), kLine)), c.accent);
}
