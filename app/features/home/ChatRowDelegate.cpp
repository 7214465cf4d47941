/*
 * Paints chat rows and works out where each of their parts stands. layoutOf() turns a rectangle, a
 * chat and its live state into boxes and cut texts, and the painting, rowParts() and timeBox() all
 * read that result, so what is clicked or read out matches what is drawn. paint() chooses between
 * a secret chat, a resting row and a row pulled over its swipe action, with the offset asked from
 * ChatListView. Names, times and subtitles go through drawLine(), which keeps finished lines as
 * images, while colour glyphs have a cache of their own. Both caches are static, shared between
 * delegates, and hold pixmaps, so painting belongs on the GUI thread.
 */
#include "features/home/ChatRowDelegate.h"

#include "features/home/ChatListView.h"

#include "models/ChatListModel.h"
#include "models/ChatRowTexts.h"
#include "models/SecretChatListModel.h"
#include "records/Receipt.h"
#include "services/stories/StoryFeed.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/avatar/ReceiptTick.h"
#include "widgets/avatar/RowPictures.h"
#include "widgets/avatar/StoryRing.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QCache>
#include <QtCore/QtMath>
#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace ChatRowPaint {

constexpr int kInset = 12;
constexpr int kAvatarGap = 12;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// Where a round count badge ending at `right`, vertically centred on
// `centreY`, stands.
QRectF badgeBox(int right, int centreY, qreal radius, const QString &text, int textSize)
{
    // The badge grows from its right edge towards the left. At radius 10, a text 6 wide gives
    // max(20, 16) = 20, a circle, and a text 24 wide gives a pill of 34. Empty text, as for the
    // mention badge, gives the circle.
    const QFont font = AppTheme::font(textSize, QFont::DemiBold);
    const int textWidth = text.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(text);
    const qreal width = std::max(2 * radius, textWidth + radius);
    return {right - width, centreY - radius, width, 2 * radius};
}

// A round count badge in `box`, holding its text or a symbol in white.
void paintBadge(QPainter *painter, const QRectF &box, const QString &text, const QColor &fill, int textSize,
                const QString &symbol = {})
{
    const qreal radius = box.height() / 2;
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(box, radius, radius);
    // A symbol takes the place of the text. Its square is 1.3 times the radius, so 13 pixels in a
    // badge of radius 10.
    if (!symbol.isEmpty()) {
        const qreal inner = radius * 1.3;
        Icons::paint(painter, QRectF(box.center() - QPointF(inner / 2, inner / 2), QSizeF(inner, inner)),
                     symbol, Qt::white);
    } else {
        painter->setPen(Qt::white);
        painter->setFont(AppTheme::font(textSize, QFont::DemiBold));
        painter->drawText(box, Qt::AlignCenter, text);
    }
}

// Whether a font draws its glyphs from colour bitmaps (emoji): the font
// engine decodes such a glyph from its compressed bitmap on every use, for
// measuring and drawing alike, and keeps none of them.
bool isBitmapColour(const QRawFont &font)
{
    static QHash<QString, bool> known;
    // The separator keeps two different pairs of family and style from joining into the same key.
    const QString key = font.familyName() + QChar(0x1f) + font.styleName();
    const auto it = known.constFind(key);
    if (it != known.cend())
        return *it;
    // Only the presence of one of these bitmap tables counts. The answer is remembered, since this
    // is asked for each glyph run of a newly drawn line.
    const bool colour = !font.fontTable("CBLC").isEmpty() || !font.fontTable("sbix").isEmpty();
    known.insert(key, colour);
    return colour;
}

// One colour glyph drawn once at a resolution, with where its pen stands
// in the image's device pixels.
struct ColourGlyph {
    QPixmap image;
    QPoint pen;
};

// Returns the kept image of a glyph, drawing it on first use. The cache owns the image and may
// drop it on a later insertion, so a caller has to finish with the reference before asking for
// another glyph.
const ColourGlyph &colourGlyph(const QRawFont &font, quint32 glyph, qreal ratio, QPainter::RenderHints hints)
{
    // Every emoji a few hundred rows show, at two resolutions.
    static QCache<QString, ColourGlyph> glyphs(16 * 1024 * 1024);
    // Holds what the image depends on: the font, its pixel size, the glyph, the screen's ratio and
    // the render hints. An input added to the drawing below belongs in here too, or images made
    // for other settings would be reused.
    const QString key = font.familyName() + QChar(0x1f) + font.styleName() + QChar(0x1f) +
                        QString::number(font.pixelSize()) + QChar(0x1f) + QString::number(glyph) +
                        QLatin1Char('@') + QString::number(ratio) + QLatin1Char('/') +
                        QString::number(int(hints));
    if (const ColourGlyph *kept = glyphs.object(key))
        return *kept;
    const qreal advance = font.advancesForGlyphIndexes(QList<quint32>{glyph}).value(0).x();
    // Measured from the pen, with y growing downwards, so the top is normally negative. Joining
    // the ink bounds with the glyph's cell of advance by line height keeps ink that overhangs the
    // cell from being cut.
    const QRectF box =
        font.boundingRect(glyph).united(QRectF(0, -font.ascent(), advance, font.ascent() + font.descent()));
    auto made = std::make_unique<ColourGlyph>();
    // One spare pixel is left on each side for soft edges. At ratio 1, a box from (-1.5, -18) to
    // (20, 5) puts the pen at (3, 19) in an image of 24 by 25.
    made->pen = QPoint(int(std::ceil(-box.left() * ratio)) + 1, int(std::ceil(-box.top() * ratio)) + 1);
    made->image = QPixmap(made->pen.x() + int(std::ceil(box.right() * ratio)) + 1,
                          made->pen.y() + int(std::ceil(box.bottom() * ratio)) + 1);
    made->image.setDevicePixelRatio(ratio);
    made->image.fill(Qt::transparent);
    {
        // Lives in its own block so that painting on the image has ended before the image is used.
        // The painter works in logical units, hence the pen divided by the ratio.
        QPainter painter(&made->image);
        painter.setRenderHints(hints);
        QGlyphRun one;
        one.setRawFont(font);
        one.setGlyphIndexes({glyph});
        one.setPositions({QPointF(0, 0)});
        painter.drawGlyphRun(QPointF(made->pen) / ratio, one);
    }
    // Counted in bytes at four per pixel, the unit of the cache's limit.
    const qsizetype cost = qsizetype(made->image.width()) * made->image.height() * 4;
    const ColourGlyph *kept = made.get();
    glyphs.insert(key, made.release(), cost);
    return *kept;
}

// A single line laid out the way QPainter::drawText lays out a line that
// does not wrap.
struct LaidLine {
    // Has to live as long as `line`, which is only a handle into this layout.
    QTextLayout layout;
    QTextLine line;
    LaidLine(const QString &text, const QFont &font) : layout(text, font)
    {
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        // Parts such as "Draft: " end in a space and are followed directly by more text.
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        line = layout.createLine();
        // Far wider than a row, so the width does not cut the line; fitting it to the row is left
        // to drawLine().
        line.setLineWidth(0x01000000);
        layout.endLayout();
    }
};

// Text that QPainter::drawText draws as one line from the left: no line
// breaks or tabs, no right-to-left paragraph.
bool isPlainLine(const QString &text)
{
    // A text with a line break, for example, fails here and is left to QPainter::drawText by
    // drawLine().
    return !text.isRightToLeft() && std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') ||
               c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == QChar(0x9c);
    });
}

// Draws a laid-out line as QPainter::drawText(rect, AlignLeft | AlignVCenter)
// does, but colour glyphs come from their kept images on a screen of one
// device pixel a pixel.
void paintLaidLine(QPainter *painter, const QRect &rect, const LaidLine &laid, qreal ratio)
{
    const qreal height = laid.line.ascent() + laid.line.descent();
    const QPointF origin(rect.left(), rect.top() + (rect.height() - height) / 2);
    if (ratio != 1) {
        // Scaled glyphs are placed by rules of the text engine's own; it
        // draws them itself.
        laid.line.draw(painter, origin);
        return;
    }
    for (const QGlyphRun &run : laid.layout.glyphRuns()) {
        const QRawFont font = run.rawFont();
        // Outline glyphs are drawn a run at a time; only bitmap glyphs are placed one by one from
        // their images.
        if (!isBitmapColour(font)) {
            painter->drawGlyphRun(origin, run);
            continue;
        }
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            // Placed on the device pixel the text engine puts it on.
            const ColourGlyph &glyph = colourGlyph(font, indexes.at(i), ratio, painter->renderHints());
            // The pen is rounded down across and to the nearest pixel in height, then the pen's
            // place within the image is taken off. A pen at (10.7, 15.5) with an image pen of (3,
            // 19) puts the image at (7, -3).
            const QPointF pen = (origin + positions.at(i)) * ratio;
            const QPoint at(qFloor(pen.x()) - glyph.pen.x(), qRound(pen.y()) - glyph.pen.y());
            painter->drawPixmap(QPointF(at) / ratio, glyph.image);
        }
    }
}

} // namespace ChatRowPaint

// Draws one line at the left of `line` and returns the text's advance, which paintSubtitle() uses
// to place the next part. An empty text or box draws nothing and returns 0. Without `elide` the
// drawing is cut at the box, but the full advance is still returned.
int ChatRowDelegate::drawLine(QPainter *painter, const QRect &line, const QString &text, const QFont &font,
                              const QColor &color, bool elide)
{
    // Shaping a line, measuring it for elision and drawing its glyphs (emoji
    // are decoded from bitmaps on every use) is most of a row's paint, and
    // rows show the same lines frame after frame while scrolling or while one
    // row changes, so each drawn line is kept as an image of the screen's
    // resolution.
    if (text.isEmpty() || line.width() <= 0 || line.height() <= 0)
        return 0;
    // The advance is kept with the image, so a line found again needs no measuring.
    struct Drawn {
        QPixmap image;
        int advance = 0;
    };
    // About a hundred rows' lines at twice the resolution.
    static QCache<QString, Drawn> drawn(8 * 1024 * 1024);
    const qreal ratio = painter->device()->devicePixelRatioF();
    // The box size is part of the key because it decides where the text is cut and centred. The
    // background is not, as the images are transparent: the same line serves hovered, selected and
    // resting rows.
    const QString key = text + QChar(0x1f) + font.key() + QChar(0x1f) + color.name(QColor::HexArgb) +
                        QChar(0x1f) + QString::number(line.width()) + QLatin1Char('x') +
                        QString::number(line.height()) + QLatin1Char('@') + QString::number(ratio) +
                        QLatin1Char(elide ? 'e' : 'c');
    if (const Drawn *kept = drawn.object(key)) {
        painter->drawPixmap(line.topLeft(), kept->image);
        return kept->advance;
    }
    auto made = std::make_unique<Drawn>();
    // A line is shaped once to learn whether it needs eliding, and once more
    // only when it does.
    std::optional<ChatRowPaint::LaidLine> laid;
    QString shown = text;
    if (ChatRowPaint::isPlainLine(text)) {
        laid.emplace(text, font);
        // Eliding replaces both the text and its layout, so the advance taken afterwards is that
        // of the shortened text.
        if (elide && laid->line.horizontalAdvance() > line.width()) {
            shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, line.width());
            laid.emplace(shown, font);
        }
        made->advance = qRound(laid->line.horizontalAdvance());
    } else {
        const QFontMetrics metrics(font);
        shown = elide ? metrics.elidedText(text, Qt::ElideRight, line.width()) : text;
        made->advance = metrics.horizontalAdvance(shown);
    }
    const int width = std::max(1, std::min(line.width(), made->advance + 2));
    made->image = QPixmap(QSize(width, line.height()) * ratio);
    made->image.setDevicePixelRatio(ratio);
    made->image.fill(Qt::transparent);
    {
        QPainter lines(&made->image);
        // A new painter starts with its own hints, so the row's antialiasing has to be handed on
        // for the text to look the same.
        lines.setRenderHints(painter->renderHints());
        lines.setFont(font);
        lines.setPen(color);
        const QRect box(0, 0, width, line.height());
        if (laid)
            ChatRowPaint::paintLaidLine(&lines, box, *laid, ratio);
        else
            lines.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    painter->drawPixmap(line.topLeft(), made->image);
    // Read before the cache takes ownership: QCache deletes an entry at once when its cost is
    // above the whole limit, so `made` must not be touched after the insertion.
    const int advance = made->advance;
    const qsizetype cost = qsizetype(made->image.width()) * made->image.height() * 4;
    drawn.insert(key, made.release(), cost);
    return advance;
}

ChatRowDelegate::ChatRowDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

// The same for every row of a mode; ChatListView turns on uniform item sizes and depends on that.
int ChatRowDelegate::rowHeight() const
{
    return m_compact ? 60 : 70;
}

QSize ChatRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Takes the width offered by the view, or 300 when the option carries none.
    return {option.rect.width() > 0 ? option.rect.width() : 300, rowHeight()};
}

void ChatRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    const bool hovered = option.state & QStyle::State_MouseOver;
    // Both states are needed: without keyboard focus in the list, a selected row shows no bar.
    const bool focused = (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Selected);
    // Asked first, because a secret chat brings a record of its own and its rows take no part in
    // swiping.
    if (const QVariant secret = index.data(SecretChatListModel::RowRole); secret.isValid()) {
        paintSecretChat(painter, option.rect, secret.value<SecretChatRowData>(), hovered, focused);
        return;
    }
    const Chat chat = index.data(ChatListModel::ChatRole).value<Chat>();
    const ChatRowLive live = index.data(ChatListModel::LiveRole).value<ChatRowLive>();
    // Null when another kind of widget uses this delegate; its rows are then painted at rest.
    const auto *list = qobject_cast<const ChatListView *>(option.widget);
    const qreal offset = list ? list->swipeOffset(index) : 0;
    if (offset >= 0) {
        paintChat(painter, option.rect, chat, live, hovered, focused);
        return;
    }
    // A row being swiped slides over its action, drawn behind it.
    paintSwipe(painter, option.rect, chat);
    painter->save();
    painter->translate(offset, 0);
    // paintChat() fills no background of its own for a resting row, so without this the action's
    // colour would show through. An offset of -120 moves the row 120 pixels to the left and
    // uncovers that much of the action at the right.
    painter->fillRect(option.rect, colors().background);
    paintChat(painter, option.rect, chat, live, hovered, focused);
    painter->restore();
}

// The label names what the swipe will do, so a pinned chat gets "Unpin" and a muted one "Unmute".
// An action that matches none of the names gets the archive look.
ChatRowDelegate::SwipeLook ChatRowDelegate::swipeLook(const QString &action, const Chat &chat)
{
    const AppColors &c = colors();
    if (action == QLatin1String("pin"))
        return chat->pinned ? SwipeLook{QStringLiteral("Unpin"), QStringLiteral("pin-outline"), c.textMuted}
                            : SwipeLook{QStringLiteral("Pin"), QStringLiteral("pin"), c.accent};
    if (action == QLatin1String("mute"))
        return chat->isMuted ? SwipeLook{QStringLiteral("Unmute"), QStringLiteral("bell"), c.accent}
                             : SwipeLook{QStringLiteral("Mute"), QStringLiteral("bell-off"), c.textMuted};
    if (action == QLatin1String("read"))
        return {QStringLiteral("Read"), QStringLiteral("double-check"), c.success};
    if (action == QLatin1String("unarchive"))
        return {QStringLiteral("Unarchive"), QStringLiteral("unarchive"), c.accent};
    if (action == QLatin1String("folder"))
        return {QStringLiteral("Folder"), QStringLiteral("folder-outline"), c.textMuted};
    return {QStringLiteral("Archive"), QStringLiteral("archive"), c.accent};
}

void ChatRowDelegate::paintSwipe(QPainter *painter, const QRect &rect, const Chat &chat) const
{
    const SwipeLook look = swipeLook(m_swipeAction, chat);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(rect, look.color);
    const QFont font = AppTheme::font(12);
    const qreal labelWidth = QFontMetricsF(font).horizontalAdvance(look.label);
    // A label 40 wide gives a column of 72, centred 36 pixels in from the row's right edge. Narrow
    // labels still leave room for the 24 pixel symbol.
    const qreal column = std::max<qreal>(labelWidth, 24) + 32;
    // The symbol above its label, at the end of the row.
    const qreal centre = rect.right() - column / 2;
    // Symbol, gap and label make a block 44 high, which is centred in the row; the label starts 28
    // below the block's top.
    const qreal top = rect.center().y() - (24 + 4 + 16) / 2.0;
    Icons::paint(painter, QRectF(centre - 12, top, 24, 24), look.icon, Qt::white);
    painter->setPen(Qt::white);
    painter->setFont(font);
    painter->drawText(QRectF(centre - column / 2, top + 28, column, 16), Qt::AlignCenter, look.label);
    painter->restore();
}

void ChatRowDelegate::paintBackground(QPainter *painter, const QRect &rect, bool highlighted, bool hovered,
                                      bool focused) const
{
    const AppColors &c = colors();
    // The highlight of an open or selected chat wins over hover, so the two tints do not add up.
    // The focus bar is drawn over either.
    if (highlighted)
        painter->fillRect(rect, ChatRowPaint::withAlpha(c.accent, 0.10));
    else if (hovered)
        painter->fillRect(rect, ChatRowPaint::withAlpha(c.text, 0.04));
    if (focused) {
        // The keyboard's current row: a bar at the start edge.
        painter->fillRect(QRect(rect.left(), rect.top() + 6, 3, rect.height() - 12), c.accent);
    }
}

// Places its few parts directly instead of through layoutOf(), so a change to the ordinary row's
// geometry has to be repeated here where the two should agree.
void ChatRowDelegate::paintSecretChat(QPainter *painter, const QRect &rect, const SecretChatRowData &row,
                                      bool hovered, bool focused) const
{
    const AppColors &c = colors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    paintBackground(painter, rect, !m_selecting && m_openChatId && *m_openChatId == row.id, hovered, focused);
    const qreal radius = m_compact ? 20 : 27;
    const QRectF avatar(rect.left() + ChatRowPaint::kInset, rect.center().y() + 0.5 - radius, 2 * radius,
                        2 * radius);
    const AvatarSpec look = ChatRowTexts::avatarForUser(row.peer);
    // Stays null when the peer has no photo or peek() has none to give; paintAvatar() receives it
    // either way. The size asked for is in device pixels: a radius of 27 at ratio 2 asks for 108.
    QImage photo;
    if (look.photoUrl)
        photo = RowPictures::peek(painter, rect, *look.photoUrl,
                                  int(std::ceil(2 * radius * painter->device()->devicePixelRatioF())));
    paintAvatar(painter, avatar, look, photo);

    const int textLeft = int(avatar.right()) + ChatRowPaint::kAvatarGap;
    const int right = rect.right() - ChatRowPaint::kInset;
    const int titleTop = rect.top() + (m_compact ? 6 : 12);
    int titleRight = right;
    // The time is placed first, as the name gets only what it leaves: the name ends 8 pixels
    // before it, or at the right inset when there is no time.
    if (!row.stamp.isEmpty()) {
        const QFont font = AppTheme::font(m_compact ? 11 : 13);
        const int width = QFontMetrics(font).horizontalAdvance(row.stamp);
        drawLine(painter, QRect(right - width, titleTop, width + 2, 22), row.stamp, font, c.textMuted, false);
        titleRight = right - width - 8;
    }
    const int lock = m_compact ? 14 : 16;
    Icons::paint(painter, QRectF(textLeft, titleTop + (22 - lock) / 2.0, lock, lock), QStringLiteral("lock"),
                 c.success);
    // In the normal size the lock takes 16 pixels and a gap of 4, so the name starts 20 after the
    // text's left edge. If the time leaves no room, the width becomes 0 and drawLine() draws
    // nothing.
    const int nameLeft = textLeft + lock + 4;
    drawLine(painter, QRect(nameLeft, titleTop, std::max(0, titleRight - nameLeft), 22), row.name,
             AppTheme::font(m_compact ? 15 : 16, QFont::Medium), c.success);
    const int subtitleTop = titleTop + 22 + (m_compact ? 2 : 4);
    drawLine(painter, QRect(textLeft, subtitleTop, std::max(0, right - textLeft), 20), row.subtitle,
             AppTheme::font(m_compact ? 14 : 15), row.accent ? c.accent : c.textMuted);
    painter->restore();
}

// A channel owns its stories under its own id, any other chat except a group under its peer's id.
// Groups, and chats without a peer, have no owner and so no ring.
std::optional<QString> ChatRowDelegate::storyOwner(const Chat &chat)
{
    if (chat->type == QLatin1String("channel"))
        return chat->id;
    if (chat->type != QLatin1String("group") && chat->peer)
        return chat->peer->id;
    return std::nullopt;
}

// Three answers: none means no ring, true a ring whose stories have all been viewed, and false a
// ring with at least one still to see.
std::optional<bool> ChatRowDelegate::storyRing(const StoryFeed *feed, const Chat &chat)
{
    const std::optional<QString> owner = storyOwner(chat);
    if (!owner || !feed)
        return std::nullopt;
    const QList<Story> stories = feed->of(*owner);
    // Needed before the test below, since all_of() is true for an empty list and would give a ring
    // to a chat without stories.
    if (stories.isEmpty())
        return std::nullopt;
    return std::all_of(stories.cbegin(), stories.cend(), [](const Story &story) { return story.viewed; });
}

QRectF ChatRowDelegate::avatarBox(const QRect &row) const
{
    const qreal radius = avatarRadius();
    // QRect::center() is a whole pixel, so half a pixel is added: a row 70 high starting at 0 has
    // its centre at 34, and the avatar stands around 34.5.
    return {qreal(row.left() + ChatRowPaint::kInset), row.center().y() + 0.5 - radius, 2 * radius,
            2 * radius};
}

QList<RowPart> ChatRowDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    // An index that holds no chat record has no parts, so ChatListView finds no story ring on it
    // and a click opens the row.
    const QVariant record = index.data(ChatListModel::ChatRole);
    if (!record.isValid())
        return {};
    return chatParts(rowRect, record.value<Chat>(), index.data(ChatListModel::LiveRole).value<ChatRowLive>());
}

std::optional<QRect> ChatRowDelegate::timeBox(const QRect &rect, const Chat &chat) const
{
    // The time's place depends on the chat alone, so an empty live state gives the same box as the
    // real one.
    return layoutOf(rect, chat, ChatRowLive{}).stamp;
}

QList<RowPart> ChatRowDelegate::chatParts(const QRect &rect, const Chat &chat, const ChatRowLive &live) const
{
    const Layout at = layoutOf(rect, chat, live);
    QList<RowPart> parts;
    // Left out while selecting, which makes a click on the avatar act on the row like a click
    // anywhere else. paintChat() hides the ring under the same condition.
    if (!m_selecting && storyRing(m_storyFeed, chat)) {
        RowPart ring;
        ring.name = QStringLiteral("View stories");
        ring.key = kStoryRingKey;
        ring.rect = at.avatar.toAlignedRect();
        parts.append(ring);
    }
    // The painted marks, read out by the names they are drawn for.
    const auto mark = [&parts](const std::optional<QRectF> &box, const QString &name, const QString &key) {
        if (!box)
            return;
        RowPart part;
        part.kind = RowPart::Kind::Text;
        part.name = name;
        part.key = QStringLiteral("chat-row-") + key;
        part.rect = box->toRect();
        parts.append(part);
    };
    // While selecting, the same box holds the selection mark, which says nothing about being
    // online.
    if (!m_selecting)
        mark(at.mark, QStringLiteral("Online"), QStringLiteral("online"));
    mark(at.verified, QStringLiteral("Official"), QStringLiteral("verified"));
    mark(at.muted, QStringLiteral("Muted"), QStringLiteral("muted"));
    // The typing text itself is the part's name, over the whole subtitle line.
    if (at.preview.kind == ChatRowSubtitle::Kind::Typing)
        mark(QRectF(at.subtitle), at.preview.text, QStringLiteral("typing"));
    mark(at.thumb, QStringLiteral("Thumbnail"), QStringLiteral("thumb"));
    mark(at.mention, QStringLiteral("Mentioned"), QStringLiteral("mention"));
    mark(at.pin, QStringLiteral("Pinned"), QStringLiteral("pinned"));
    return parts;
}

// Works from the right edge inwards: time and tick come first, the title gets the width left over,
// its marks follow the title, then come the badges and the subtitle. layoutPreview() runs last
// because it needs the finished subtitle box and preview. A painter is passed only for real
// painting.
ChatRowDelegate::Layout ChatRowDelegate::layoutOf(const QRect &rect, const Chat &chat,
                                                  const ChatRowLive &live, QPainter *painter) const
{
    Layout at;
    at.avatar = avatarBox(rect);
    // One box serves both marks, and the selection mark replaces the online dot. Either reaches 2
    // pixels past the corner of the avatar's box: it starts 20 inside and is 22 wide, or 10 inside
    // and 12 wide.
    if (m_selecting)
        at.mark = QRectF(at.avatar.right() - 20, at.avatar.bottom() - 20, 22, 22);
    else if (live.online)
        at.mark = QRectF(at.avatar.right() - 10, at.avatar.bottom() - 10, 12, 12);

    const int textLeft = int(at.avatar.right()) + ChatRowPaint::kAvatarGap;
    const QRect body(textLeft, rect.top(), rect.right() - ChatRowPaint::kInset - textLeft, rect.height());
    const int right = body.right();
    const int topCentre = rect.top() + (m_compact ? 16 : 20);
    // The time's line: the badges or the pin stand a small gap below it (at
    // the same height when a chat has no time, so that rows line up).
    const QFontMetrics stampMetrics(AppTheme::font(m_compact ? 11 : 12));
    const int stampTop = topCentre - stampMetrics.height() / 2;
    const int stampBottom = stampTop + stampMetrics.height();
    int titleRight = right;
    if (const std::optional<QString> stamp = ChatRowTexts::stampOf(chat)) {
        const int width = stampMetrics.horizontalAdvance(*stamp);
        at.stamp = QRect(right - width, stampTop, width + 2, stampMetrics.height());
        titleRight = right - width;
        // A tick stands only beside a time and only for one's own last message. With the right
        // edge at 346 and a time 30 wide, the time starts at 316, the tick covers 297 to 313, and
        // the title has to end before 297.
        if (chat->lastMessage && chat->lastMessage->isMine) {
            at.tick = QRectF(titleRight - 3 - 16, topCentre - 8, 16, 16);
            titleRight = int(at.tick->left());
        }
    }

    // The title and its marks, which follow the title's drawn width.
    const int titleBaseline = rect.top() + (m_compact ? 23 : 27);
    const QRect titleLine(body.left(), titleBaseline - 17, body.width(), 22);
    // Room for the marks is taken off before the title is cut, so a long title cannot push them
    // into the time. A muted service chat reserves 20 + 18 = 38.
    int marks = 0;
    if (chat->isService)
        marks += 4 + 16;
    if (chat->isMuted)
        marks += 4 + 14;
    at.titleBox = QRect(titleLine.left(), titleLine.top(),
                        std::max(0, titleRight - 8 - titleLine.left() - marks), titleLine.height());
    const QFontMetrics titleMetrics(titleFont());
    at.title = titleMetrics.elidedText(chat.title(), Qt::ElideRight, at.titleBox.width());
    // The marks stand right behind the title as drawn, not at the end of its box. With the left
    // edge at 78 and a title 90 wide, the verified mark starts at 172, x moves on to 188, and the
    // muted mark starts at 192.
    int x = titleLine.left() + std::min(at.titleBox.width(), titleMetrics.horizontalAdvance(at.title));
    if (chat->isService) {
        at.verified = QRectF(x + 4, titleLine.center().y() - 7.5, 16, 16);
        x += 20;
    }
    if (chat->isMuted)
        at.muted = QRectF(x + 4, titleLine.center().y() - 6.5, 14, 14);

    // The badges or the pin below the time.
    const qreal radius = m_compact ? 9 : 10;
    const int belowStamp = stampBottom + (m_compact ? 2 : 4);
    const int bottomCentre = belowStamp + int(radius);
    // Count and pin share one place and the count wins, so a pinned chat shows its pin only when
    // nothing is unread. The mention badge needs an unread count as well, since it is placed 4
    // pixels to the left of that badge.
    if (chat->unreadCount > 0) {
        const QString count = ChatRowTexts::unreadText(chat->unreadCount);
        at.unread = ChatRowPaint::badgeBox(right, bottomCentre, radius, count, badgeTextSize());
        if (chat->unreadMentionsCount > 0)
            at.mention = ChatRowPaint::badgeBox(int(std::floor(at.unread->left())) - 4, bottomCentre, radius,
                                                {}, badgeTextSize());
    } else if (chat->pinned) {
        at.pin = QRectF(right - 16, belowStamp, 16, 16);
    }

    const int subtitleTop = titleLine.bottom() + (m_compact ? 2 : 4);
    int subtitleRight = body.right();
    // A fixed width is kept free for the badges or the pin, not their measured one: 40 for one
    // badge or the pin, 64 when there are unread mentions.
    if (chat->unreadCount > 0 || chat->pinned)
        subtitleRight -= chat->unreadMentionsCount > 0 ? 64 : 40;
    at.subtitle = QRect(body.left(), subtitleTop, subtitleRight - body.left(), 20);
    at.preview = ChatRowTexts::subtitleOf(chat, live);
    layoutPreview(at, rect, chat, painter);
    return at;
}

// Fills in the sender label and the thumbnail of a message preview; other kinds of subtitle are
// left as they are. paintSubtitle() later walks the same line with the same font, so the two must
// measure alike.
void ChatRowDelegate::layoutPreview(Layout &at, const QRect &row, const Chat &chat, QPainter *painter) const
{
    if (at.preview.kind != ChatRowSubtitle::Kind::Preview)
        return;
    // The sender label and the text read as one line, cut at its end: a
    // long name takes the room it needs and the text what is left.
    const QFontMetrics metrics(AppTheme::font(14));
    int left = at.subtitle.left();
    if (at.preview.sender) {
        const QString label = *at.preview.sender + QStringLiteral(": ");
        at.sender = metrics.elidedText(label, Qt::ElideRight, at.subtitle.width());
        // A label that had to be cut has used up the whole line, so neither thumbnail nor text
        // follows; paintSubtitle() stops on the same flag.
        at.senderFills = at.sender != label;
        if (at.senderFills)
            return;
        left += metrics.horizontalAdvance(at.sender);
    }
    // The picture is dropped when its 18 pixels would pass the end of the line. With the line
    // starting at 78 and a label 60 wide, it covers 138 to 156 and the text goes on at 160.
    if (!at.preview.thumbnailUrl || left + 18 > at.subtitle.right())
        return;
    // Callers that only ask for the parts have no painter, so the application's ratio stands in
    // for the device's.
    const qreal ratio = painter ? painter->device()->devicePixelRatioF() : qApp->devicePixelRatio();
    // Asks for twice the drawn size: 36 pixels at ratio 1 and 72 at ratio 2. The renewal callback
    // is optional, and an empty one is passed when it is not set.
    at.thumbnail =
        RowPictures::peek(painter, row, *at.preview.thumbnailUrl, int(std::lround(18 * 2 * ratio)),
                          m_thumbnailRenewal ? m_thumbnailRenewal(chat) : CachedImage::RefreshUrl());
    // Nothing stands there while the picture loads or when it failed.
    if (!at.thumbnail.isNull())
        at.thumb = QRectF(left, at.subtitle.center().y() - 8.5, 18, 18);
}

// Used both for cutting the title in layoutOf() and for drawing it, so that the cut text fits its
// box.
QFont ChatRowDelegate::titleFont() const
{
    return AppTheme::font(m_compact ? 15 : 14, m_compact ? QFont::Medium : QFont::DemiBold);
}

void ChatRowDelegate::paintChat(QPainter *painter, const QRect &rect, const Chat &chat,
                                const ChatRowLive &live, bool hovered, bool focused) const
{
    const AppColors &c = colors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    // `selected` and `open` exclude each other: during a selection the highlight means selected
    // chats only, and the open chat loses its own.
    const bool selected = m_selecting && m_selected.contains(chat->id);
    const bool open = !m_selecting && m_openChatId && *m_openChatId == chat->id;
    paintBackground(painter, rect, selected || open, hovered, focused);
    const Layout at = layoutOf(rect, chat, live, painter);

    // Avatar, ringed while its peer or channel has stories, with the online
    // dot or the selection mark at its bottom right.
    const std::optional<bool> ring = m_selecting ? std::nullopt : storyRing(m_storyFeed, chat);
    // With a ring, the picture moves to the box StoryRing gives for it, and the photo below is
    // asked for at that box's size.
    const QRectF face = ring ? StoryRing::avatarBox(at.avatar) : at.avatar;
    if (ring)
        StoryRing::paint(painter, at.avatar, *ring);
    const AvatarSpec look = ChatRowTexts::avatarForChat(chat);
    QImage photo;
    if (look.photoUrl)
        photo = RowPictures::peek(painter, rect, *look.photoUrl,
                                  int(std::ceil(face.width() * painter->device()->devicePixelRatioF())));
    paintAvatar(painter, face, look, photo);
    // The filled check or the empty circle is drawn after the avatar, since it overlaps the
    // avatar's corner.
    if (at.mark && m_selecting) {
        painter->setPen(QPen(c.surface, 2));
        painter->setBrush(selected ? c.accent : c.surface);
        painter->drawEllipse(*at.mark);
        const QRectF symbol(at.mark->center() - QPointF(7, 7), QSizeF(14, 14));
        Icons::paint(painter, symbol, selected ? QStringLiteral("check") : QStringLiteral("radio-off"),
                     selected ? QColor(Qt::white) : c.textMuted);
    } else if (at.mark) {
        painter->setPen(QPen(c.background, 2));
        painter->setBrush(c.success);
        painter->drawEllipse(*at.mark);
    }

    paintTrailing(painter, at, chat, live);
    // Already cut to its box by layoutOf(), so it is not elided again.
    drawLine(painter, at.titleBox, at.title, titleFont(), c.text, false);
    if (at.verified)
        Icons::paint(painter, *at.verified, QStringLiteral("verified"), c.accent);
    if (at.muted)
        Icons::paint(painter, *at.muted, QStringLiteral("speaker-off"), c.textMuted);
    paintSubtitle(painter, at);
    painter->restore();
}

void ChatRowDelegate::paintTrailing(QPainter *painter, const Layout &at, const Chat &chat,
                                    const ChatRowLive &live) const
{
    const AppColors &c = colors();
    // The box exists only when stampOf() gave a text for this chat, which is what makes the
    // dereference valid. An unread count turns the time to the accent colour.
    if (at.stamp)
        drawLine(painter, *at.stamp, *ChatRowTexts::stampOf(chat), AppTheme::font(m_compact ? 11 : 12),
                 chat->unreadCount >= 1 ? c.accent : c.textMuted, false);
    // A message still being sent, or one that failed, shows that state in place of a receipt.
    // lastMessage can be read here because layoutOf() sets the tick only when there is one.
    if (at.tick) {
        if (live.pending == ChatRowLive::Pending::Sending)
            Icons::paint(painter, *at.tick, QStringLiteral("clock"), c.textMuted);
        else if (live.pending == ChatRowLive::Pending::Failed)
            Icons::paint(painter, *at.tick, QStringLiteral("error"), c.danger);
        else
            ReceiptTick::paint(
                painter, *at.tick,
                receiptOf(chat, chat->lastMessage->sequence, live.peerDelivered, live.peerRead));
    }
    // Muting greys the count but not the mention badge below, which keeps the accent colour.
    if (at.unread)
        ChatRowPaint::paintBadge(painter, *at.unread, ChatRowTexts::unreadText(chat->unreadCount),
                                 chat->isMuted ? c.textMuted : c.accent, badgeTextSize());
    if (at.mention)
        ChatRowPaint::paintBadge(painter, *at.mention, {}, c.accent, badgeTextSize(), QStringLiteral("at"));
    if (at.pin)
        Icons::paint(painter, *at.pin, QStringLiteral("pin"), c.textMuted);
}

void ChatRowDelegate::paintSubtitle(QPainter *painter, const Layout &at) const
{
    const AppColors &c = colors();
    const ChatRowSubtitle &subtitle = at.preview;
    if (subtitle.kind == ChatRowSubtitle::Kind::None)
        return;
    QRect line = at.subtitle;
    const QFont font = AppTheme::font(14);
    // Each part shortens `line` from the left by its advance, so the next one starts where it
    // ended. Once the line is used up, later parts are skipped.
    auto drawPart = [&](const QString &text, const QColor &color, bool elide) {
        if (line.width() <= 0)
            return;
        line.setLeft(line.left() + drawLine(painter, line, text, font, color, elide));
    };
    switch (subtitle.kind) {
    case ChatRowSubtitle::Kind::Typing:
        drawPart(subtitle.text, c.accent, true);
        return;
    case ChatRowSubtitle::Kind::Draft:
        // Drawn without eliding so that the label keeps its wording; the draft's text takes what
        // is left and is shortened if needed.
        drawPart(QStringLiteral("Draft: "), c.danger, false);
        drawPart(subtitle.text, c.textMuted, true);
        return;
    case ChatRowSubtitle::Kind::Members:
        drawPart(subtitle.text, c.textMuted, true);
        return;
    case ChatRowSubtitle::Kind::Preview:
        // Only a message preview goes on below the switch, as it alone can have a sender and a
        // thumbnail.
        break;
    case ChatRowSubtitle::Kind::None:
        return;
    }
    // Empty when the preview has no sender; drawLine() then returns 0 and the line stays where it
    // was.
    drawPart(at.sender, c.textMuted, false);
    if (at.senderFills)
        return;
    if (at.thumb) {
        QPainterPath rounded;
        rounded.addRoundedRect(*at.thumb, 3, 3);
        // The rounded clip must be gone again before the text is drawn, or the text would be cut
        // to the thumbnail.
        painter->save();
        painter->setClipPath(rounded);
        // Scales the picture to cover the square and lets the clip hide the rest: one of 36 by 72
        // becomes 18 by 36, centred, with 9 pixels hidden above and below.
        const QSizeF scaled =
            QSizeF(at.thumbnail.size()).scaled(at.thumb->size(), Qt::KeepAspectRatioByExpanding);
        painter->drawImage(
            QRectF(at.thumb->center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled),
            at.thumbnail);
        painter->restore();
        // The text starts 4 pixels after the picture. Without a thumbnail it follows the sender
        // label directly.
        line.setLeft(int(at.thumb->right()) + 4);
    }
    drawPart(subtitle.text, c.textMuted, true);
}
