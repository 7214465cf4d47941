/*
 * Lays out, paints and hit-tests the rows of a secret chat: bubbles holding text, a photo or video
 * tile, a voice note or a file, and centred service lines. Painting, row parts and hit tests begin
 * with geometry(), which returns a row's rectangles from a cache shared by all delegates or has
 * measure() work them out. Those rectangles are relative to the row's top left corner, so callers
 * shift the painter, the point or the result to match. mediaView() picks the look of an attachment
 * from its state and MIME type, and sizes, drawing and actions all follow that choice. Countdown
 * and playback are read afresh at each paint and must therefore fit the room already measured.
 */
#include "features/secret/SecretBubbleDelegate.h"

#include "core/text/TimeTexts.h"
#include "features/thread/bubble/BubblePainter.h"
#include "features/thread/bubble/BubbleShape.h"
#include "models/SecretMessageListModel.h"
#include "services/media/MediaTypes.h"
#include "services/secret/SecretChatTexts.h"
#include "widgets/icons/Icons.h"
#include "widgets/media/VoiceWaveform.h"
#include "widgets/state/Spinner.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Left above and below each message bubble, so two neighbouring bubbles stand 6 apart.
constexpr qreal kRowGap = 3;
constexpr qreal kPadX = 10;
constexpr qreal kPadY = 7;
// Height of the line with the countdown and time. measure() reserves it and paintMeta() centres
// its text in it.
constexpr qreal kMetaLine = 16;
// Used both to measure and to draw wrapped text; if the two differed, lines could break in other
// places than the measured height allows for.
constexpr int kBodyFlags = Qt::TextWordWrap;
constexpr qreal kPillPadX = 8;
constexpr qreal kPillPadY = 4;
constexpr qreal kPillMargin = 4;

// Sets the alpha outright, so any transparency the colour already had is replaced, not multiplied.
QColor secretAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// A missing or non-string value comes back as an empty string, so comparisons with a state name
// simply fail and callers reach their default case.
QString mediaText(const QJsonObject &media, const char *key)
{
    return media.value(QLatin1String(key)).toString();
}

// A busy attachment shows a turning ring in place of its icon and offers no action. The states
// "waiting" and "direct" do not count as busy.
bool mediaBusy(const QJsonObject &media)
{
    const QString state = mediaText(media, "state");
    return state == QLatin1String("loading") || state == QLatin1String("uploading");
}

// Drops the part of a second and pads only the seconds: 65,400 ms gives "1:05". Negative input
// gives "0:00", and there is no hour field, so an hour reads "60:00".
QString minutesAndSeconds(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(0, ms / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The room measure() reserves for the attachment; the paint methods place their parts by fixed
// offsets inside it. Without media the default QSizeF is returned, whose sides are -1: isEmpty()
// is true for it, and the width loses against the meta width in std::max.
QSizeF mediaSize(const SecretMessage &message)
{
    switch (SecretBubbleDelegate::mediaView(message)) {
    case SecretBubbleDelegate::MediaView::Photo:
    case SecretBubbleDelegate::MediaView::Video:
        return {240, qreal(SecretBubbleDelegate::tileHeight(message.media()))};
    case SecretBubbleDelegate::MediaView::Voice:
        return {220, 44};
    case SecretBubbleDelegate::MediaView::File:
        return {240, 44};
    case SecretBubbleDelegate::MediaView::None:
        break;
    }
    return {};
}

// A busy ring of unknown progress: a three-quarter arc that turns while the
// row is drawn (still while animations are left out).
void paintRing(QPainter *painter, const QPointF &centre, qreal radius, const QColor &color)
{
    constexpr qreal kPen = 2.5;
    const qreal outer = radius + kPen / 2; // the stroke centred on the radius
    // A radius of 14 gives an outer radius of 15.25 and so a box 30.5 across.
    Spinner::paint(painter, QRectF(centre - QPointF(outer, outer), QSizeF(2 * outer, 2 * outer)), color,
                   kPen);
}

// The room the countdown's text takes after its icon. A countdown that has
// not started is a single blank; a running one keeps room for its widest
// text, so the row keeps its size while it ticks.
qreal countdownSlot(const QString &text, const QFontMetricsF &metrics)
{
    if (text.trimmed().isEmpty())
        return metrics.horizontalAdvance(text);
    // A text wider than the sample widens the slot instead of being cut off.
    return std::max(metrics.horizontalAdvance(QStringLiteral(" 88m ")), metrics.horizontalAdvance(text)) + 2;
}

} // namespace

// One cache for all delegates, keyed by message id and row width. Each entry also holds a hash of
// the content it was measured from, which geometry() compares before using it.
QHash<std::pair<QString, int>, SecretBubbleDelegate::Measured> &SecretBubbleDelegate::measuredRows()
{
    static QHash<std::pair<QString, int>, Measured> rows;
    return rows;
}

// countdown() takes the time from m_clock, which starts as the system clock in milliseconds since
// the epoch, the scale expiresAt() is compared on.
SecretBubbleDelegate::SecretBubbleDelegate(QObject *parent)
    : QStyledItemDelegate(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // A new text size measures every row again.
    connect(&AppTheme::instance(), &AppTheme::changed, this, [] { measuredRows().clear(); });
}

// The state is looked at before the MIME type, because an attachment that has not been fetched has
// no picture or sound to show. An offered image is thus a file row with a download line, and turns
// into a photo tile once its state allows. An unknown or missing MIME type also ends as a file.
SecretBubbleDelegate::MediaView SecretBubbleDelegate::mediaView(const SecretMessage &message)
{
    if (!message.hasMedia())
        return MediaView::None;
    const QJsonObject media = message.media();
    const QString state = mediaText(media, "state");
    if (state == QLatin1String("too_large") || state == QLatin1String("offered") ||
        state == QLatin1String("no_space"))
        return MediaView::File;
    // Media sent directly stays a file row until it is "ready", which leaves room for the status
    // lines of fileLine() while it waits or loads.
    if (media.value(QStringLiteral("direct")).toBool() && state != QLatin1String("ready"))
        return MediaView::File;
    const QString mime = mediaText(media, "mime");
    if (mime.startsWith(QLatin1String("image/")))
        return MediaView::Photo;
    if (mime.startsWith(QLatin1String("video/")))
        return MediaView::Video;
    if (mime.startsWith(QLatin1String("audio/")))
        return MediaView::Voice;
    return MediaView::File;
}

// Scales the height to a tile 240 wide and keeps it between 120 and 320. A 1280 by 720 video gets
// 135, a 1080 by 1920 one would need about 427 and gets 320, and a 4000 by 1000 panorama would
// need 60 and gets 120.
int SecretBubbleDelegate::tileHeight(const QJsonObject &media)
{
    const double w = media.value(QStringLiteral("w")).toDouble(0);
    const double h = media.value(QStringLiteral("h")).toDouble(0);
    // Written as a negated comparison so that NaN is turned away along with zero, negative and
    // missing sizes; this also keeps the division below from dividing by zero.
    if (!(w > 0) || !(h > 0))
        return 180;
    // Clamping comes before the conversion to int, so an extreme ratio cannot overflow it.
    return int(std::clamp(h * 240 / w, 120.0, 320.0));
}

// Has three outcomes: nothing when the message has no timer, a single blank when a timer is set
// but not yet running, and the remaining time between blanks once there is an expiry. Callers tell
// the last two apart by trimming the text.
std::optional<QString> SecretBubbleDelegate::countdown(const SecretMessage &message) const
{
    const std::optional<qint64> expires = message.expiresAt();
    if (!expires && message.ttl() <= 0)
        return std::nullopt;
    if (!expires)
        return QStringLiteral(" ");
    const qint64 left = std::max<qint64>(0, *expires - m_clock());
    // Rounds up to whole seconds: 4,200 ms left counts as 5, and 0 is reached only when no time
    // remains.
    const qint64 seconds = (left + 999) / 1000;
    return QLatin1Char(' ') + SecretChatTexts::ttlShort(seconds) + QLatin1Char(' ');
}

// The second line of a file row, also used as the caption of a failed voice note. States with a
// message of their own are handled first; whatever is left shows the size.
QString SecretBubbleDelegate::fileLine(const SecretMessage &message)
{
    const QJsonObject media = message.media();
    const QString state = mediaText(media, "state");
    if (state == QLatin1String("too_large"))
        return QStringLiteral("Too large to receive.");
    if (state == QLatin1String("direct"))
        return QStringLiteral("Sends directly when they're online");
    if (state == QLatin1String("waiting"))
        return QStringLiteral("Waiting for them to come online");
    // The "direct" flag is separate from the state of the same name: here it marks a running
    // download that comes straight from the peer. An ordinary download falls through to the size.
    if (state == QLatin1String("loading") && media.value(QStringLiteral("direct")).toBool())
        return QStringLiteral("Receiving directly…");
    if (state == QLatin1String("failed"))
        return message.out() ? QStringLiteral("Couldn't send. Tap to try again.")
                             : QStringLiteral("Couldn't download. Tap to try again.");
    if (state == QLatin1String("no_space"))
        return QStringLiteral("Not enough free space");
    const QJsonValue size = media.value(QStringLiteral("size"));
    // A size that is missing or not a number gives an empty text, not a size of zero.
    const QString bytes = size.isDouble() ? MediaTypes::formatBytes(size.toInteger()) : QString();
    if (state == QLatin1String("offered"))
        return bytes + QStringLiteral(" · Tap to download");
    return bytes;
}

// Cleans the waveform for drawing: values that are not numbers are skipped, the others rounded and
// held to 0 to 31, so 12.6 becomes 13 and 40 becomes 31. At most 100 are kept, and skipped values
// do not count towards that.
QList<int> SecretBubbleDelegate::voiceSamples(const QJsonObject &media)
{
    QList<int> samples;
    for (const QJsonValue &value : media.value(QStringLiteral("waveform")).toArray()) {
        if (!value.isDouble())
            continue;
        samples.append(int(std::clamp(std::round(value.toDouble()), 0.0, 31.0)));
        if (samples.size() == 100)
            break;
    }
    return samples;
}

// The player's own duration wins once it knows one of at least a millisecond; until then the
// length stated in the message is used, or 0 if there is none.
qint64 SecretBubbleDelegate::voiceDurationMs(const QJsonObject &media, const SecretVoicePlayer::State &voice)
{
    return voice.duration.count() >= 1 ? voice.duration.count()
                                       : media.value(QStringLiteral("duration_ms")).toInteger(0);
}

// The played share from 0 to 1: 3,000 ms of 12,000 gives 0.25. An unknown duration gives 0 and
// avoids a division by zero, and the clamp covers a position that runs past a stated length that
// was too short.
qreal SecretBubbleDelegate::voicePlayed(const QJsonObject &media, const SecretVoicePlayer::State &voice)
{
    const qint64 durationMs = voiceDurationMs(media, voice);
    return durationMs < 1 ? 0.0 : std::clamp(qreal(voice.position.count()) / qreal(durationMs), 0.0, 1.0);
}

// Where the waveform lies inside the media box. The 52 on the left clears the 40 wide control,
// which starts 2 in, and leaves a gap of 10; a box 220 wide leaves a bar of 168. Both paintVoice()
// and rowParts() take it from here so that they agree.
QRectF SecretBubbleDelegate::voiceBar(const QRectF &media)
{
    return {media.left() + 52, media.top() + 4, media.width() - 52, 20};
}

// Measured by metaWidth() and drawn by paintMeta(), so both see the same wording.
QString SecretBubbleDelegate::metaText(const SecretMessage &message) const
{
    QString text;
    if (message.edited())
        text += QStringLiteral("edited ");
    return text + clockTime(QDateTime::fromMSecsSinceEpoch(message.ts()));
}

// Adds up the parts in the order paintMeta() draws them: a 12 wide timer icon and the countdown's
// slot, then the time, then for own messages a gap of 4 and the 14 wide mark. A change to either
// method or to the font size needs the same change in the other, or the parts overlap.
qreal SecretBubbleDelegate::metaWidth(const SecretMessage &message) const
{
    const QFontMetricsF metrics(AppTheme::font(12));
    qreal width = metrics.horizontalAdvance(metaText(message));
    if (const std::optional<QString> left = countdown(message))
        width += 12 + countdownSlot(*left, metrics);
    if (message.out())
        width += 4 + 14;
    return width;
}

// The cache needs no clearing here: geometry() mixes the name into its hash, so rows measured
// under the old name no longer match.
void SecretBubbleDelegate::setPeerName(const QString &name)
{
    m_peerName = name;
}

// Returns a copy, so a caller's rectangles stay valid when the cache is cleared or refilled. The
// ticking countdown is not part of the hash; the fixed slot in the meta line is what lets a cached
// row stay right while it runs.
SecretBubbleDelegate::Geometry SecretBubbleDelegate::geometry(const SecretMessage &message, int width) const
{
    // The peer's name is part of what a service line says.
    const size_t content = qHash(message.toJson(), qHash(m_peerName));
    QHash<std::pair<QString, int>, Measured> &rows = measuredRows();
    // A list lays its rows out at two widths as its scroll bar comes and goes.
    const std::pair<QString, int> key(message.id(), width);
    const auto known = rows.constFind(key);
    // The same key with another hash means the message or the peer's name has changed since; the
    // row is measured again and the insert below replaces the entry.
    if (known != rows.cend() && known->content == content)
        return known->geometry;
    // Rows gone from the chat are not tracked: past a bound the cache starts again.
    if (rows.size() > 8192)
        rows.clear();
    const Geometry g = measure(message, width);
    rows.insert(key, Measured{content, g});
    return g;
}

// Works downwards from the top padding, with y as the next free position: media, then text, then
// the meta line. The rectangles start out relative to the bubble and are moved to row coordinates
// once the bubble's size and side are known. Fonts and text flags here must match those of the
// paint methods.
SecretBubbleDelegate::Geometry SecretBubbleDelegate::measure(const SecretMessage &message, int width) const
{
    Geometry g;
    if (message.isService()) {
        g.service = true;
        g.serviceText = SecretChatTexts::serviceText(message, m_peerName);
        const QFontMetricsF metrics(AppTheme::font(13));
        // The text of a service line keeps 40 free on either side, but never wraps narrower than
        // 80, however slim the row.
        const qreal room = std::max(80.0, width - 80.0);
        const QRectF text = metrics.boundingRect(QRectF(0, 0, room, 1e6), kBodyFlags, g.serviceText);
        // The pill every service line of the app wears: 8 and 4 inside, 4 above and below.
        const QSizeF pill(std::ceil(text.width()) + 2 * kPillPadX, std::ceil(text.height()) + 2 * kPillPadY);
        // Rounding the text up to whole pixels before adding the padding keeps its rectangle from
        // being narrower than the measured text, which could wrap it once more when drawn.
        g.bubble = QRectF((width - pill.width()) / 2, kPillMargin, pill.width(), pill.height());
        g.body = g.bubble.adjusted(kPillPadX, kPillPadY, -kPillPadX, -kPillPadY);
        g.height = g.bubble.bottom() + kPillMargin;
        return g;
    }
    // A bubble takes three quarters of the row up to 480, a limit reached at a row width of 640. A
    // row of 480 gives a bubble of at most 360 and, less the padding, 340 for the text.
    const qreal maxBubble = std::min(width * 0.75, 480.0);
    const qreal room = std::max(60.0, maxBubble - 2 * kPadX);
    const QSizeF media = mediaSize(message);
    const QString body = message.body().value_or(QString());
    const qreal meta = metaWidth(message);
    // The widest content so far; the bubble must hold at least the media and the meta line, even
    // under a very short text.
    qreal inner = std::max(media.width(), meta);
    qreal y = kPadY;
    if (!media.isEmpty()) {
        g.media = QRectF(kPadX, y, media.width(), media.height());
        y += media.height() + 2;
    }
    if (!body.isEmpty()) {
        const QFontMetricsF metrics(AppTheme::font(15));
        const QRectF text = metrics.boundingRect(QRectF(0, 0, room, 1e6), kBodyFlags, body);
        // A word longer than the line is cut at the bubble's edge.
        g.body = QRectF(kPadX, y, std::min(room, std::ceil(text.width()) + 1), text.height());
        // Half a line of tolerance tells one line from two without relying on an exact height.
        const bool oneLine = text.height() < metrics.lineSpacing() * 1.5;
        // With room for 340 and a meta line of 60, a text of 200 needs 268 and shares its line. A
        // text of 290 would need 358, so the meta line goes below and the bubble grows by 16.
        if (oneLine && g.body.width() + 8 + meta <= room) {
            // Text and meta share the line.
            inner = std::max(inner, g.body.width() + 8 + meta);
            // Lines up the bottom of the meta line with the bottom of the text. Its x of 0 is a
            // placeholder until the bubble's right edge is known.
            g.meta = QRectF(0, y + text.height() - kMetaLine, meta, kMetaLine);
            y += text.height();
        } else {
            inner = std::max(inner, g.body.width());
            g.meta = QRectF(0, y + text.height(), meta, kMetaLine);
            y += text.height() + kMetaLine;
        }
    } else {
        g.meta = QRectF(0, y, meta, kMetaLine);
        y += kMetaLine;
    }
    // Text is held to the room, but media keeps its full width: a row of 300 leaves room for 205,
    // yet a 240 wide tile still makes the bubble 260 wide.
    inner = std::min(std::max(inner, meta), std::max(room, media.width()));
    const QSizeF size(inner + 2 * kPadX, y + kPadY);
    // Own messages end 12 before the right edge of the row, the others begin 12 after the left
    // one.
    const qreal left = message.out() ? width - 12 - size.width() : 12;
    g.bubble = QRectF(QPointF(left, kRowGap), size);
    // From bubble to row coordinates. Moving a rectangle leaves its size alone, so absent media or
    // text stays empty and later isEmpty() and contains() checks still work.
    g.media.translate(left, kRowGap);
    g.body.translate(left, kRowGap);
    g.meta.moveLeft(g.bubble.right() - kPadX - meta);
    g.meta.translate(0, kRowGap);
    // The mark takes the 14 at the right end that metaWidth() set aside. For incoming messages it
    // stays empty, which rowParts() and hitAt() check.
    if (message.out())
        g.mark = QRectF(g.meta.right() - 14, g.meta.top() + 1, 14, 14);
    g.height = g.bubble.bottom() + kRowGap;
    return g;
}

QSize SecretBubbleDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto message = index.data(SecretMessageListModel::MessageRole).value<SecretMessage>();
    // Without a width from the option, 480 gives the text something to wrap at.
    const int width = option.rect.width() > 0 ? option.rect.width() : 480;
    // A list not on screen is not at its final width yet: its rows stand in
    // with the height they had or a line's, and are measured once it shows.
    if (option.widget && !option.widget->isVisible()) {
        const auto known = measuredRows().constFind(std::pair(message.id(), width));
        return {width, known != measuredRows().cend() ? int(std::ceil(known->geometry.height)) : 40};
    }
    // Rounded up, as a row cut to whole pixels would lose part of its lower gap.
    return {width, int(std::ceil(geometry(message, width).height))};
}

// Draws the whole row itself without calling the base class, so the focus ring is the one item
// state that shows.
void SecretBubbleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const auto message = index.data(SecretMessageListModel::MessageRole).value<SecretMessage>();
    const Geometry g = geometry(message, option.rect.width());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    // The geometry is relative to the row, so the painter's origin moves there; the restore at the
    // end undoes it for the next row.
    painter->translate(option.rect.topLeft());
    if (g.service)
        paintService(painter, g);
    else
        paintBubble(painter, message, g);
    if (option.state & QStyle::State_HasFocus) {
        // The keyboard's current message.
        painter->setPen(QPen(colors().accent, 1.5));
        painter->setBrush(Qt::NoBrush);
        // The ring lies 2 outside the bubble and its pen adds 0.75, which still fits the gap of 3
        // around a message. It also suits service lines, whose bubble is the pill.
        painter->drawRoundedRect(g.bubble.adjusted(-2, -2, 2, 2), 8, 8);
    }
    painter->restore();
}

// Draws with the font size and flags measure() used, so the lines break as they were measured and
// fill the pill.
void SecretBubbleDelegate::paintService(QPainter *painter, const Geometry &g) const
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(secretAlpha(colors().surface, 0.9));
    painter->drawRoundedRect(g.bubble, 12, 12);
    painter->setPen(colors().textMuted);
    painter->setFont(AppTheme::font(13));
    painter->drawText(g.body, kBodyFlags | Qt::AlignHCenter, g.serviceText);
}

// Paints from back to front: fill, edge, media, text, meta line. The choice of media painter uses
// the same mediaView() that sized g.media.
void SecretBubbleDelegate::paintBubble(QPainter *painter, const SecretMessage &message,
                                       const Geometry &g) const
{
    const AppColors &c = colors();
    const bool own = message.out();
    const QColor fill = own ? c.bubbleOut : c.bubbleIn;
    // The inset of half a pixel keeps the one pixel wide edge inside the bubble's rectangle.
    const QPainterPath outline =
        bubblePath(g.bubble.adjusted(0.5, 0.5, -0.5, -0.5), bubbleCorners(true, true, own, m_radius));
    painter->fillPath(outline, fill);
    // A bubble as light as the chat's background gets a hairline edge.
    if (std::abs(fill.lightnessF() - c.background.lightnessF()) < 0.04)
        painter->strokePath(outline, QPen(c.divider, 1));
    switch (mediaView(message)) {
    case MediaView::Photo:
    case MediaView::Video:
        paintTile(painter, message, g.media);
        break;
    case MediaView::Voice:
        paintVoice(painter, message, g.media);
        break;
    case MediaView::File:
        paintFile(painter, message, g.media);
        break;
    case MediaView::None:
        break;
    }
    if (!g.body.isEmpty()) {
        painter->setPen(own ? c.bubbleOutText : c.text);
        painter->setFont(AppTheme::font(15));
        painter->save();
        // Keeps a word too long for the line inside the bubble's outline; the save and restore
        // around it let the meta line be drawn without this clip.
        painter->setClipPath(outline);
        // Drawn 4 wider than measured, so a small difference in rounding does not push the last
        // word to a new line.
        painter->drawText(g.body.adjusted(0, 0, 4, 0), kBodyFlags, message.body().value_or(QString()));
        painter->restore();
    }
    paintMeta(painter, message, g);
}

// Walks x from left to right through the parts that metaWidth() added up; the mark has its own
// rectangle.
void SecretBubbleDelegate::paintMeta(QPainter *painter, const SecretMessage &message, const Geometry &g) const
{
    const AppColors &c = colors();
    const bool own = message.out();
    const QColor meta = own ? c.bubbleOutMeta : c.textMuted;
    const QFont font = AppTheme::font(12);
    const QFontMetricsF metrics(font);
    painter->setFont(font);
    qreal x = g.meta.left();
    if (const std::optional<QString> left = countdown(message)) {
        Icons::paint(painter, QRectF(x, g.meta.top() + 2, 12, 12), QStringLiteral("timer"), meta);
        x += 12;
        painter->setPen(meta);
        const qreal slot = countdownSlot(*left, metrics);
        painter->drawText(QRectF(x, g.meta.top(), slot, kMetaLine), Qt::AlignLeft | Qt::AlignVCenter, *left);
        // Moves on by the slot, not by the width of the current text, so the time beside it stays
        // still as the countdown changes.
        x += slot;
    }
    painter->setPen(meta);
    const QString text = metaText(message);
    painter->drawText(QRectF(x, g.meta.top(), metrics.horizontalAdvance(text) + 1, kMetaLine),
                      Qt::AlignLeft | Qt::AlignVCenter, text);
    if (!own)
        return;
    // Sending and failed are settled before the read flag is looked at, so a message that did not
    // go out never shows a read tick.
    const QString state = message.state();
    if (state == QLatin1String("sending"))
        Icons::paint(painter, g.mark, QStringLiteral("clock"), meta);
    else if (state == QLatin1String("failed"))
        Icons::paint(painter, g.mark, QStringLiteral("error"), c.danger);
    else if (message.read())
        Icons::paint(painter, g.mark, QStringLiteral("double-check"), c.readTick);
    else
        Icons::paint(painter, g.mark, QStringLiteral("check"), meta);
}

// Stacks a dark backing, the thumbnail and then the full photo, all clipped to rounded corners,
// with the controls and the length of a video on top. Each layer that is not available leaves the
// one beneath in view.
void SecretBubbleDelegate::paintTile(QPainter *painter, const SecretMessage &message, const QRectF &box) const
{
    const QJsonObject media = message.media();
    const QString state = mediaText(media, "state");
    const bool video = mediaView(message) == MediaView::Video;
    QPainterPath clip;
    clip.addRoundedRect(box, 12, 12);
    painter->save();
    painter->setClipPath(clip);
    painter->fillRect(box, QColor(0, 0, 0, 66));
    auto cover = [&](const QImage &image) {
        if (image.isNull())
            return;
        // Scales the image until it fills the tile and centres it, so the excess is clipped off
        // evenly. A 1080 by 1920 photo in a 240 by 320 tile is drawn about 427 high and loses some
        // 53 at the top and at the bottom.
        const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        painter->drawImage(QRectF(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled),
                           image);
    };
    if (m_images) {
        // Decoded at the width the tile takes on screen, never the peer's.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // A 240 wide tile on a screen with a ratio of 2 asks for 480 pixels. The lower bound keeps
        // the request from being zero.
        const int pixels = std::max(1, int(std::ceil(box.width() * ratio)));
        const QString thumb =
            media.value(QStringLiteral("thumb")).toObject().value(QStringLiteral("path")).toString();
        if (!thumb.isEmpty())
            cover(m_images(thumb, pixels));
        const QString path = mediaText(media, "path");
        // A video's path is not an image, and a failed photo keeps to its thumbnail.
        if (!video && state != QLatin1String("failed") && !path.isEmpty())
            cover(m_images(path, pixels));
    }
    painter->restore();
    const QPointF centre = box.center();
    const QRectF round(centre - QPointF(24, 24), QSizeF(48, 48));
    QString icon;
    // Busy comes first, so the play icon of a video appears only when nothing is being
    // transferred. A finished photo gets no icon at all.
    if (mediaBusy(media)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 140));
        painter->drawEllipse(round);
        paintRing(painter, centre, 14, Qt::white);
    } else if (state == QLatin1String("failed")) {
        icon = QStringLiteral("rotate");
    } else if (video) {
        icon = QStringLiteral("play");
    }
    if (!icon.isEmpty()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 115));
        painter->drawEllipse(round);
        Icons::paint(painter, round.adjusted(9, 9, -9, -9), icon, Qt::white);
    }
    const QJsonValue duration = media.value(QStringLiteral("duration_ms"));
    // The length shows only when the message states one as a number; the badge is 12 wider than
    // its text, 6 on each side.
    if (video && duration.isDouble()) {
        const QString text = minutesAndSeconds(duration.toInteger());
        const QFont font = AppTheme::font(12);
        painter->setFont(font);
        const QRectF badge(box.left() + 8, box.top() + 8, QFontMetricsF(font).horizontalAdvance(text) + 12,
                           20);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 138));
        painter->drawRoundedRect(badge, 6, 6);
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, text);
    }
}

// Draws the round control on the left, the waveform or a plain progress line beside it, and the
// caption below. Progress comes from the player by message id; without a player callback a default
// state stands for a note that is not playing.
void SecretBubbleDelegate::paintVoice(QPainter *painter, const SecretMessage &message,
                                      const QRectF &box) const
{
    const QJsonObject media = message.media();
    const QColor color = message.out() ? colors().bubbleOutText : colors().text;
    const SecretVoicePlayer::State voice = m_voice ? m_voice(message.id()) : SecretVoicePlayer::State{};
    const bool failed = mediaText(media, "state") == QLatin1String("failed");
    const QRectF control(box.left() + 2, box.top() + 2, 40, 40);
    if (mediaBusy(media)) {
        paintRing(painter, control.center(), 12, color);
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(secretAlpha(color, 0.12));
        painter->drawEllipse(control);
        // The order matters: a failed transfer hides whatever the player reports, and a note that
        // can't be played shows the error before any play or pause icon.
        const QString icon = failed             ? QStringLiteral("rotate")
                             : voice.unplayable ? QStringLiteral("error")
                             : voice.playing    ? QStringLiteral("pause")
                                                : QStringLiteral("play");
        Icons::paint(painter, control.adjusted(8, 8, -8, -8), icon, color);
    }
    const qint64 durationMs = voiceDurationMs(media, voice);
    const qreal played = voicePlayed(media, voice);
    const QRectF bar = voiceBar(box);
    const QList<int> samples = voiceSamples(media);
    // Without samples, a thin faint line stands in for the waveform, with the played share drawn
    // solid over it.
    if (samples.isEmpty()) {
        const QRectF line(bar.left(), bar.center().y() - 1.5, bar.width(), 3);
        painter->fillRect(line, secretAlpha(color, 0.25));
        painter->fillRect(QRectF(line.topLeft(), QSizeF(line.width() * played, 3)), color);
    } else {
        VoiceWaveform::paint(painter, bar, samples, played, color);
    }
    // Shows the total length until playback has moved, then the time played: a 12 second note
    // reads "0:12" at rest and "0:03" three seconds in.
    const QString caption =
        failed ? fileLine(message)
        : voice.unplayable
            ? QStringLiteral("Can't be played")
            : minutesAndSeconds(voice.position.count() > 0 ? voice.position.count() : durationMs);
    painter->setFont(AppTheme::font(12));
    painter->setPen(secretAlpha(color, 0.7));
    painter->drawText(QRectF(bar.left(), bar.bottom() + 2, bar.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                      caption);
}

// Puts a round icon or ring on the left and two lines of text on the right. In a box 240 wide the
// text begins at 50 and has 190, and both lines are shortened with an ellipsis measured in the
// font that draws them.
void SecretBubbleDelegate::paintFile(QPainter *painter, const SecretMessage &message, const QRectF &box) const
{
    const QJsonObject media = message.media();
    const QColor color = message.out() ? colors().bubbleOutText : colors().text;
    const QRectF lead(box.left(), box.top() + 2, 40, 40);
    if (mediaBusy(media)) {
        paintRing(painter, lead.center(), 12, color);
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(secretAlpha(color, 0.12));
        painter->drawEllipse(lead);
        const QString state = mediaText(media, "state");
        // The retry icon covers the same two states for which mediaAction() offers "Try again".
        Icons::paint(painter, lead.adjusted(9, 9, -9, -9),
                     state == QLatin1String("failed") || state == QLatin1String("no_space")
                         ? QStringLiteral("rotate")
                     : state == QLatin1String("offered") ? QStringLiteral("download")
                                                         : QStringLiteral("document"),
                     color);
    }
    const qreal left = lead.right() + 10;
    const qreal room = box.right() - left;
    QString name = mediaText(media, "name");
    if (name.isEmpty())
        name = QStringLiteral("File");
    const QFont title = AppTheme::font(15, QFont::Medium);
    painter->setFont(title);
    painter->setPen(color);
    painter->drawText(QRectF(left, box.top() + 2, room, 20), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetricsF(title).elidedText(name, Qt::ElideRight, room));
    const QFont second = AppTheme::font(13);
    painter->setFont(second);
    painter->setPen(secretAlpha(color, 0.7));
    painter->drawText(QRectF(left, box.top() + 22, room, 18), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetricsF(second).elidedText(fileLine(message), Qt::ElideRight, room));
}

// Names what pressing the attachment does; an empty result means rowParts() adds no button.
// Failed, out of space and offered are answered before the path is checked, since these actions do
// not need a local file. The rest need a path and no transfer in progress.
QString SecretBubbleDelegate::mediaAction(const SecretMessage &message) const
{
    const QJsonObject media = message.media();
    const QString state = mediaText(media, "state");
    if (state == QLatin1String("failed") || state == QLatin1String("no_space"))
        return QStringLiteral("Try again");
    if (state == QLatin1String("offered"))
        return QStringLiteral("Download");
    if (mediaBusy(media) || mediaText(media, "path").isEmpty())
        return {};
    switch (mediaView(message)) {
    case MediaView::File:
        return QStringLiteral("Open file");
    case MediaView::Voice:
        return m_voice && m_voice(message.id()).playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    case MediaView::Video:
        return QStringLiteral("Play");
    case MediaView::Photo:
    case MediaView::None:
        break;
    }
    return {};
}

// Describes the row as named rectangles in the coordinates of rowRect, from the same geometry the
// painting uses. Service lines have no parts. The part for the message's actions comes last and is
// the only one given a press handler here.
QList<RowPart> SecretBubbleDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    const auto message = index.data(SecretMessageListModel::MessageRole).value<SecretMessage>();
    const Geometry g = geometry(message, rowRect.width());
    QList<RowPart> parts;
    if (g.service)
        return parts;
    // Moves a rectangle from row coordinates to those of rowRect and grows it to whole pixels.
    const auto inRow = [&](const QRectF &r) { return r.translated(rowRect.topLeft()).toAlignedRect(); };
    const auto add = [&parts](RowPart::Kind kind, const QString &name, const QRect &rect,
                              const QString &key) {
        RowPart part;
        part.kind = kind;
        part.name = name;
        part.rect = rect;
        part.key = key;
        parts.append(part);
    };
    const MediaView view = mediaView(message);
    const QString mediaKey = QStringLiteral("secret-media-") + message.id();
    if (view == MediaView::Photo || view == MediaView::Video)
        add(RowPart::Kind::Text, view == MediaView::Photo ? QStringLiteral("Photo") : QStringLiteral("Video"),
            inRow(g.media), mediaKey);
    else if (view == MediaView::File)
        add(RowPart::Kind::Text,
            QStringList{mediaText(message.media(), "name"), fileLine(message)}.join(QStringLiteral(", ")),
            inRow(g.media), mediaKey);
    else if (view == MediaView::Voice)
        add(RowPart::Kind::Text, QStringLiteral("Voice message"), inRow(g.media), mediaKey);
    if (view == MediaView::Voice && !voiceSamples(message.media()).isEmpty()) {
        const SecretVoicePlayer::State voice = m_voice ? m_voice(message.id()) : SecretVoicePlayer::State{};
        // A played share of 0.25 is announced as 25%.
        const int played = qRound(100 * voicePlayed(message.media(), voice));
        add(RowPart::Kind::Text, QStringLiteral("Waveform, %1% played").arg(played), inRow(voiceBar(g.media)),
            QStringLiteral("secret-voice-waveform"));
    }
    if (view != MediaView::None && mediaBusy(message.media()))
        add(RowPart::Kind::Text, QStringLiteral("Sending"), inRow(g.media),
            QStringLiteral("secret-media-progress"));
    if (const QString action = mediaAction(message); !action.isEmpty()) {
        // The key follows the kind of media, not the action: a failed voice note's "Try again"
        // carries the same key as its play button.
        const QString key = view == MediaView::Voice   ? QStringLiteral("secret-voice-play")
                            : view == MediaView::Video ? QStringLiteral("secret-video-play")
                                                       : QString();
        add(RowPart::Kind::Button, action, inRow(g.media), key);
    }
    if (message.out() && !g.mark.isEmpty()) {
        const QString state = message.state();
        if (state == QLatin1String("failed"))
            add(RowPart::Kind::Button, QStringLiteral("Not sent, tap to retry"), inRow(g.mark), {});
        else
            add(RowPart::Kind::Text,
                state == QLatin1String("sending") ? QStringLiteral("Sending")
                : message.read()                  ? QStringLiteral("Read")
                                                  : QStringLiteral("Sent"),
                inRow(g.mark), {});
    }
    // Uses the trimmed countdown: blank means the timer is set but not running, otherwise the
    // remaining time is named.
    if (const std::optional<QString> left = countdown(message))
        add(RowPart::Kind::Text,
            left->trimmed().isEmpty() ? QStringLiteral("Self-destruct timer set")
                                      : QStringLiteral("Self-destructs in ") + left->trimmed(),
            inRow(g.meta), QStringLiteral("secret-countdown"));
    add(RowPart::Kind::Text, metaText(message), inRow(g.meta), {});
    RowPart actions;
    actions.name = QStringLiteral("Message actions");
    actions.rect = inRow(g.bubble);
    actions.key = QStringLiteral("secret-bubble");
    // The handler may run after the list has changed. The persistent index follows its row and
    // turns invalid when the row is removed, and the QPointer becomes null with the delegate, so a
    // late press does nothing. The const_cast is there because this method is const and the signal
    // is not.
    actions.press = [self = QPointer(const_cast<SecretBubbleDelegate *>(this)),
                     row = QPersistentModelIndex(index)] {
        if (self && row.isValid())
            emit self->menuRequested(row);
    };
    parts.append(actions);
    return parts;
}

// Tests the smallest target first, since the mark lies within the bubble. Service lines and the
// space around a bubble hit nothing.
SecretBubbleDelegate::Hit SecretBubbleDelegate::hitAt(const QRect &row, const QModelIndex &index,
                                                      const QPoint &point) const
{
    const auto message = index.data(SecretMessageListModel::MessageRole).value<SecretMessage>();
    const Geometry g = geometry(message, row.width());
    const QPointF local = point - row.topLeft();
    if (g.service || !g.bubble.contains(local))
        return Hit::None;
    // The mark of 14 is widened by 4 on each side to a target of 22. It answers only for a failed
    // message; otherwise the point counts as media or bubble.
    if (!g.mark.isEmpty() && g.mark.adjusted(-4, -4, 4, 4).contains(local) &&
        message.state() == QLatin1String("failed"))
        return Hit::Retry;
    if (g.media.contains(local))
        return Hit::Media;
    return Hit::Bubble;
}
