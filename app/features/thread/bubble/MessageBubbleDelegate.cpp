/*
 * Measures and paints the rows of a message thread and turns clicks, drags and hovers on them into
 * signals, clipboard copies and tooltips. Painting, measuring and hit testing all take the same
 * path: factsOf reads a row and its neighbours from the model, geometryOf places the parts, and
 * layoutFor supplies the bubble's inner layout from a cache. So what is drawn and what answers a
 * click come from the same figures. Layouts and heights are kept per message id under a signature
 * of the row's facts; whatever changes a layout without changing that signature has to drop the
 * entry itself. A press starts a seek drag or a text selection, an event filter on the viewport
 * follows the moves, and the release then counts as a tap only if neither drag took place.
 */
#include "features/thread/bubble/MessageBubbleDelegate.h"

#include "core/Async.h"
#include "features/stories/StoryQuotePaint.h"
#include "features/thread/bubble/AlbumSpans.h"
#include "features/thread/bubble/BubblePainter.h"
#include "features/thread/bubble/BubbleParts.h"
#include "features/thread/bubble/contents/ContentPainter.h"
#include "features/thread/bubble/contents/FileStack.h"
#include "features/thread/bubble/contents/OutgoingMediaBubble.h"
#include "models/ThreadDays.h"
#include "records/Poll.h"
#include "services/media/BubbleAnimations.h"
#include "services/media/BubbleMedia.h"
#include "services/media/CachedImage.h"
#include "services/media/DragOutRegion.h"
#include "services/media/MediaTypes.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/KeyedMenu.h"
#include "widgets/state/KeyedTransitions.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolTip>

#include <limits>
#include <tuple>

using namespace Qt::StringLiterals;
using TimelineRoles::SendState;

namespace BubbleDelegateRules {

// Answers none for a row outside the model, so callers can ask for the row above the first or
// below the last without checking the ends themselves.
std::optional<Message> messageAt(const QModelIndex &index, int row)
{
    if (row < 0 || row >= index.model()->rowCount(index.parent()))
        return std::nullopt;
    const QVariant value = index.siblingAtRow(row).data(TimelineRoles::MessageRole);
    if (!value.canConvert<Message>())
        return std::nullopt;
    return value.value<Message>();
}

// Makes no range check: a row outside the model gives an invalid variant, which reads as state 0.
// joinsAlbumAbove may ask about the row just past the end, and there messageAt settles the answer.
bool isPendingRow(const QModelIndex &index, int row)
{
    return index.siblingAtRow(row).data(TimelineRoles::SendStateRole).toInt() != int(SendState::Stored);
}

// Stored neighbours join one run as `continuesRun` says (the date line, the
// unread divider and service lines between them do not break it); pending
// sends stand alone.
bool runJoins(const QModelIndex &index, int beforeRow, const Message &before, int afterRow,
              const Message &after)
{
    return !isPendingRow(index, beforeRow) && !isPendingRow(index, afterRow) && continuesRun(before, after);
}

// What height a pending media row has depends on: its items, their failures
// and waits and the album's caption (not the progress).
size_t outgoingSignature(const QList<OutgoingMedia> &items)
{
    size_t seed = 0;
    // The running seed goes into each step, so the order of the items counts as well as their
    // contents. A missing error or caption hashes like an empty one.
    for (const OutgoingMedia &item : items)
        seed = qHashMulti(seed, item.clientMessageId, item.error.value_or(QString()), item.waiting,
                          item.caption.value_or(QString()));
    return seed;
}

// The key under which layouts and heights are reused. Messages enter by the address of their data,
// not by their contents, so a row whose message is replaced by another data object is laid out
// again. The width is left out, because both caches take it into account on their own. Selection
// and highlight are left out too: they change a row's tint, and a row that is only tinted keeps
// its layout.
quint64 signatureOf(const RowFacts &facts, quint64 generation)
{
    // Starting from 1 for a folded row keeps it apart from the same message standing alone, as
    // both have an empty album list.
    size_t album = facts.albumFolded ? 1 : 0;
    for (const Message &member : facts.album)
        album = qHashMulti(album, quintptr(&member.data()));
    return qHashMulti(0, quintptr(&facts.message.data()), facts.quoted ? quintptr(&facts.quoted->data()) : 0,
                      facts.own, facts.firstInRun, facts.lastInRun,
                      // The date line and the unread divider above the bubble add to the row's height.
                      facts.dayStart, facts.unreadDivider, facts.loadOlder, int(facts.sendState),
                      facts.sendError, facts.senderName, generation, album, outgoingSignature(facts.outgoing),
                      facts.covered);
}

// joinsAlbumAbove compares this answer for two neighbours, so an album holds either visual
// contents or other ones and never a mixture.
bool isAlbumKind(const Message &message)
{
    return MessageContents::isVisual(MessageContents::contentKindOf(message));
}

constexpr int kMaxAlbum = 10;

// Whether the stored message at `row` joins the album of the one above it.
// Albums follow their members whatever the runs do: a pause or midnight
// between two photos sent together keeps them in one bubble.
bool joinsAlbumAbove(const QModelIndex &index, int row)
{
    if (row <= 0 || isPendingRow(index, row) || isPendingRow(index, row - 1))
        return false;
    // A row past the end has no message and therefore joins nothing. This lets foldAlbum ask about
    // the row after the last without knowing where the model stops.
    const std::optional<Message> earlier = messageAt(index, row - 1);
    const std::optional<Message> here = messageAt(index, row);
    return earlier && here && isAlbumKind(*earlier) == isAlbumKind(*here) && continuesAlbum(*earlier, *here);
}

// How many members of the row's chain of grouped media come before it.
int membersBefore(const QModelIndex &index)
{
    int before = 0;
    // Walks upwards until a row does not join the one above it. The limit bounds the walk in a
    // very long chain, as it is repeated whenever a row's facts are gathered.
    for (int r = index.row(); before < 1000 && joinsAlbumAbove(index, r); --r)
        ++before;
    return before;
}

// Albums of photos and videos and stacks of files hold at most ten members:
// where a row stands in its chain decides whether it leads an album (and
// gathers its members) or is folded into the one above. Answers the row
// of the album's last member.
int foldAlbum(const QModelIndex &index, RowFacts &facts)
{
    const int row = index.row();
    // A chain is cut into groups of ten counted from its start. In a chain of 23 rows, those with
    // 0, 10 and 20 members before them lead albums of 10, 10 and 3; the others are folded.
    if (membersBefore(index) % kMaxAlbum != 0) {
        facts.albumFolded = true;
        return row;
    }
    int last = row;
    // The count so far is last - row + 1. For a leader at row 40 the walk stops at row 49 at the
    // latest, since 49 - 40 + 1 is 10, even if row 50 belongs to the same chain.
    while (last - row + 1 < kMaxAlbum && joinsAlbumAbove(index, last + 1))
        ++last;
    // A leader without followers keeps an empty album list; elsewhere an empty list means that the
    // row is a single message.
    if (last == row)
        return row;
    // The first member is taken from the facts, so it is the message as shown, translated if need
    // be. The others have a value here because joinsAlbumAbove has already read each of them.
    for (int r = row; r <= last; ++r)
        facts.album.append(r == row ? facts.message : *messageAt(index, r));
    return last;
}

std::optional<OutgoingMedia> outgoingAt(const QModelIndex &index, int row)
{
    if (row < 0 || row >= index.model()->rowCount(index.parent()))
        return std::nullopt;
    const QVariant value = index.siblingAtRow(row).data(TimelineRoles::OutgoingMediaRole);
    if (!value.isValid() || !value.canConvert<OutgoingMedia>())
        return std::nullopt;
    return value.value<OutgoingMedia>();
}

// A run of pending items sharing an album id is one album bubble, drawn by
// the run's first row; any other pending item is a bubble of its own.
void gatherOutgoing(const QModelIndex &index, RowFacts &facts, const OutgoingMedia &item)
{
    const int row = index.row();
    // An item without an album id matches nothing, not even another item without one, so such
    // items stay bubbles of their own.
    auto sameAlbum = [&](const std::optional<OutgoingMedia> &other) {
        return other && item.albumId && other->albumId == item.albumId;
    };
    // One look upwards is enough: if the row above shares the album, this row cannot be its first.
    // The outgoing list stays empty then, which is why geometryOf tests for folding before it
    // tests for outgoing items.
    if (sameAlbum(outgoingAt(index, row - 1))) {
        facts.albumFolded = true;
        return;
    }
    facts.outgoing.append(item);
    // The loop needs no bound of its own, because outgoingAt answers none past the last row and
    // none matches no album.
    for (int r = row + 1;; ++r) {
        const std::optional<OutgoingMedia> later = outgoingAt(index, r);
        if (!sameAlbum(later))
            break;
        facts.outgoing.append(*later);
    }
}

// The server's figures of a full storage, from its refusal's details.
void showStorageFull(QWidget *parent, const std::exception_ptr &failure)
{
    const QString text = BubbleMedia::storageFullText(failure);
    // The box runs its own event loop, so this call returns only after it is closed, and the model
    // may have changed by then. runOutgoingAction returns right after it without using its index
    // again.
    QMessageBox box(QMessageBox::Information, u"Storage is full"_s, text, QMessageBox::Ok, parent);
    box.setObjectName(u"storage-full"_s);
    box.setAccessibleName(u"Storage is full"_s);
    box.exec();
}

} // namespace BubbleDelegateRules

using namespace BubbleDelegateRules;

namespace {

// Parts placed in row coordinates, moved to where the row stands in the view.
QList<RowPart> translated(QList<RowPart> parts, QPoint rowTopLeft)
{
    for (RowPart &part : parts)
        part.rect.translate(rowTopLeft);
    return parts;
}

// Whether a point of a bubble is on one of its code blocks' copy buttons.
bool codeCopyAt(const BubbleLayout &layout, QPointF at)
{
    return std::any_of(layout.pieces.begin(), layout.pieces.end(),
                       [&](const TextPiece &piece) { return piece.code && piece.copyBox.contains(at); });
}

} // namespace

// One layout per message id, valid for one signature at one width. The layout is shared, so a
// geometry that is still in use keeps it alive after the cache has dropped or replaced the entry.
struct MessageBubbleDelegate::CacheEntry {
    quint64 signature = 0;
    int width = 0;
    std::shared_ptr<const BubbleLayout> layout;
};

MessageBubbleDelegate::MessageBubbleDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    // Entries are inserted at the default cost of 1, so this is a limit of 400 layouts.
    m_layouts.setMaxCost(400);
    connect(&AppTheme::instance(), &AppTheme::changed, this, &MessageBubbleDelegate::invalidate);
    // paint gives each row its target tint, and the changed signal asks for another paint, which
    // then reads the new value.
    m_tints = new KeyedTransitions(kTintMs, 0.0, this);
    connect(m_tints, &KeyedTransitions::changed, this, &MessageBubbleDelegate::repaint);
    connect(&CachedImage::instance(), &CachedImage::loaded, this, &MessageBubbleDelegate::pictureLoaded);
}

// Const, yet it does more than read: it sets the target of the message's transition and then
// answers where the transition stands now. paint calls it for rows that are not pending; the
// overload by id only reads.
double MessageBubbleDelegate::tintOf(const RowFacts &facts) const
{
    // A jump target shows the stronger tint, also when it is selected.
    const double target = facts.highlight ? kHighlightTint : facts.selected ? kSelectedTint : 0.0;
    m_tints->moveTo(facts.message->id, target);
    return m_tints->value(facts.message->id);
}

double MessageBubbleDelegate::tintOf(const QString &messageId) const
{
    return m_tints->value(messageId);
}

void MessageBubbleDelegate::pictureLoaded(const QString &url)
{
    // Rows that waited for a picture to learn its height are measured again.
    const QList<QString> ids = m_waitingPictures.values(url);
    if (ids.isEmpty())
        return;
    // All waiting ids of this address are dropped at once; they were copied above. If a rebuilt
    // layout still waits for the picture, layoutFor enters its id again.
    m_waitingPictures.remove(url);
    for (const QString &id : ids) {
        // A loaded picture does not change the row's signature, so both caches would go on
        // answering with the old figures unless the entries were removed here.
        m_layouts.remove(id);
        m_heights.remove(id);
    }
    emit sizeHintChanged(QModelIndex());
    repaint();
}

// Defined here because m_layouts deletes its entries on destruction, and CacheEntry is a complete
// type only in this file.
MessageBubbleDelegate::~MessageBubbleDelegate() = default;

void MessageBubbleDelegate::setContext(const BubbleContext &context)
{
    // Setting an equal context keeps the caches; without this test each repeated call would have
    // the whole list measured again.
    if (context == m_context)
        return;
    m_context = context;
    invalidate();
}

void MessageBubbleDelegate::setLooks(const BubbleLooks &looks)
{
    m_looks = looks;
    // The former media object may live on, and its signals must not repaint rows that no longer
    // draw from it. The two handles let just these connections be cut.
    disconnect(m_mediaChanged);
    disconnect(m_mediaAreaChanged);
    if (m_looks.media) {
        m_mediaChanged = connect(m_looks.media, &BubbleMedia::changed, this, [this] { repaint(); });
        m_mediaAreaChanged =
            connect(m_looks.media, &BubbleMedia::areaChanged, this, &MessageBubbleDelegate::repaintArea);
    }
    invalidate();
}

void MessageBubbleDelegate::invalidate()
{
    // The generation is part of every signature, so a signature worked out before this point
    // matches nothing that is stored after it.
    ++m_generation;
    m_layouts.clear();
    m_heights.clear();
    // Heights may change with the looks: the list measures its rows again.
    emit sizeHintChanged(QModelIndex());
    repaint();
}

QSet<QString> MessageBubbleDelegate::setSelectedMessages(const QStringList &ids)
{
    QSet<QString> next(ids.begin(), ids.end());
    // Collects the ids whose state differs between the old and the new selection. With a and b
    // selected before and b and c now, the union a, b, c less the common b leaves a and c. This
    // has to happen before m_selectedIds is overwritten.
    QSet<QString> changed = next;
    changed.unite(m_selectedIds).subtract(next & m_selectedIds);
    m_selectedIds = std::move(next);
    if (!changed.isEmpty())
        repaint();
    return changed;
}

bool MessageBubbleDelegate::rowHasAction(const QModelIndex &index) const
{
    return rowChecked(index).has_value();
}

// Three answers: none when the thread is not in selection mode or the row takes no mark, false for
// a row that could be marked but is not, and true for a marked one.
std::optional<bool> MessageBubbleDelegate::rowChecked(const QModelIndex &index) const
{
    if (!m_context.selecting)
        return std::nullopt;
    // The width does not decide whether a row is a message.
    const RowFacts facts = factsOf(index, 0);
    if (!BubbleMetrics::takesSelectionMark(facts))
        return std::nullopt;
    return facts.selected;
}

void MessageBubbleDelegate::setTranslations(const QHash<QString, QString> &translations)
{
    if (translations == m_translations)
        return;
    m_translations = translations;
    // shownMessage checks a stored copy only against its source message and not against the
    // translated words, so copies made from the former translations would still be handed out.
    m_translated.clear();
    invalidate();
}

// The message as it is to be shown: the stored one, or for a text with a translation a copy with
// its body replaced. The copy is kept and handed out again, because signatureOf identifies
// messages by the address of their data. A fresh copy at each call would make every cache lookup
// miss.
Message MessageBubbleDelegate::shownMessage(const Message &message) const
{
    const auto text = m_translations.constFind(message->id);
    if (text == m_translations.cend() || message->type != "text"_L1)
        return message;
    auto slot = m_translated.constFind(message->id);
    // The copy is made again once the stored message is another data object, for instance after
    // the model has replaced it.
    if (slot == m_translated.cend() || &slot->first.data() != &message.data()) {
        MessageData data = message.data();
        data.body = *text;
        // The old entities are offsets into the original text and do not fit the translated one.
        // Without a list, LinkifiedText finds the links in the new body by itself.
        data.entities.reset();
        data.linkPreview.reset();
        slot = m_translated.insert(message->id, {message, Message::fromData(std::move(data))});
    }
    return slot->second;
}

void MessageBubbleDelegate::repaint() const
{
    // m_viewport is known only after a first press has gone through watchViewport; the parent view
    // below covers the time before. When both are the same widget, Qt merges the two update
    // requests into one paint.
    if (m_viewport)
        m_viewport->update();
    if (auto *view = qobject_cast<QAbstractItemView *>(parent()))
        view->viewport()->update();
}

void MessageBubbleDelegate::repaintArea(const QPaintDevice *device, const QRect &area) const
{
    // A frame of one picture: only the rows under it paint again.
    auto *view = qobject_cast<QAbstractItemView *>(parent());
    for (QWidget *shown : {m_viewport.data(), view ? view->viewport() : nullptr}) {
        // The cast makes both sides QPaintDevice pointers. QWidget inherits from two bases, so the
        // comparison has to be made on the same one. The area is passed on unchanged and is
        // therefore in the coordinates of that widget.
        if (shown && static_cast<const QPaintDevice *>(shown) == device) {
            shown->update(area);
            return;
        }
    }
}

// Gathers all that a row's look depends on: the model's data, the neighbours that decide runs and
// albums, and the delegate's own selection, translations and uncovered media. The other methods
// work from this result, so a new influence on the layout belongs here and in signatureOf.
RowFacts MessageBubbleDelegate::factsOf(const QModelIndex &index, int width) const
{
    RowFacts facts;
    facts.width = width;
    const Message stored = index.data(TimelineRoles::MessageRole).value<Message>();
    facts.message = shownMessage(stored);
    // shownMessage hands the stored message back when there is nothing to translate, so differing
    // data addresses mean that a translated copy is in use.
    facts.translated = &facts.message.data() != &stored.data();
    facts.own = index.data(TimelineRoles::OutgoingRole).toBool();
    facts.sendState = SendState(index.data(TimelineRoles::SendStateRole).toInt());
    facts.sendError = index.data(TimelineRoles::SendErrorRole).toString();
    facts.senderName = index.data(TimelineRoles::SenderNameRole).toString();
    facts.dayStart = index.data(TimelineRoles::DayStartRole).toBool();
    facts.unreadDivider = index.data(TimelineRoles::UnreadDividerRole).toBool();
    facts.highlight = index.data(TimelineRoles::HighlightRole).toBool();
    facts.loadOlder = index.data(TimelineRoles::LoadOlderRole).toBool();
    const QVariant quoted = index.data(TimelineRoles::ReplyQuoteRole);
    if (quoted.canConvert<Message>() && quoted.isValid())
        facts.quoted = quoted.value<Message>();

    // Rows of media still being sent leave here. Run edges, selection and cover do not apply to
    // them and keep their defaults.
    if (const QVariant item = index.data(TimelineRoles::OutgoingMediaRole); item.isValid()) {
        gatherOutgoing(index, facts, item.value<OutgoingMedia>());
        return facts;
    }

    const Message &m = facts.message;
    const int row = index.row();
    // Pending rows and service lines never fold into an album and are both the first and the last
    // of their own run.
    const bool alone = facts.pending() || isServiceLine(m);
    // An album is one bubble: its run edges are the message before its first
    // member and the message after its last.
    const int last = alone ? row : foldAlbum(index, facts);
    const std::optional<Message> before = messageAt(index, row - 1);
    const std::optional<Message> after = messageAt(index, last + 1);
    const Message &lastMember = facts.album.isEmpty() ? m : facts.album.last();
    facts.firstInRun = alone || !before || !runJoins(index, row - 1, *before, row, m);
    facts.lastInRun = alone || !after || !runJoins(index, last, lastMember, last + 1, *after);
    // The row's own message id decides, so an album shows as selected by the id of its first
    // member.
    facts.selected = m_selectedIds.contains(m->id);
    // A stack of files shows its rows as they are: only single contents and
    // albums of pictures wait behind the cover.
    facts.covered = m_context.request && !facts.own && !facts.pending() && !m_uncovered.contains(m->id) &&
                    MessageContents::isFile(MessageContents::contentKindOf(m)) &&
                    !FileStack::isStack(facts.album);
    return facts;
}

std::shared_ptr<const BubbleLayout> MessageBubbleDelegate::layoutFor(const RowFacts &facts) const
{
    const QString &id = facts.message->id;
    const quint64 signature = signatureOf(facts, m_generation);
    if (CacheEntry *entry = m_layouts.object(id)) {
        if (entry->signature == signature && entry->width == facts.width)
            return entry->layout;
    }
    auto *entry = new CacheEntry{signature, facts.width,
                                 buildBubbleLayout(facts, m_context, m_looks, revealedIn(facts))};
    // Taken before the insertion, since from then on the cache owns the entry and is free to
    // delete it.
    std::shared_ptr<const BubbleLayout> layout = entry->layout;
    m_layouts.insert(id, entry);
    // Notes the row under the picture's address, so that pictureLoaded can have it measured again.
    // The test for the pair keeps a row that is rebuilt while it waits from being entered twice.
    if (layout->link && layout->link->pictureWaits && !m_waitingPictures.contains(layout->link->imageUrl, id))
        m_waitingPictures.insert(layout->link->imageUrl, id);
    return layout;
}

QSet<int> MessageBubbleDelegate::revealedIn(const RowFacts &facts) const
{
    // Spoilers hide again once the text changes.
    const auto it = m_revealed.constFind(facts.message->id);
    // The offsets mean something only in the text they were recorded for. A record for another
    // text is passed over here and replaced when handleRelease next reveals something.
    if (it == m_revealed.constEnd() || it->text != shownTextOf(facts))
        return {};
    return it->offsets;
}

RowGeometry MessageBubbleDelegate::geometry(const QModelIndex &index, int width) const
{
    return geometryOf(factsOf(index, width));
}

// Lists what the row shows as named parts with their places in the view, some with an action to
// run, for use without a mouse. The actions may be run long after this call, so they hold the
// delegate through a QPointer and do nothing once it is gone.
QList<RowPart> MessageBubbleDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    const RowFacts facts = factsOf(index, rowRect.width());
    const RowGeometry g = geometryOf(facts);
    QList<RowPart> parts;
    // Takes a rect in row coordinates and answers it in the view's, rounded outwards to whole
    // pixels so that no edge is lost.
    const auto inRow = [&](const QRectF &r) { return r.translated(rowRect.topLeft()).toAlignedRect(); };
    if (!g.loadOlder.isEmpty())
        parts.append({RowPart::Kind::Button, BubbleMetrics::loadOlderLabel(), inRow(g.loadOlder), true, false,
                      false, [self = QPointer(const_cast<MessageBubbleDelegate *>(this))] {
                          // The row may stand far above the view: the button's own signal, as a click gives.
                          if (self)
                              emit self->loadOlderRequested();
                      }});
    if (g.outgoing && !facts.albumFolded) {
        parts.append(translated(BubbleParts::ofOutgoing(g), rowRect.topLeft()));
        return parts;
    }
    if (!g.layout || facts.albumFolded || g.outgoing)
        return parts;
    parts.append(translated(BubbleParts::aboveMessage(g), rowRect.topLeft()));
    const BubbleLayout &layout = *g.layout;
    // Two shifts, from bubble to row and from row to view. A rect at (10, 5) in a bubble at (60,
    // 8) of a row at (0, 300) ends up at (70, 313).
    const auto inBubble = [&](const QRectF &r) { return inRow(r.translated(g.bubble.topLeft())); };
    if (layout.kind == RowKind::Service) {
        if (!layout.pieces.empty() && layout.pieces.front().layout)
            parts.append({RowPart::Kind::Text, layout.pieces.front().layout->text(), inRow(g.bubble)});
        // What a right click on the pill asks for (the screen offers only its
        // confirmed delete), for those who reach the pill without a mouse.
        const QPoint centre = inRow(g.bubble).center();
        // The button is enabled only while no messages are selected. Its position is turned into a
        // screen position when it is pressed, provided that a viewport is known by then; otherwise
        // the point in the view is passed on.
        parts.append(
            {RowPart::Kind::Button, u"Delete"_s, inRow(g.bubble), m_selectedIds.isEmpty(), false, false,
             [self = QPointer(const_cast<MessageBubbleDelegate *>(this)), id = facts.message->id, centre] {
                 if (self)
                     emit self->actionsRequested(id, self->m_viewport ? self->m_viewport->mapToGlobal(centre)
                                                                      : centre);
             }});
        return parts;
    }
    if (!layout.storyId.isEmpty() && !layout.quoteRect.isEmpty()) {
        RowPart quote{RowPart::Kind::Button,
                      StoryQuotePaint::title(layout.storyQuote) + u", "_s +
                          StoryQuotePaint::line(layout.storyQuote),
                      inBubble(layout.quoteRect)};
        quote.key = u"story-quote"_s;
        parts.append(quote);
    }
    if (facts.message->type == "call"_L1) {
        // A call that can be returned is one button that says so.
        RowPart call{RowPart::Kind::Text, layout.mediaLabel + u", "_s + layout.time,
                     inBubble(layout.mediaRect)};
        // The assignment replaces the whole part, so the key has to be set after it.
        if (index.data(TimelineRoles::CallBackRole).toBool()) {
            call = {RowPart::Kind::Button, layout.mediaLabel + u". Call back"_s, inBubble(layout.mediaRect)};
            call.key = u"call-entry"_s;
        }
        parts.append(call);
    }
    BubbleParts::Actions actions;
    actions.openTile = [self = QPointer(const_cast<MessageBubbleDelegate *>(this))](const Message &message) {
        if (self)
            emit self->mediaOpenRequested(message);
    };
    parts.append(
        translated(BubbleParts::ofMessage(g, facts, m_context, m_looks.media, actions), rowRect.topLeft()));
    // Each option is a choice with its count, pressed (a vote) like its row
    // is tapped; a closed poll takes no votes.
    if (const Poll *poll = facts.message->poll.get(); poll && layout.content == ContentKind::Poll)
        for (qsizetype i = 0; i < poll->options.size(); ++i) {
            const PollOption &option = poll->options[i];
            RowPart choice{RowPart::Kind::Button,
                           option.text + u", "_s + MessageContents::pollVotesLine(option.votes),
                           inBubble(ContentGeometry::pollOption(layout.mediaRect, int(i))), !poll->closed};
            choice.checkable = true;
            choice.checked = option.votedByMe;
            parts.append(choice);
        }
    if (!layout.menuButton.isEmpty()) {
        RowPart menu{RowPart::Kind::Button, u"More"_s, inBubble(layout.menuButton)};
        if (layout.content == ContentKind::Music && facts.message->media)
            menu.key = u"audio-menu-"_s + facts.message->media->id;
        parts.append(menu);
    }
    if (!layout.commentsRect.isEmpty())
        parts.append({RowPart::Kind::Button, layout.comments.isEmpty() ? u"Comments"_s : layout.comments,
                      inBubble(layout.commentsRect)});
    return parts;
}

// Narrows the point down step by step, from row to bubble to media box to tile, and answers none
// as soon as one step fails: for folded and pending rows, contents that are not files and media
// that has been removed.
std::optional<Media> MessageBubbleDelegate::mediaAt(const QModelIndex &index, int width, QPointF inRow) const
{
    const RowFacts facts = factsOf(index, width);
    if (facts.albumFolded || facts.pending())
        return std::nullopt;
    const RowGeometry g = geometryOf(facts);
    const BubbleLayout &layout = *g.layout;
    if (layout.kind != RowKind::Bubble || !g.bubble.contains(inRow))
        return std::nullopt;
    const QPointF at = inRow - g.bubble.topLeft();
    if (!layout.mediaRect.contains(at))
        return std::nullopt;
    const Media *media = facts.message->media.get();
    if (!MessageContents::isFile(layout.content))
        return std::nullopt;
    // Starts from the row's own media; in an album, the tile under the point puts its own in that
    // place.
    for (const BubbleLayout::AlbumTile &tile : layout.tiles) {
        if (tile.rect.contains(at))
            media = tile.message->media.get();
    }
    if (!media || media->isRemoved() || media->isRemovedByOwner())
        return std::nullopt;
    // A drag along the seek area or from the speed chip moves the playback.
    const ContentAction::Kind hit =
        ContentPainter::hit(facts.message, layout.content, layout.mediaRect, at, m_looks.media).kind;
    // Playback controls inside the box are not the file itself, so a drag that begins on them must
    // not carry it away.
    if (hit == ContentAction::Seek || hit == ContentAction::Speed)
        return std::nullopt;
    return *media;
}

// Answers an empty string where no tile lies under the point. Folded and pending rows have an
// empty layout and so always answer that.
QString MessageBubbleDelegate::memberAt(const QModelIndex &index, int width, QPointF inRow) const
{
    const RowGeometry g = geometry(index, width);
    const BubbleLayout::AlbumTile *tile = tileAt(*g.layout, inRow - g.bubble.topLeft());
    return tile ? tile->message->id : QString();
}

// Places the parts of a row from top to bottom, with y as the running edge: the button for older
// messages, the date line, the unread divider and then the bubble. Every path sets a layout, if
// only an empty one, so callers can read g.layout without a test.
RowGeometry MessageBubbleDelegate::geometryOf(const RowFacts &facts) const
{
    const int width = facts.width;
    RowGeometry g;
    if (facts.albumFolded) {
        // Drawn by its album's first row.
        static const auto folded = std::make_shared<const BubbleLayout>();
        // One empty layout serves all folded rows. The height is left at its default, as such a
        // row takes no part in the drawing.
        g.layout = folded;
        return g;
    }
    if (!facts.outgoing.isEmpty())
        return outgoingGeometry(facts);
    g.layout = layoutFor(facts);
    const BubbleLayout &layout = *g.layout;
    // With a date line and an unread divider but no button, the line spans 8 to 32 and moves y to
    // 36, the divider spans 44 to 70 and moves y to 78, and the bubble of a first message in a run
    // starts at 86.
    qreal y = 0;
    if (facts.loadOlder) {
        g.loadOlder = BubbleMetrics::loadOlderButton(width);
        y = g.loadOlder.bottom() + 12;
    }
    if (facts.dayStart) {
        // A message without a day gets neither the line nor the space for it.
        if (const std::optional<QDate> day = ThreadDays::messageDay(facts.message)) {
            g.dayText = m_looks.dayLabel ? m_looks.dayLabel(*day) : ThreadDays::dateSeparatorLabel(*day);
            g.dayLine = {0, y + 8, qreal(width), 24};
            y += 36;
        }
    }
    if (facts.unreadDivider) {
        const qreal side = BubbleMetrics::sidePadding(width); // the strip spans the row
        g.divider = {side, y + 8, width - 2 * side, 26};
        y += 42;
    }
    const qreal pad = BubbleMetrics::sidePadding(width);
    // Service lines are centred with 4 pixels above and below; they have no avatar, no mark and no
    // run spacing.
    if (layout.kind == RowKind::Service) {
        y += 4;
        g.bubble = QRectF(QPointF((width - layout.size.width()) / 2, y), layout.size);
        g.height = int(std::ceil(g.bubble.bottom() + 4));
        return g;
    }
    y += facts.firstInRun ? 8 : 2;
    // The column is kept free beside every received bubble, although the picture stands only at
    // the last one of a run, so the bubbles of a run share one left edge.
    const bool avatarColumn = m_context.showAvatars && !facts.own;
    // While selecting, the mark leads the row and the rest of it moves over.
    const bool marked = m_context.selecting && BubbleMetrics::takesSelectionMark(facts);
    const qreal start = pad + (marked ? BubbleMetrics::kMarkColumn : 0);
    // Own bubbles are placed from the right edge, so the selection mark does not push them aside.
    // Received ones start after the mark and the avatar column.
    qreal x = facts.own ? width - pad - layout.size.width()
                        : start + (avatarColumn ? BubbleMetrics::kAvatarColumn : 0);
    g.bubble = QRectF(QPointF(x, y), layout.size);
    if (facts.failed())
        g.failedMark = {x - BubbleMetrics::kFailedColumn, g.bubble.bottom() - 24, 22, 22};
    // The avatar is aligned with the bottom of the run's last bubble and starts where the avatar
    // column does.
    if (avatarColumn && facts.lastInRun)
        g.avatar = {start, g.bubble.bottom() - 34, 34, 34};
    if (marked) {
        const qreal size = BubbleMetrics::kMarkSize;
        g.selectionMark = {pad, g.bubble.center().y() - size / 2, size, size};
    }
    // Rounded up because paint clips to the row: a fractional bottom edge would otherwise be cut
    // off.
    g.height = int(std::ceil(g.bubble.bottom()));
    return g;
}

// Places the bubble of media still being sent, at the right edge with 4 pixels above and below.
// The bubble is built anew on each call and kept only in the result, so its progress is not tied
// to the layout cache.
RowGeometry MessageBubbleDelegate::outgoingGeometry(const RowFacts &facts) const
{
    RowGeometry g;
    // Nothing of a message bubble to hit or select in it.
    static const auto none = std::make_shared<const BubbleLayout>();
    g.layout = none;
    // The parent view may be missing, in which case the row's width stands in for the width of the
    // window.
    const auto *view = qobject_cast<const QWidget *>(parent());
    const qreal windowWidth = view ? view->window()->width() : facts.width;
    g.outgoing = std::make_shared<const OutgoingMediaBubble>(
        facts.outgoing, BubbleMetrics::maxBubbleWidth(facts.width), windowWidth, m_looks.media);
    const QSizeF size = g.outgoing->size();
    g.bubble = QRectF(QPointF(facts.width - BubbleMetrics::sidePadding(facts.width) - size.width(), 4), size);
    g.height = int(std::ceil(g.bubble.bottom() + 4));
    return g;
}

QSize MessageBubbleDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // An option without a width, as before the first layout of the view, is measured at 400
    // pixels.
    const int width = option.rect.width() > 0 ? option.rect.width() : 400;
    const RowFacts facts = factsOf(index, width);
    // The shift binds tighter than the exclusive or, so the doubled width is mixed into the
    // signature: a width of 400 contributes 800. One number thus covers both facts and width.
    const quint64 signature = signatureOf(facts, m_generation) ^ quint64(width) << 1;
    // Heights outlive the bounded layout cache, so a long thread is measured once.
    if (const auto it = m_heights.constFind(facts.message->id);
        it != m_heights.constEnd() && it->first == signature) {
        return {width, it->second};
    }
    const int height = geometryOf(facts).height;
    // One height per message: measuring at another width replaces it, and going back to the former
    // width measures once more.
    m_heights.insert(facts.message->id, {signature, height});
    return {width, height};
}

void MessageBubbleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    RowFacts facts = factsOf(index, option.rect.width());
    if (facts.albumFolded)
        return;
    // The tint has to be set before the painter is built from the facts. Pending rows have none.
    if (!facts.pending())
        facts.tint = tintOf(facts);
    const RowGeometry g = geometryOf(facts);
    const BubblePainter::Selection selection = selectionIn(index.row());
    painter->save();
    // From here on the painter works in row coordinates with the origin at the row's corner, and
    // the clip is given in the same terms. The saved state must be restored, as the view goes on
    // to paint other rows with this painter.
    painter->translate(option.rect.topLeft());
    painter->setClipRect(QRect(QPoint(0, 0), option.rect.size()));
    if (g.outgoing)
        g.outgoing->paint(painter, g.bubble.topLeft(), m_context.cornerRadius);
    else
        BubblePainter(painter, facts, m_context, m_looks).paintRow(g, selection);
    painter->restore();
}

bool MessageBubbleDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                        const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!index.isValid())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return handlePress(static_cast<QMouseEvent *>(event), option, index);
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // eventFilter has already finished the seek drag and let this release through. The flag is
        // used up here, so that only this one release is ignored.
        if (std::exchange(m_seekReleased, false))
            return true;
        // Must be read before the drag is marked as ended. Comparing offsets is enough, because
        // eventFilter keeps the moving end in the row and piece where the drag began.
        const bool dragged = m_selection.dragging && m_selection.anchor.offset != m_selection.cursor.offset;
        m_selection.dragging = false;
        if (dragged)
            return true;
        // A press that travelled as far as a drag-out is no tap.
        const QPoint travelled = mouse->position().toPoint() - m_pressedAt;
        // Squares are compared, which spares the root: a travel of 3 by 4 counts as 25, a distance
        // of 5. The test applies only if the press was on this same row.
        if (m_pressedIndex == index && travelled.x() * travelled.x() + travelled.y() * travelled.y() >=
                                           DragOutRegion::kDistance * DragOutRegion::kDistance)
            return true;
        return handleRelease(mouse->position().toPoint(), option, index);
    }
    case QEvent::MouseButtonDblClick:
        // Reported as handled, so the view does not go on to start an editor for the row.
        return true;
    default:
        return false;
    }
}

// Answers true when the press has been used. Left presses are tried as a seek drag first and as
// the start of a text selection second. Taps on links, buttons and media are not decided here but
// on release.
bool MessageBubbleDelegate::handlePress(QMouseEvent *event, const QStyleOptionViewItem &option,
                                        const QModelIndex &index)
{
    // Recorded for every button and before any return, since the release measures from here how
    // far the pointer has travelled.
    m_pressedAt = event->position().toPoint();
    m_pressedIndex = index;
    const RowFacts facts = factsOf(index, option.rect.width());
    const RowGeometry g = geometryOf(facts);
    const QPointF inRow = event->position() - option.rect.topLeft();
    if (event->button() == Qt::RightButton) {
        const RowKind kind = g.layout->kind;
        // A service line answers on its pill (the screen offers its delete).
        const bool onPill = kind == RowKind::Service && g.bubble.contains(inRow);
        if (facts.pending() ||
            (kind != RowKind::Bubble && kind != RowKind::BigEmoji && kind != RowKind::Sticker && !onPill))
            return true;
        // A tile of an album stands for its own message.
        QString target = facts.message->id;
        if (const BubbleLayout::AlbumTile *tile = tileAt(*g.layout, inRow - g.bubble.topLeft()))
            target = tile->message->id;
        emit actionsRequested(target, event->globalPosition().toPoint());
        return true;
    }
    if (event->button() != Qt::LeftButton)
        return false;
    // Left over from an earlier drag, this flag would swallow the release that belongs to the
    // present press.
    m_seekReleased = false;
    if (const std::optional<SeekDrag> lost = std::exchange(m_seekDrag, std::nullopt); lost && m_looks.media)
        m_looks.media->setSeekDrag(lost->message->media->id, std::nullopt); // its release never came
    // Tried before the selection is cleared: a press on the seek area leaves a selection in place
    // and does not start a new one.
    if (startSeekDrag(facts, g, inRow, index, option))
        return true;
    const bool hadSelection = m_selection.active();
    clearSelection();
    if (hadSelection)
        repaint();
    if (!m_context.selectable || !g.bubble.contains(inRow))
        return false;
    const QPointF at = inRow - g.bubble.topLeft();
    // The press has to be on text itself to start a selection; only then is the nearest gap
    // between characters looked up, within the same piece.
    const std::optional<BubbleHit> hit = hitText(*g.layout, at, false);
    if (!hit)
        return false;
    // The selection starts between the characters nearest the pointer.
    const int anchor = hitText(*g.layout, at, true, hit->piece).value_or(*hit).cursor;
    // Both ends start at the same point, so a press without a move has equal offsets and
    // editorEvent still treats its release as a tap.
    const TextEnd end{index, hit->piece, anchor};
    m_selection = {end, end, true};
    // The filter gets positions in the viewport and no style option, so the row's place and width
    // are kept for it. Moves are then converted with the figures from the press.
    m_selectionRect = option.rect;
    m_selectionWidth = option.rect.width();
    watchViewport(option);
    return true;
}

// Makes sure the viewport's events pass through eventFilter. One viewport is watched at a time:
// when another appears, the filter is taken off the former one first. repaint and the menu
// positions use m_viewport as well.
void MessageBubbleDelegate::watchViewport(const QStyleOptionViewItem &option)
{
    if (QWidget *viewport = const_cast<QWidget *>(option.widget)) {
        // The option may carry the view or its viewport; the mouse events arrive at the viewport.
        if (auto *view = qobject_cast<QAbstractItemView *>(viewport))
            viewport = view->viewport();
        if (m_viewport != viewport) {
            if (m_viewport)
                m_viewport->removeEventFilter(this);
            m_viewport = viewport;
            m_viewport->installEventFilter(this);
        }
    }
}

// Starts moving the playback position if the press hits the seek area of a single voice or music
// message, and answers whether it did. Rows with tiles are left out.
bool MessageBubbleDelegate::startSeekDrag(const RowFacts &facts, const RowGeometry &g, QPointF inRow,
                                          const QModelIndex &index, const QStyleOptionViewItem &option)
{
    const BubbleLayout &layout = *g.layout;
    BubbleMedia *media = m_looks.media;
    if (!media || g.outgoing || !layout.tiles.empty() || !g.bubble.contains(inRow) ||
        (layout.content != ContentKind::Voice && layout.content != ContentKind::Music))
        return false;
    const QPointF at = inRow - g.bubble.topLeft();
    const ContentAction action =
        ContentPainter::hit(facts.message, layout.content, layout.mediaRect, at, media);
    if (action.kind != ContentAction::Seek)
        return false;
    // Moved from bubble to row to viewport coordinates, because eventFilter compares the area
    // directly with mouse positions in the viewport.
    const QRectF seek = ContentGeometry::seekArea(layout.mediaRect, layout.content)
                            .translated(g.bubble.topLeft() + QPointF(option.rect.topLeft()));
    m_seekDrag = SeekDrag{facts.message, layout.content, index, seek};
    watchViewport(option);
    // Reported at once, so the position follows the press even before the pointer moves.
    media->setSeekDrag(facts.message->media->id, action.fraction);
    return true;
}

// Needs a drag under way, as it reads m_seekDrag without a test; eventFilter checks that first.
// The stored drag is emptied before anything is emitted, so whoever receives the signal finds no
// drag in progress.
void MessageBubbleDelegate::finishSeekDrag(QPointF inView)
{
    const SeekDrag drag = *std::exchange(m_seekDrag, std::nullopt);
    m_seekReleased = true;
    // The share of the area's width left of the pointer. For an area from 100 with a width of 200,
    // a release at 150 gives 0.25, and one at 350 gives 1.25, which is cut to 1. An area without
    // width gives 0.
    const qreal fraction =
        drag.seek.width() > 0 ? std::clamp((inView.x() - drag.seek.left()) / drag.seek.width(), 0.0, 1.0) : 0;
    if (m_looks.media)
        m_looks.media->setSeekDrag(drag.message->media->id, std::nullopt);
    ContentAction action{ContentAction::Seek};
    action.fraction = fraction;
    // The message and the row are those of the press, whatever row the pointer is over by now.
    emit contentTapped({drag.message, drag.kind, action, {}, drag.index});
}

bool MessageBubbleDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_viewport && m_seekDrag) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseMove) {
            const SeekDrag &drag = *m_seekDrag;
            if (m_looks.media && drag.seek.width() > 0)
                m_looks.media->setSeekDrag(drag.message->media->id,
                                           (mouse->position().x() - drag.seek.left()) / drag.seek.width());
            // Taken from the view, so the same movement does not also start a selection or a drag
            // there.
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            finishSeekDrag(mouse->position());
            return false; // the view's own release comes to editorEvent as no tap
        }
    }
    if (watched == m_viewport && event->type() == QEvent::MouseMove && m_selection.dragging &&
        m_selection.active()) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Over another row the drag selects messages (SelectionOverlay), not more text.
        const auto *view = qobject_cast<QAbstractItemView *>(m_viewport->parentWidget());
        // Only the height of the pointer matters; looking near the left edge finds the row even
        // when the pointer is beside the bubble. Answering false lets the move go on to the view.
        if (const QModelIndex over =
                view ? view->indexAt(QPoint(1, mouse->position().toPoint().y())) : QModelIndex();
            over.isValid() && m_selection.anchor.row != over)
            return false;
        const RowGeometry g = geometry(m_selection.anchor.row, m_selectionRect.width());
        // From the viewport to the row and from there into the bubble. The search is then limited
        // to the piece where the drag began, so a drag selects within a single piece.
        const QPointF inBubble = mouse->position() - m_selectionRect.topLeft() - g.bubble.topLeft();
        if (const std::optional<BubbleHit> hit =
                hitText(*g.layout, inBubble, true, m_selection.anchor.piece)) {
            // Most small moves stay between the same two characters and need no paint; when the
            // end does change, only this row is painted.
            if (hit->cursor != m_selection.cursor.offset) {
                m_selection.cursor = {m_selection.anchor.row, m_selection.anchor.piece, hit->cursor};
                m_viewport->update(m_selectionRect);
            }
        }
        return true;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

void MessageBubbleDelegate::runOutgoingAction(QWidget *view, const QModelIndex &index,
                                              const OutgoingMediaBubble::Action &action)
{
    using Action = OutgoingMediaBubble::Action;
    if (action.kind == Action::StorageDetails) {
        showStorageFull(view, action.failure);
        return;
    }
    // The model retries or cancels; a cancel removes rows, so the index is
    // held as a persistent one across the items of an album.
    auto *model = const_cast<QAbstractItemModel *>(index.model());
    const QPersistentModelIndex held(index);
    const QString verb = action.kind == Action::Retry ? u"retry"_s : u"cancel"_s;
    for (const QString &id : action.ids) {
        // Each request names its item by id, so when the held row has gone, the first row can
        // carry the request instead. An empty model has no such row, and the request is dropped.
        const QModelIndex at = held.isValid() ? QModelIndex(held) : model->index(0, 0);
        if (at.isValid())
            model->setData(at, QStringList{verb, id}, TimelineRoles::OutgoingActionRole);
    }
}

// Decides what a tap does, and the first match wins, so the order of the tests matters: parts
// outside the bubble, then pending and failed sends, then the boxes inside the bubble, and the
// text last. True means that the tap has been used, even if nothing opens.
bool MessageBubbleDelegate::handleRelease(const QPoint &pos, const QStyleOptionViewItem &option,
                                          const QModelIndex &index)
{
    const RowFacts facts = factsOf(index, option.rect.width());
    const RowGeometry g = geometryOf(facts);
    const BubbleLayout &layout = *g.layout;
    const QPointF inRow = QPointF(pos) - option.rect.topLeft();
    QWidget *view = const_cast<QWidget *>(option.widget);
    const QPoint global = view ? view->mapToGlobal(pos) : pos;
    if (g.loadOlder.contains(inRow)) {
        emit loadOlderRequested();
        return true;
    }
    // A tap inside the bubble counts as used even between its buttons; only one beside it is
    // passed on.
    if (g.outgoing) {
        if (!g.bubble.contains(inRow))
            return false;
        if (const auto action = g.outgoing->hit(inRow - g.bubble.topLeft()))
            runOutgoingAction(view, index, *action);
        return true;
    }
    // For a failed send the whole bubble leads to the retry menu, so this stands before links,
    // media and reactions, which must not answer.
    if (facts.failed() && (g.failedMark.contains(inRow) || g.bubble.contains(inRow))) {
        showFailedActions(view, global, facts);
        return true;
    }
    // The avatar lies outside the bubble, so this has to come before the test that ends the search
    // for points beside it.
    if (handleHeader(g, facts, inRow))
        return true;
    if (!g.bubble.contains(inRow))
        return false;
    const QPointF at = inRow - g.bubble.topLeft();
    // A chip carries the id of its own message, and that id is passed on instead of the row's.
    for (const ChipBox &chip : layout.chips) {
        if (chip.rect.contains(at)) {
            emit reactionToggled(chip.messageId, chip.emoji);
            return true;
        }
    }
    // Comes before the menu button and the media, so the first tap on covered contents only
    // uncovers them and opens nothing.
    if (layout.covered && layout.mediaRect.contains(at)) {
        // Uncovered for as long as this thread is open; nothing is stored.
        m_uncovered.insert(facts.message->id);
        m_layouts.remove(facts.message->id);
        emit sizeHintChanged(index);
        repaint();
        return true;
    }
    const QPointF bubbleOrigin = option.rect.topLeft() + g.bubble.topLeft();
    if (layout.menuButton.contains(at)) {
        emit actionsRequested(facts.message->id, menuAnchor(layout.menuButton, bubbleOrigin, view));
        return true;
    }
    if (layout.commentsRect.contains(at)) {
        emit commentsRequested(facts.message->id);
        return true;
    }
    if (!layout.storyId.isEmpty() && layout.quoteRect.contains(at)) {
        emit storyQuoteActivated(layout.storyId);
        return true;
    }
    if (!layout.quotedId.isEmpty() && layout.quoteRect.contains(at)) {
        emit quoteActivated(facts.message->id, layout.quotedId);
        return true;
    }
    // The header leads to the origin only when it names a user or a chat.
    if (!layout.forwarded.isEmpty() && layout.forwardedRect.contains(at) &&
        BubbleMetrics::forwardTappable(facts.message, m_context)) {
        emit forwardOriginActivated(facts.message);
        return true;
    }
    if (layout.mediaRect.contains(at)) {
        if (facts.message->type == "sticker"_L1 && facts.message->sticker) {
            emit stickerActivated(facts.message);
            return true;
        }
        if (facts.message->type == "call"_L1 && facts.message.extra().call) {
            emit callBackRequested(facts.message.extra().call->callType);
            return true;
        }
    }
    if (layout.content != ContentKind::None && layout.mediaRect.contains(at) &&
        handleContent(index, facts, layout, at, menuAnchorOf(bubbleOrigin, view)))
        return true;
    if (layout.link && layout.link->rect.contains(at)) {
        // A card whose address does not parse strictly, or has no scheme, opens nothing, but the
        // tap still counts as used.
        const QUrl url(layout.link->url, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            emit linkActivated(url, false);
        return true;
    }
    for (const TextPiece &piece : layout.pieces) {
        if (piece.code && piece.copyBox.contains(at)) {
            QGuiApplication::clipboard()->setText(BubbleParts::codeOf(layout, piece));
            // One brief confirmation at a time: a second copy replaces the first.
            if (view)
                showBriefSnackBar(view, u"Copied"_s);
            return true;
        }
    }
    // While a search is active, links and spoilers in the text do not answer; the buttons and
    // boxes tested above still do.
    if (!m_context.searchQuery.trimmed().isEmpty())
        return false;
    const std::optional<BubbleHit> hit = hitText(layout, at, false);
    if (!hit || hit->segment.start < 0)
        return false;
    const LinkifiedText::Segment &segment = hit->segment;
    // A tap on hidden text shows it: every spoiler still covering it opens.
    if (const QList<int> hidden = segment.hiddenBy(layout.revealed); !hidden.isEmpty()) {
        Revealed &revealed = m_revealed[facts.message->id];
        // If the text has changed since the last reveal, the old offsets would point at other
        // words, so the record starts afresh for the text now shown.
        if (revealed.text != layout.text.text())
            revealed = {layout.text.text(), {}};
        for (const int offset : hidden)
            revealed.offsets.insert(offset);
        // The revealed offsets are built into the layout but are not part of its signature, so the
        // cached layout would still match and keep the words hidden.
        m_layouts.remove(facts.message->id);
        repaint();
        return true;
    }
    // Reached only when no spoiler hides the run any more: a link under a spoiler takes one tap to
    // show and another to open.
    if (segment.link >= 0) {
        openEntity(layout, segment.link);
        return true;
    }
    return false;
}

bool MessageBubbleDelegate::handleHeader(const RowGeometry &g, const RowFacts &facts, QPointF inRow)
{
    // Only other people's messages that name their sender lead to a profile.
    const Message &message = facts.message;
    if (facts.own || message->anonymous || message->senderId.isEmpty())
        return false;
    // A row without an avatar leaves this rect empty, and an empty rect contains no point.
    const bool onAvatar = g.avatar.contains(inRow);
    const bool onName = !g.layout->sender.isEmpty() && g.bubble.contains(inRow) &&
                        g.layout->senderRect.contains(inRow - g.bubble.topLeft());
    if (!onAvatar && !onName)
        return false;
    emit userActivated(message->senderId);
    return true;
}

void MessageBubbleDelegate::openEntity(const BubbleLayout &layout, int entityIndex)
{
    const TextEntity &entity = layout.text.entities().at(entityIndex);
    const QString shown = layout.text.textOf(entity);
    if (entity.type == "mention"_L1) {
        // A mention with a user id leads straight to that user. Without one the shown name is
        // used, less its first character: LinkifiedText keeps such a mention only if it starts
        // with "@".
        if (entity.userId)
            emit userActivated(*entity.userId);
        else
            emit publicNameActivated(shown.mid(1));
        return;
    }
    const std::optional<QUrl> url = LinkifiedText::entityUri(entity, layout.text.text());
    if (!url)
        return;
    bool askFirst = false;
    if (entity.type == "text_link"_L1) {
        // A link whose shown text is not its address shows the address first.
        const QString address = entity.url.value_or(QString()).trimmed();
        const QString text = shown.trimmed();
        // No question is asked if the shown text equals the address, its display form, or the
        // address without its http or https prefix. A link shown as "here" matches none of these
        // and asks first.
        askFirst = text != address && text != url->toDisplayString() && u"https://"_s + text != address &&
                   u"http://"_s + text != address;
    }
    emit linkActivated(*url, askFirst);
}

QPoint MessageBubbleDelegate::menuAnchor(const QRectF &button, QPointF bubbleOrigin, const QWidget *view)
{
    // The menu opens to the left of the button, under it.
    const QPoint local = (bubbleOrigin + button.adjusted(4, 4, -4, -4).bottomRight()).toPoint();
    return (view ? view->mapToGlobal(local) : local) - QPoint(220, 0);
}

// Binds the bubble's place and the view, so the code for tiles can ask for an anchor knowing only
// its own button. The view is held as a plain pointer; the function is meant for use within the
// tap that made it.
MessageBubbleDelegate::MenuAnchor MessageBubbleDelegate::menuAnchorOf(QPointF bubbleOrigin,
                                                                      const QWidget *view)
{
    return [bubbleOrigin, view](const QRectF &button) { return menuAnchor(button, bubbleOrigin, view); };
}

bool MessageBubbleDelegate::handleContent(const QModelIndex &index, const RowFacts &facts,
                                          const BubbleLayout &layout, QPointF at, const MenuAnchor &anchor)
{
    BubbleMedia *media = m_looks.media;
    // Tested before the tiles because a stack keeps its rows in the same list. A tap that hits no
    // row answers false, and handleRelease goes on with its later tests.
    if (layout.fileStack) {
        // Each row answers as the file of its own message would.
        const BubbleLayout::AlbumTile *row = tileAt(layout, at);
        return row && handleBox(index, facts.own, row->message, row->content, row->rect, at);
    }
    if (!layout.tiles.empty()) {
        QList<Message> members;
        for (const BubbleLayout::AlbumTile &tile : layout.tiles)
            members.append(tile.message);
        // The pill stands in the corner of the album above the tiles, so it is asked first. Its
        // tap is reported once for the album, with all members attached.
        if (media && AlbumPill::of(members, media).box(layout.mediaRect.topLeft()).contains(at)) {
            emit contentTapped({facts.message, layout.content, {ContentAction::Download}, members, index});
            return true;
        }
        const BubbleLayout::AlbumTile *tile = tileAt(layout, at);
        return tile && handleTile(index, *tile, at, anchor);
    }
    return handleBox(index, facts.own, facts.message, layout.content, layout.mediaRect, at);
}

// Answers a tap in the box of one message, be it a single content or a row of a file stack.
// Opening and voting have signals of their own; what remains goes out as contentTapped with the
// action found.
bool MessageBubbleDelegate::handleBox(const QModelIndex &index, bool own, const Message &message,
                                      ContentKind content, const QRectF &box, QPointF at)
{
    BubbleMedia *media = m_looks.media;
    const ContentAction action = ContentPainter::hit(message, content, box, at, media);
    switch (action.kind) {
    case ContentAction::None:
        return false;
    case ContentAction::Open:
        // Documents do not open in the media viewer; leaving the switch sends them on as
        // contentTapped.
        if (content == ContentKind::Document)
            break;
        if (media && content == ContentKind::Video)
            media->loops().stopPreview(message->media->id); // the player takes over
        emit mediaOpenRequested(message);
        return true;
    case ContentAction::Vote:
        emit pollVoteRequested(message, MessageContents::pollVoteIds(*message->poll, action.optionId));
        return true;
    case ContentAction::RequestCopy:
        // Only others' files offer the button.
        if (!MessageContents::removedByOwnerText(message, own).offersRequest)
            return false;
        break;
    default:
        break;
    }
    emit contentTapped({message, content, action, {}, index});
    return true;
}

// Answers the first tile under the point, which is in bubble coordinates. The pointer leads into
// the layout's own list, so it may be used only while the caller holds that layout.
const BubbleLayout::AlbumTile *MessageBubbleDelegate::tileAt(const BubbleLayout &layout, QPointF at)
{
    for (const BubbleLayout::AlbumTile &tile : layout.tiles) {
        if (tile.rect.contains(at))
            return &tile;
    }
    return nullptr;
}

bool MessageBubbleDelegate::handleTile(const QModelIndex &index, const BubbleLayout::AlbumTile &tile,
                                       QPointF at, const MenuAnchor &anchor)
{
    const Message &message = tile.message;
    // The button lies within its tile, so it has to be asked before the tile's contents.
    if (tile.menuButton.contains(at)) {
        emit actionsRequested(message->id, anchor(tile.menuButton));
        return true;
    }
    const ContentAction action = ContentPainter::hit(message, tile.content, tile.rect, at, m_looks.media);
    switch (action.kind) {
    case ContentAction::Open:
        emit mediaOpenRequested(message);
        return true;
    case ContentAction::Reveal:
    case ContentAction::Download:
    case ContentAction::Cancel:
    case ContentAction::PlayToggle:
        emit contentTapped({message, tile.content, action, {}, index});
        return true;
    // Other actions are not offered on album tiles; answering false lets handleRelease try its
    // later tests.
    default:
        return false;
    }
}

void MessageBubbleDelegate::showFailedActions(QWidget *view, QPoint globalPos, const RowFacts &facts)
{
    const QString id = facts.message->id;
    // A chooser that has been set replaces the menu and answers at once, in the same call. Any
    // answer other than "retry" or "delete", none included, changes nothing.
    if (m_chooseFailed) {
        const std::optional<QString> choice = m_chooseFailed(view, globalPos, facts.sendError);
        if (choice == "retry"_L1)
            emit retryRequested(id);
        else if (choice == "delete"_L1)
            emit deleteRequested(id);
        return;
    }
    QPointer<MessageBubbleDelegate> self(this);
    // The lambda captures nothing and takes all it needs as parameters. It is a coroutine: its
    // parameters are copied into the coroutine's frame, while the lambda object itself is gone
    // before the menu has been answered.
    runDetached(
        [](QPointer<MessageBubbleDelegate> self, QWidget *view, QPoint at, QString id,
           QString error) -> QCoro::Task<> {
            KeyedMenu menu(view, u"pending"_s);
            if (!error.isEmpty())
                menu.add(u"error"_s, error, u"error"_s, true);
            menu.add(u"retry"_s, u"Retry"_s, u"rotate"_s);
            menu.add(u"delete"_s, u"Delete"_s, u"delete"_s, true);
            const std::optional<QString> choice = co_await menu.choose(at);
            // The delegate may have been destroyed while the menu was open, so it is tested after
            // the wait and before any signal.
            if (!self)
                co_return;
            if (choice == "retry"_L1)
                emit self->retryRequested(id);
            else if (choice == "delete"_L1)
                emit self->deleteRequested(id);
        }(self, view, globalPos, id, facts.sendError),
        u"thread"_s, u"failed send actions"_s);
}

// The part of a row that is selected, as a first piece and offset and a last piece and offset, or
// an empty selection for rows outside it. Painting and copying both use it, so what is marked is
// what gets copied.
BubblePainter::Selection MessageBubbleDelegate::selectionIn(int row) const
{
    if (!m_selection.active())
        return {};
    // Tuples compare row first, then piece, then offset: row 4, piece 0, offset 12 comes before
    // row 4, piece 1, offset 3. That tells whether the selection was drawn forwards or backwards,
    // and the two ends are swapped if needed.
    const auto place = [](const TextEnd &end) { return std::tuple(end.row.row(), end.piece, end.offset); };
    const bool forward = place(m_selection.anchor) <= place(m_selection.cursor);
    const TextEnd &from = forward ? m_selection.anchor : m_selection.cursor;
    const TextEnd &to = forward ? m_selection.cursor : m_selection.anchor;
    if (row < from.row.row() || row > to.row.row())
        return {};
    // A row between the ends is selected whole.
    BubblePainter::Selection selection{0, 0, std::numeric_limits<int>::max(),
                                       std::numeric_limits<int>::max()};
    // Only the row of an end is cut there. For a selection from row 3 to row 5, row 3 runs from
    // its offset to the end, row 4 is whole and row 5 runs from its start to its offset.
    if (row == from.row.row())
        std::tie(selection.piece, selection.start) = std::pair(from.piece, from.offset);
    if (row == to.row.row())
        std::tie(selection.lastPiece, selection.end) = std::pair(to.piece, to.offset);
    return selection;
}

QString MessageBubbleDelegate::selectedText() const
{
    if (!m_selection.active())
        return {};
    const QAbstractItemModel *model = m_selection.anchor.row.model();
    // The braces matter: this form of minmax answers copies, while the one with two arguments
    // would answer references to the temporary row numbers.
    const auto [first, last] = std::minmax({m_selection.anchor.row.row(), m_selection.cursor.row.row()});
    QStringList texts;
    for (int row = first; row <= last; ++row) {
        const RowFacts facts = factsOf(model->index(row, 0), m_selectionWidth);
        if (facts.albumFolded)
            continue; // its words are in the album's first row
        const BubblePainter::Selection selection = selectionIn(row);
        const RowGeometry g = geometryOf(facts);
        for (int i = 0; i < int(g.layout->pieces.size()); ++i) {
            const TextPiece &piece = g.layout->pieces[i];
            const QString text = piece.layout->text();
            // rangeIn limits the open ends to the length of this text, and pieces that are empty
            // in the selection or cannot be selected add no line.
            if (const auto [from, to] = selection.rangeIn(i, int(text.size())); piece.selectable && to > from)
                texts.append(text.mid(from, to - from));
        }
    }
    // Lines are laid out with line separators; what is copied breaks them
    // as the message did.
    return texts.join(u'\n').replace(QChar::LineSeparator, u'\n');
}

bool MessageBubbleDelegate::selectAll(QAbstractItemView *view)
{
    const int rows = view && view->model() ? view->model()->rowCount() : 0;
    if (!m_context.selectable || rows == 0)
        return false;
    const int last = std::numeric_limits<int>::max();
    // The far end is set beyond any real piece and offset and is limited later by rangeIn, so no
    // layout is needed here. The selection is not marked as being dragged, so mouse moves leave it
    // alone.
    m_selection = {
        {view->model()->index(0, 0), 0, 0}, {view->model()->index(rows - 1, 0), last, last}, false};
    m_selectionWidth = view->viewport()->width();
    repaint();
    return true;
}

bool MessageBubbleDelegate::copySelection() const
{
    const QString text = selectedText();
    // With nothing selected the clipboard keeps what it held.
    if (text.isEmpty())
        return false;
    QGuiApplication::clipboard()->setText(text);
    return true;
}

// Does not repaint; handlePress does so itself when there was a selection to remove.
void MessageBubbleDelegate::clearSelection()
{
    m_selection = {};
}

// Finds the tip for the point under the pointer; the first branch that applies decides. The same
// geometry as for clicks is used, so a tip appears exactly where its part answers.
bool MessageBubbleDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                      const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!event || !view || !index.isValid())
        return false;
    const RowGeometry g = geometry(index, option.rect.width());
    const QPointF inRow = event->pos() - option.rect.topLeft();
    QString tip;
    if (g.failedMark.contains(inRow))
        tip = u"Not sent. Tap for options."_s;
    else if (g.bubble.contains(inRow)) {
        const QPointF at = inRow - g.bubble.topLeft();
        if (g.layout->metaRect.contains(at) && g.layout->mark == MetaMark::Clock)
            tip = u"Sending"_s;
        else if (codeCopyAt(*g.layout, at))
            tip = BubbleParts::copyCodeLabel();
        else if (g.layout->menuButton.contains(at) ||
                 (tileAt(*g.layout, at) && tileAt(*g.layout, at)->menuButton.contains(at)))
            tip = u"Message menu"_s;
        else if (g.layout->content == ContentKind::RoundVideo && g.layout->mediaRect.contains(at)) {
            const Message message = index.data(TimelineRoles::MessageRole).value<Message>();
            tip = MessageContents::roundVideoLabel(m_looks.media && message->media &&
                                                   m_looks.media->loops().isPlaying(message->media->id));
        } else if ((g.layout->content == ContentKind::Voice || g.layout->content == ContentKind::Music) &&
                   ContentGeometry::playButton(g.layout->mediaRect, g.layout->content).contains(at)) {
            // The play button says what it does ("Play" or "Pause").
            const Message message = index.data(TimelineRoles::MessageRole).value<Message>();
            for (const RowPart &part :
                 ContentPainter::buttons(message, g.layout->content, g.layout->mediaRect, m_looks.media))
                if (QRectF(part.rect).contains(at))
                    tip = part.name;
        } else if (const std::optional<BubbleHit> hit = hitText(*g.layout, at, false);
                   hit && hit->segment.link >= 0) {
            // Shows where the link leads, which for a text_link can differ from the words on
            // screen. Entities that open no address, such as mentions, leave the tip empty.
            const TextEntity &entity = g.layout->text.entities().at(hit->segment.link);
            if (const std::optional<QUrl> url = LinkifiedText::entityUri(entity, g.layout->text.text()))
                tip = url->toDisplayString();
        }
    }
    if (tip.isEmpty())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}
