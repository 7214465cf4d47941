#include "features/thread/bubble/BubbleLayout.h"

#include "core/text/Emoji.h"
#include "core/text/TimeTexts.h"
#include "features/thread/bubble/QuotePreview.h"
#include "records/IsoTime.h"
#include "records/MessageTexts.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QFontMetricsF>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace BubbleMetrics {

bool isWide(int width)
{
    return width >= 700;
}

qreal sidePadding(int width)
{
    return isWide(width) ? 64 : 16;
}

qreal maxBubbleWidth(int width)
{
    return isWide(width) ? 560 : std::clamp(0.75 * width, 0.0, 480.0);
}

} // namespace BubbleMetrics

namespace BubbleBuild {

using namespace BubbleMetrics;

struct Side {
    QColor fill;
    QColor text;
    QColor meta;
    QColor accent;
};

Side sideOf(bool own)
{
    const AppColors &c = colors();
    if (own)
        return {c.bubbleOut, c.bubbleOutText, c.bubbleOutMeta, c.bubbleOutAccent};
    return {c.bubbleIn, c.text, c.textMuted, c.bubbleInAccent};
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

QFont monospace(int pixelSize)
{
    QFont font = AppTheme::font(pixelSize);
    font.setFamilies({u"monospace"_s, u"Consolas"_s, u"Menlo"_s, u"Courier New"_s});
    font.setStyleHint(QFont::Monospace);
    return font;
}

struct Measured {
    qreal natural = 0;
    qreal lastLine = 0;
    qreal height = 0;
};

// Lays the text out in lines of at most `width`; glyphs stay cached for painting.
std::unique_ptr<QTextLayout> layText(const QString &text, const QFont &font,
                                     const QList<QTextLayout::FormatRange> &formats, qreal width,
                                     Measured &measured, int maxLines = 0,
                                     Qt::Alignment align = Qt::AlignLeft)
{
    // QTextLayout breaks lines only at the line separator; the swap keeps offsets.
    QString shown = text;
    shown.replace(u'\n', QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(shown, font);
    QTextOption option(align);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setFormats(formats);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    int lines = 0;
    measured = {};
    while (true) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition({0, y});
        y += line.height();
        measured.natural = std::max(measured.natural, line.naturalTextWidth());
        measured.lastLine = line.naturalTextWidth();
        if (maxLines > 0 && ++lines >= maxLines)
            break;
    }
    layout->endLayout();
    measured.height = y;
    return layout;
}

QString elided(const QString &text, const QFont &font, qreal width)
{
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
}

// The marks of in-chat search matches; no marks when lower-casing changes the
// length (the offsets would not line up).
QList<QTextLayout::FormatRange> searchMarks(const QString &text, const QString &query, const QColor &mark)
{
    QList<QTextLayout::FormatRange> marks;
    const QString needle = query.trimmed().toLower();
    const QString haystack = text.toLower();
    if (needle.isEmpty() || haystack.size() != text.size())
        return marks;
    qsizetype at = 0;
    while ((at = haystack.indexOf(needle, at)) >= 0) {
        QTextLayout::FormatRange range;
        range.start = int(at);
        range.length = int(needle.size());
        range.format.setBackground(mark);
        marks.append(range);
        at += needle.size();
    }
    return marks;
}

QList<QTextLayout::FormatRange> entityFormats(const LinkifiedText::Block &block, int from, int to,
                                              const Side &side, bool own, const QSet<int> &revealed)
{
    QList<QTextLayout::FormatRange> formats;
    for (const LinkifiedText::Segment &segment : block.segments) {
        const int start = std::max(segment.start, from);
        const int end = std::min(segment.start + segment.length, to);
        if (end <= start)
            continue;
        QTextCharFormat format;
        bool styled = false;
        if (segment.link >= 0) {
            format.setForeground(side.accent);
            format.setFontUnderline(own);
            styled = true;
        }
        if (segment.bold) {
            format.setFontWeight(QFont::Bold);
            styled = true;
        }
        if (segment.italic) {
            format.setFontItalic(true);
            styled = true;
        }
        if (segment.code) {
            format.setFontFamilies(QStringList{u"monospace"_s, u"Consolas"_s, u"Menlo"_s, u"Courier New"_s});
            format.setBackground(withAlpha(side.text, 0.12));
            styled = true;
        }
        if (segment.spoiler >= 0 && !revealed.contains(segment.spoiler)) {
            format.setForeground(Qt::transparent);
            format.setBackground(withAlpha(side.text, 0.35));
            format.setFontUnderline(false);
            styled = true;
        }
        if (!styled)
            continue;
        formats.append({start - from, end - start, format});
    }
    return formats;
}

const QSet<QString> &knownKinds()
{
    static const QSet<QString> kinds{u"image"_s,   u"video"_s, u"audio"_s, u"document"_s, u"location"_s,
                                     u"contact"_s, u"call"_s,  u"poll"_s,  u"sticker"_s};
    return kinds;
}

class Builder {
public:
    Builder(const RowFacts &facts, const BubbleContext &context, const BubbleLooks &looks,
            const QSet<int> &revealed)
        : f(facts), ctx(context), looks(looks), revealed(revealed), side(sideOf(facts.own))
    {
        out = std::make_shared<BubbleLayout>();
        out->own = f.own;
    }

    std::shared_ptr<BubbleLayout> build();

private:
    void buildService();
    void buildPlaceholder();
    bool buildBigEmoji();
    void buildHeaders(qreal inner);
    void buildQuote(qreal inner);
    void buildMedia(qreal mediaWidth);
    void buildText(const QString &text, const std::optional<QList<TextEntity>> &entities, qreal inner);
    void buildMeta();
    void placeFooter(qreal inner, bool inlineMeta, bool overMedia);
    void buildChips();
    void buildComments();
    qreal footerFlow(qreal left, qreal inner, qreal top);
    QSizeF metaSize() const;
    QSizeF mediaSize(qreal rowWidth) const;

    const RowFacts &f;
    const BubbleContext &ctx;
    const BubbleLooks &looks;
    const QSet<int> &revealed;
    Side side;
    std::shared_ptr<BubbleLayout> out;
    qreal y = 0;
    qreal contentWidth = 0; // the widest element so far
    qreal padX = kPadX;
};

QSizeF Builder::metaSize() const
{
    const QFontMetricsF fm(AppTheme::font(11));
    qreal width = fm.horizontalAdvance(out->time);
    if (out->starred)
        width += 15;
    if (out->mark != MetaMark::None)
        width += 17;
    return {std::ceil(width), 16};
}

void Builder::buildMeta()
{
    const Message &m = f.message;
    out->time = bubbleTimeText(m);
    if (m.extra().call) {
        if (const std::optional<QString> duration = m.extra().call->durationLabel())
            out->time += u" · "_s + *duration;
    }
    out->starred = m->starred;
    if (f.failed())
        out->mark = MetaMark::None;
    else if (f.pending())
        out->mark = MetaMark::Clock;
    else if (f.own)
        out->mark = MetaMark::Tick;
    out->receipt = looks.receipt ? looks.receipt(m) : Receipt::Sent;
}

void Builder::buildService()
{
    out->kind = RowKind::Service;
    QString line = looks.serviceLine ? looks.serviceLine(f.message) : QString();
    if (line.isEmpty()) {
        std::optional<ServiceInfo> event;
        if (f.message->service)
            event = *f.message->service;
        line = serviceText(event, f.senderName.isEmpty() ? u"Someone"_s : f.senderName);
    }
    Measured measured;
    const qreal inner = std::max<qreal>(f.width - 2 * sidePadding(f.width) - 16, 40);
    TextPiece piece;
    piece.layout = layText(line, AppTheme::font(13), {}, inner, measured, 0, Qt::AlignHCenter);
    const qreal width = std::min(measured.natural, inner) + 16;
    // Centre the lines inside the pill.
    for (int i = 0; i < piece.layout->lineCount(); ++i) {
        QTextLine textLine = piece.layout->lineAt(i);
        textLine.setLineWidth(width - 16);
    }
    piece.origin = {8, 4};
    piece.selectable = true;
    out->pieces.push_back(std::move(piece));
    out->text = LinkifiedText(line, QList<TextEntity>{});
    out->size = {width, measured.height + 8};
}

void Builder::buildPlaceholder()
{
    out->kind = RowKind::Placeholder;
    out->placeholder = f.message.placeholderText().value_or(u"This message is not available"_s);
    QFont font = AppTheme::font(13);
    font.setItalic(true);
    Measured measured;
    TextPiece piece;
    piece.layout = layText(out->placeholder, font, {}, maxBubbleWidth(f.width) - 16, measured);
    piece.origin = {8, 8};
    piece.selectable = false;
    out->pieces.push_back(std::move(piece));
    out->size = {std::ceil(measured.natural) + 16, std::ceil(measured.height) + 16};
}

bool Builder::buildBigEmoji()
{
    const Message &m = f.message;
    if (m->type != "text"_L1 || f.quoted || m->replyToMessageId || m.extra().replyToStoryId ||
        m.extra().forwardedFromMessageId || m.extra().forwardedFromUserId || f.albumContinues ||
        !ctx.searchQuery.trimmed().isEmpty())
        return false;
    const std::optional<QStringList> emoji = bigEmoji(m->body);
    if (!emoji)
        return false;
    out->kind = RowKind::BigEmoji;
    const int size = emoji->size() == 1 ? 96 : emoji->size() == 2 ? 67 : 53;
    QFont font = AppTheme::font(size);
    font.setFamilies(emojiFallback() + QStringList{AppTheme::uiFamily()});
    if (f.firstInRun && ctx.showSenderNames && !f.own) {
        out->sender = f.senderName.isEmpty() ? u"Unnamed account"_s : f.senderName;
        out->senderColor =
            nameColorFor(looks.nameColorKey ? looks.nameColorKey(m) : std::nullopt, colors().accent);
        out->senderRect = {0, 0, 240, 16};
        y = 18;
    }
    Measured measured;
    TextPiece piece;
    piece.layout = layText(emoji->join(u' '), font, {}, 2000, measured);
    piece.origin = {0, y};
    out->pieces.push_back(std::move(piece));
    out->text = LinkifiedText(emoji->join(u' '), QList<TextEntity>{});
    y += measured.height;
    contentWidth = measured.natural;
    buildChips();
    padX = 0;
    if (!out->chips.empty())
        y = footerFlow(0, std::max<qreal>(contentWidth, 240), y + 4);
    buildMeta();
    out->metaOnDark = true;
    const QSizeF meta = metaSize() + QSizeF(12, 4);
    const qreal left = f.own ? std::max<qreal>(contentWidth - meta.width(), 0) : 0;
    out->metaRect = QRectF(QPointF(left, y + 4), meta);
    y += 4 + meta.height();
    contentWidth = std::max(contentWidth, meta.width());
    out->size = {std::ceil(contentWidth), std::ceil(y)};
    return true;
}

void Builder::buildHeaders(qreal inner)
{
    const Message &m = f.message;
    if (ctx.showSenderNames && !f.own && f.firstInRun && !f.albumContinues) {
        out->sender = f.senderName.isEmpty() ? u"Unnamed account"_s : f.senderName;
        const QFont font = AppTheme::font(12, QFont::DemiBold);
        out->badge = m->anonymous || !looks.memberBadge ? QString() : looks.memberBadge(m->senderId);
        const qreal badgeWidth =
            out->badge.isEmpty() ? 0 : 4 + QFontMetricsF(AppTheme::font(11)).horizontalAdvance(out->badge);
        out->sender = elided(out->sender, font, inner - std::min(badgeWidth, inner / 2));
        out->senderColor =
            nameColorFor(looks.nameColorKey ? looks.nameColorKey(m) : std::nullopt, colors().accent);
        const qreal width = QFontMetricsF(font).horizontalAdvance(out->sender);
        out->senderRect = {padX, y, width, 16};
        contentWidth = std::max(contentWidth, std::min(width + badgeWidth, inner));
        y += 18;
    }
    if ((m.extra().forwardedFromMessageId || m.extra().forwardedFromUserId) && !f.albumContinues) {
        QString label = looks.forwardedLabel ? looks.forwardedLabel(m) : QString();
        if (label.isEmpty()) {
            const QString name = m.extra().forwardedFromName.value_or(QString());
            label = name.isEmpty() ? u"Forwarded message"_s : u"Forwarded from "_s + name;
        }
        const QFont font =
            AppTheme::font(12, m.extra().forwardedFromMessageId ? QFont::DemiBold : QFont::Normal);
        out->forwarded = elided(label, font, inner);
        const qreal width = QFontMetricsF(font).horizontalAdvance(out->forwarded);
        out->forwardedRect = {padX, y, width, 16};
        contentWidth = std::max(contentWidth, width);
        y += 18;
    }
}

void Builder::buildQuote(qreal inner)
{
    const Message &m = f.message;
    if (!m->replyToMessageId || f.albumContinues)
        return;
    // A pending reply whose target is not at hand shows no quote at all.
    if (!f.quoted && f.pending())
        return;
    QFont font = AppTheme::font(13);
    qreal textLeft = 11;
    qreal top = 0;
    if (f.quoted) {
        const Message &q = *f.quoted;
        out->quotedId = q->id;
        const bool shown = !q.extra().deletedAt && !q.extra().moderation;
        if (shown && q->media && (q->type == "image"_L1 || q->type == "video"_L1)) {
            out->quoteThumb = QRectF(padX + 11, y, 32, 32);
            out->quoted = q;
            textLeft += 36;
        }
        QString author = looks.userName ? looks.userName(q->senderId) : QString();
        if (ctx.myUserId && q->senderId == *ctx.myUserId)
            author = u"You"_s;
        if (!author.isEmpty()) {
            out->quoteAuthor = elided(author, AppTheme::font(13, QFont::DemiBold), inner - textLeft);
            top = 18;
        }
        const std::optional<QString> key = looks.nameColorKey ? looks.nameColorKey(q) : std::nullopt;
        out->quoteColor = f.own ? side.accent : nameColorFor(key, side.accent);
    } else {
        out->quotedId = *m->replyToMessageId;
        font.setItalic(true);
        out->quoteColor = side.accent;
    }
    QString text = f.quoted ? quotePreview(*f.quoted) : u"Earlier message"_s;
    text.replace(u'\n', u' ');
    QTextCharFormat muted;
    muted.setForeground(side.meta);
    Measured measured;
    out->quoteText = layText(text, font, {{0, int(text.size()), muted}}, inner - textLeft, measured, 2);
    // Ellipsis on the second line when the text runs on.
    if (out->quoteText->lineCount() == 2) {
        const QTextLine last = out->quoteText->lineAt(1);
        if (last.textStart() + last.textLength() < text.size()) {
            const QString shown =
                text.left(last.textStart()) + elided(text.mid(last.textStart()), font, inner - textLeft);
            out->quoteText =
                layText(shown, font, {{0, int(shown.size()), muted}}, inner - textLeft, measured, 2);
        }
    }
    const qreal width =
        std::max(measured.natural,
                 QFontMetricsF(AppTheme::font(13, QFont::DemiBold)).horizontalAdvance(out->quoteAuthor)) +
        textLeft;
    out->quoteRect = {padX, y, std::min(width, inner),
                      std::max(top + measured.height + 2, out->quoteThumb.isEmpty() ? 0.0 : 34.0)};
    contentWidth = std::max(contentWidth, out->quoteRect.width());
    y += out->quoteRect.height() + 4;
}

QSizeF Builder::mediaSize(qreal rowWidth) const
{
    const Media *media = f.message->media.get();
    const bool wide = isWide(f.width);
    const QString &type = f.message->type;
    if ((type == "image"_L1 || type == "video"_L1) && (f.albumContinues || f.albumGoesOn)) {
        // An album is a column of tiles of one width.
        const qreal width = wide ? std::min(0.76 * rowWidth, 420.0) : 0.76 * rowWidth;
        return {std::round(width), std::round(width * 0.56)};
    }
    if (type == "image"_L1 || type == "video"_L1) {
        qreal ratio = 0.8;
        if (media && media->width.value_or(0) > 0 && media->height.value_or(0) > 0)
            ratio = qreal(*media->width) / qreal(*media->height);
        qreal width = (ratio >= 1 ? 0.76 : 0.58) * rowWidth;
        if (wide)
            width = std::min<qreal>(width, 360);
        width = std::max<qreal>(width, std::min<qreal>(120, width));
        const qreal height = std::clamp(width / ratio, 120.0, wide ? 420.0 : 400.0);
        return {std::round(width), std::round(height)};
    }
    if (type == "document"_L1)
        return {std::round(wide ? std::min(0.76 * rowWidth, 320.0) : 0.76 * rowWidth), 56};
    if (type == "audio"_L1)
        return {std::round(wide ? std::min(0.65 * rowWidth, 320.0) : 0.65 * rowWidth), 56};
    return {240, 64};
}

void Builder::buildMedia(qreal mediaWidth)
{
    const Message &m = f.message;
    const QString &type = m->type;
    const QSizeF size(mediaWidth, mediaSize(f.width).height());
    out->mediaRect = QRectF(QPointF(padX, y), size);
    if (type == "call"_L1) {
        out->mediaLabel = m.extra().call ? m.extra().call->title(f.own) : u"Call"_s;
    } else if (type == "sticker"_L1 && !m->sticker) {
        out->mediaLabel = u"Unsupported message type"_s;
    } else if (!m->media &&
               (type == "image"_L1 || type == "video"_L1 || type == "audio"_L1 || type == "document"_L1)) {
        out->mediaLabel = u"Unsupported message type"_s;
    } else if (m->media && m->media->isRemoved()) {
        out->mediaLabel = u"Media removed by a moderator"_s;
    } else if (!knownKinds().contains(type)) {
        out->mediaLabel = u"Unsupported message type"_s;
    } else {
        // The caption is shown under the box, so the label names the kind.
        out->mediaLabel = quotePreview(Message::fromData([&] {
            MessageData data = m.data();
            data.body.reset();
            return data;
        }()));
    }
    static const QHash<QString, QString> icons{
        {u"image"_s, u"frames"_s},     {u"video"_s, u"frames-filled"_s},
        {u"document"_s, u"folder"_s},  {u"audio"_s, u"speaker-off"_s},
        {u"location"_s, u"compass"_s}, {u"contact"_s, u"person"_s},
        {u"call"_s, u"phone"_s},       {u"poll"_s, u"chat"_s}};
    out->mediaIcon = icons.value(type);
    contentWidth = std::max(contentWidth, size.width());
    y += size.height();
}

void Builder::buildText(const QString &text, const std::optional<QList<TextEntity>> &entities, qreal inner)
{
    const bool searching = !ctx.searchQuery.trimmed().isEmpty();
    out->text = searching ? LinkifiedText(text, QList<TextEntity>{}) : LinkifiedText(text, entities);
    const QFont font = AppTheme::font(int(kTextSize));
    const QList<LinkifiedText::Block> blocks =
        searching ? QList<LinkifiedText::Block>{LinkifiedText::Block{0, int(text.size()), false, {}, {}}}
                  : out->text.blocks();
    const QColor mark = f.own ? withAlpha(colors().bubbleOutAccent, 0.3) : withAlpha(colors().accent, 0.25);
    for (qsizetype b = 0; b < blocks.size(); ++b) {
        const LinkifiedText::Block &block = blocks[b];
        int from = block.start;
        int to = block.end;
        if (!block.code) {
            // The line break next to a code block belongs to the block's frame.
            if (b > 0 && from < to && text.at(from) == u'\n')
                ++from;
            if (b + 1 < blocks.size() && to > from && text.at(to - 1) == u'\n')
                --to;
            if (from >= to)
                continue;
        }
        TextPiece piece;
        piece.textStart = from;
        Measured measured;
        const QString part = text.mid(from, to - from);
        if (block.code) {
            piece.code = true;
            piece.language = block.language.isEmpty() ? u"code"_s : block.language;
            y += 4;
            piece.layout = layText(part, monospace(13), {}, inner - 16, measured);
            piece.box = {padX, y, inner, measured.height + 30};
            piece.copyBox = {padX + inner - 26, y + 2, 20, 18};
            piece.origin = {padX + 8, y + 24};
            contentWidth = std::max(contentWidth, std::min(inner, measured.natural + 16 + 60));
            y += piece.box.height() + 4;
        } else {
            const QList<QTextLayout::FormatRange> formats =
                searching ? searchMarks(part, ctx.searchQuery, mark)
                          : entityFormats(block, from, to, side, f.own, revealed);
            piece.layout = layText(part, font, formats, inner, measured);
            piece.origin = {padX, y};
            contentWidth = std::max(contentWidth, measured.natural);
            y += measured.height;
        }
        out->pieces.push_back(std::move(piece));
    }
}

void Builder::buildChips()
{
    const QFont countFont = AppTheme::font(12, QFont::DemiBold);
    const QFontMetricsF fm(countFont);
    for (const MessageReaction &reaction : f.message->reactions) {
        ChipBox chip;
        chip.emoji = reaction.emoji;
        chip.messageId = f.message->id;
        chip.mine = reaction.reactedBy(ctx.myUserId);
        const bool faces =
            reaction.count <= 3 && reaction.count == reaction.userIds.size() && reaction.count > 0;
        qreal width = 8 + 18 + 4;
        if (faces) {
            for (const QString &userId : reaction.userIds) {
                const QString name = looks.userName ? looks.userName(userId) : QString();
                chip.faces.append(name.isEmpty() ? u"?"_s : name);
            }
            width += chip.faces.size() * 18 + (chip.faces.size() - 1) * 2 + 3;
        } else {
            chip.label = QString::number(reaction.count);
            width += fm.horizontalAdvance(chip.label) + 8;
        }
        chip.rect = {0, 0, std::ceil(width), 24};
        out->chips.push_back(chip);
    }
}

void Builder::buildComments()
{
    const std::optional<qint64> &count = f.message.extra().commentCount;
    if (!ctx.showComments || !count || f.pending())
        return;
    out->views = QString::number(f.message.extra().viewCount.value_or(0));
    out->comments = *count == 1 ? u"1 comment"_s : QString::number(*count) + u" comments"_s;
    const QFontMetricsF fm(AppTheme::font(11));
    const qreal width = 16 + fm.horizontalAdvance(out->views) + 8 + 16 + fm.horizontalAdvance(out->comments);
    out->commentsRect = {padX, y + 4, width, 18};
    contentWidth = std::max(contentWidth, width);
    y += 22;
}

// Flows the chips from `left`, then the meta row at the end; answers the bottom.
qreal Builder::footerFlow(qreal left, qreal inner, qreal top)
{
    qreal x = left;
    qreal lineTop = top;
    for (ChipBox &chip : out->chips) {
        if (x > left && x + chip.rect.width() > left + inner) {
            x = left;
            lineTop += 28;
        }
        chip.rect.moveTo(x, lineTop);
        x += chip.rect.width() + 4;
        contentWidth = std::max(contentWidth, x - 4 - left);
    }
    return out->chips.empty() ? top : lineTop + 24;
}

void Builder::placeFooter(qreal inner, bool inlineMeta, bool overMedia)
{
    const QSizeF meta = metaSize();
    if (overMedia) {
        out->metaOnDark = true;
        const QSizeF pill = meta + QSizeF(12, 4);
        out->metaRect =
            QRectF(out->mediaRect.bottomRight() - QPointF(pill.width() + 6, pill.height() + 6), pill);
        return;
    }
    if (inlineMeta && !out->pieces.empty() && !out->pieces.back().code) {
        const TextPiece &last = out->pieces.back();
        const QTextLine line = last.layout->lineAt(last.layout->lineCount() - 1);
        if (line.naturalTextWidth() + 8 + meta.width() <= inner) {
            contentWidth = std::max(contentWidth, line.naturalTextWidth() + 8 + meta.width());
            const qreal bottom = last.origin.y() + line.y() + line.height();
            out->metaRect = QRectF(QPointF(0, bottom - meta.height()), meta);
            return; // x is placed once the bubble's width is known
        }
    }
    qreal bottom = footerFlow(padX, inner, y + (out->chips.empty() ? 2 : 4));
    // The meta row ends the flow: beside the last chips when they leave room.
    qreal metaTop = bottom;
    if (!out->chips.empty()) {
        const ChipBox &last = out->chips.back();
        if (last.rect.right() + 8 + meta.width() <= padX + inner) {
            metaTop = last.rect.top() + 8;
            contentWidth = std::max(contentWidth, last.rect.right() - padX + 8 + meta.width());
            bottom = std::max(bottom, metaTop + meta.height());
        } else {
            metaTop = bottom + 4;
            bottom = metaTop + meta.height();
        }
    } else {
        bottom = metaTop + meta.height();
    }
    contentWidth = std::max(contentWidth, meta.width());
    out->metaRect = QRectF(QPointF(0, metaTop), meta);
    y = bottom;
}

std::shared_ptr<BubbleLayout> Builder::build()
{
    const Message &m = f.message;
    out->corners = bubbleCorners(f.firstInRun, f.lastInRun, f.own, ctx.cornerRadius);
    if (m.isService()) {
        buildService();
        return out;
    }
    if (m.extra().deletedAt || m.extra().moderation) {
        buildPlaceholder();
        return out;
    }
    if (buildBigEmoji())
        return out;

    const QString &type = m->type;
    const bool isText = type == "text"_L1;
    const qreal maxWidth = maxBubbleWidth(f.width);
    const bool visual = (type == "image"_L1 || type == "video"_L1) && m->media && !m->media->isRound();
    qreal mediaWidth = 0;
    if (!isText)
        mediaWidth = std::min(mediaSize(f.width).width(), std::max<qreal>(maxWidth - 4, 120));
    const bool mediaBubble = visual;
    padX = mediaBubble ? 6 : kPadX;
    const qreal bubbleMax = mediaBubble ? mediaWidth + 4 : std::max(maxWidth, mediaWidth + 16);
    const qreal inner = bubbleMax - 2 * (mediaBubble ? 2 : kPadX);
    y = mediaBubble ? 2 : kPadY;
    const qreal headerInner = mediaBubble ? inner - 8 : inner;

    buildHeaders(headerInner);
    buildQuote(headerInner);
    buildMeta();
    buildChips();
    const QString body = m->body.value_or(QString());
    if (isText) {
        buildText(body, m->entities, inner);
        placeFooter(inner, m->reactions.isEmpty(), false);
    } else {
        const qreal mediaLeft = padX;
        padX = mediaBubble ? 2 : kPadX;
        buildMedia(mediaBubble ? mediaWidth : std::min(mediaWidth, inner));
        padX = mediaLeft;
        const bool caption = !body.isEmpty() && (type == "image"_L1 || type == "video"_L1 ||
                                                 type == "audio"_L1 || type == "document"_L1);
        if (caption) {
            y += 4;
            buildText(body, m->entities, headerInner);
        }
        const bool overMedia = mediaBubble && !caption && m->reactions.isEmpty();
        // Only the album's last tile carries the time, unless a tile has more to show.
        if (overMedia && f.albumGoesOn)
            out->metaRect = {};
        else
            placeFooter(headerInner, false, overMedia);
        if (overMedia)
            y = out->mediaRect.bottom();
    }
    buildComments();
    y += mediaBubble ? 2 : kPadY;
    const qreal width =
        mediaBubble ? mediaWidth + 4 : std::min(bubbleMax, std::ceil(contentWidth) + 2 * kPadX);
    out->size = {width, std::ceil(y)};
    // Code blocks span the bubble's final inner width.
    for (TextPiece &piece : out->pieces) {
        if (!piece.code)
            continue;
        piece.box.setWidth(width - 2 * padX);
        piece.copyBox.moveLeft(piece.box.right() - 26);
    }
    // The meta row ends at the bubble's right inner edge.
    if (!out->metaOnDark)
        out->metaRect.moveLeft(width - (mediaBubble ? 8 : kPadX) - out->metaRect.width());
    return out;
}

} // namespace BubbleBuild

std::shared_ptr<BubbleLayout> buildBubbleLayout(const RowFacts &facts, const BubbleContext &context,
                                                const BubbleLooks &looks, const QSet<int> &revealed)
{
    return BubbleBuild::Builder(facts, context, looks, revealed).build();
}

QString bubbleTimeText(const Message &message)
{
    if (const std::optional<QString> &edited = message.extra().editedAt) {
        if (const std::optional<QDateTime> at = parseIsoTime(*edited))
            return editedLabel(*at);
    }
    const std::optional<QDateTime> created = parseIsoTime(message->createdAt);
    return created ? clockTime(*created) : QString();
}
