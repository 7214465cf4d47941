#pragma once

#include "features/thread/bubble/BubbleLayout.h"
#include "features/thread/bubble/BubblePainter.h"
#include "features/thread/bubble/ContentTap.h"
#include "features/thread/bubble/contents/OutgoingMediaBubble.h"
#include "widgets/access/RowPart.h"

#include <QtCore/QCache>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QStyledItemDelegate>

#include <functional>
#include <memory>
#include <optional>

class KeyedTransitions;
class QAbstractItemView;

// Paints one row of a thread from the timeline roles: what stands above it
// (the day's date line, the unread divider), then the message as a bubble
// shaped by its place in its run of messages, a service line, or the
// placeholder of a deleted message. Text is laid out once per message and
// width and kept in a bounded cache; painting reuses it. Clicks are resolved
// from the same layout into what was hit (a link, a mention, the sender, a
// quote, a reaction chip, a part of the content) and reported; what a hit
// opens is decided by the screen's tap controller. Spoilers are uncovered in
// place. The thread's words are one selectable region: a mouse drag selects
// text inside one bubble, select-all reaches every row.
class MessageBubbleDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    // A row's background tint in the accent colour: stronger on a message
    // jumped to, lighter on a selected one; it changes over kTintMs.
    static constexpr double kHighlightTint = 0.18;
    static constexpr double kSelectedTint = 0.12;
    static constexpr int kTintMs = 500;

    explicit MessageBubbleDelegate(QObject *parent = nullptr);
    ~MessageBubbleDelegate() override;

    // What the screen knows about the chat; a change repaints every row.
    void setContext(const BubbleContext &context);
    const BubbleContext &context() const { return m_context; }
    void setLooks(const BubbleLooks &looks);
    const BubbleLooks &looks() const { return m_looks; }
    // Forgets every layout (theme or font change).
    void invalidate();
    // Texts shown in place of text messages' own, by message id (a
    // whole-chat translation); their formatting and link cards are dropped.
    void setTranslations(const QHash<QString, QString> &translations);
    // The messages selected while selecting (the context's flag): their
    // rows' marks are checked. Answers the ids whose mark changed.
    QSet<QString> setSelectedMessages(const QStringList &ids);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The text selected in the thread's rows (empty when none), read from
    // the rows when asked: each bubble's selected words, one line feed
    // between pieces and rows. The copy the view runs on Ctrl+C answers
    // whether anything was copied.
    QString selectedText() const;
    bool copySelection() const;
    void clearSelection();
    // Selects the words of every row of the view; nothing where text may not
    // be selected. Answers whether a selection was made.
    bool selectAll(QAbstractItemView *view);

    // Picks "retry" or "delete" for a failed send (the default is a menu).
    using ChooseFailedAction =
        std::function<std::optional<QString>(QWidget *parent, QPoint globalPos, const QString &error)>;
    void setChooseFailedAction(ChooseFailedAction choose) { m_chooseFailed = std::move(choose); }

    // What assistive tools and the keyboard reach in a row: "Load older
    // messages", reaction chips, the media menu and comments buttons, the
    // content's own buttons (play, download, a spoiler's cover), and the
    // painted texts its name leaves out (link card, file, poll options).
    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;
    // While selecting, a message row is pressed as a whole: it toggles.
    bool rowHasAction(const QModelIndex &index) const override;
    std::optional<bool> rowChecked(const QModelIndex &index) const override;
    // The tint of a message's row as last painted (0 when none).
    double tintOf(const QString &messageId) const;

    // The geometry of a row at a width (tests, and the screen's hit tests).
    RowGeometry geometry(const QModelIndex &index, int width) const;
    // The file of the media content under a point of a row (an album's
    // tile, a photo, a video, an audio or a document row), if any.
    std::optional<Media> mediaAt(const QModelIndex &index, int width, QPointF inRow) const;
    // The message of the album tile or the file of a stack under a point of
    // a row; "" elsewhere.
    QString memberAt(const QModelIndex &index, int width, QPointF inRow) const;

signals:
    void retryRequested(const QString &clientMessageId);
    void deleteRequested(const QString &clientMessageId);
    void quoteActivated(const QString &messageId, const QString &quotedMessageId);
    // The story a reply quotes was tapped.
    void storyQuoteActivated(const QString &storyId);
    // The forwarded header of a message naming the user or chat it came from.
    void forwardOriginActivated(const Message &message);
    void reactionToggled(const QString &messageId, const QString &emoji);
    // A mention naming its user, or the sender's name or avatar of someone
    // else's message that is not anonymous.
    void userActivated(const QString &userId);
    void publicNameActivated(const QString &name);
    void actionsRequested(const QString &messageId, QPoint globalPos);
    void commentsRequested(const QString &messageId);
    // A link in a text or its preview card; `askFirst` when the shown text
    // is not the address it leads to.
    void linkActivated(const QUrl &url, bool askFirst);
    // A sticker (its pack should open) and a call entry (the kind of the
    // earlier call, to call again).
    void stickerActivated(const Message &message);
    void callBackRequested(const QString &callType);
    // A file's row or ring, a player's button, seek bar or speed chip, an
    // album's pill or a covered picture.
    void contentTapped(const ContentTap &tap);
    // A photo, video, GIF or location was tapped: its viewer should open.
    void mediaOpenRequested(const Message &message);
    // A poll option was tapped: the options to send as the user's vote.
    void pollVoteRequested(const Message &message, const QStringList &optionIds);
    // The "Load older messages" button above the first row.
    void loadOlderRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct CacheEntry;
    // One end of the text selection: a place in a text piece of a row. The
    // row is held as a persistent index so that rows coming and going above
    // it leave the selection on the same words.
    struct TextEnd {
        QPersistentModelIndex row;
        int piece = 0;
        int offset = 0;
    };
    struct Selection {
        TextEnd anchor; // where it started
        TextEnd cursor; // where it ends now; a mouse drag moves it in the anchor's piece
        bool dragging = false;
        bool active() const { return anchor.row.isValid() && cursor.row.isValid(); }
    };

    std::shared_ptr<const BubbleLayout> layoutFor(const RowFacts &facts) const;
    // What of a row the text selection covers.
    BubblePainter::Selection selectionIn(int row) const;
    RowFacts factsOf(const QModelIndex &index, int width) const;
    // Heads the row's tint for its highlight and selection; answers it now.
    double tintOf(const RowFacts &facts) const;
    RowGeometry geometryOf(const RowFacts &facts) const;
    RowGeometry outgoingGeometry(const RowFacts &facts) const;
    void runOutgoingAction(QWidget *view, const QModelIndex &index,
                           const OutgoingMediaBubble::Action &action);
    bool handleRelease(const QPoint &pos, const QStyleOptionViewItem &option, const QModelIndex &index);
    bool handlePress(QMouseEvent *event, const QStyleOptionViewItem &option, const QModelIndex &index);
    bool handleHeader(const RowGeometry &g, const RowFacts &facts, QPointF inRow);
    void openEntity(const BubbleLayout &layout, int entityIndex);
    // Where a message menu opened from a button inside a bubble stands, on screen.
    using MenuAnchor = std::function<QPoint(const QRectF &button)>;
    static QPoint menuAnchor(const QRectF &button, QPointF bubbleOrigin, const QWidget *view);
    static MenuAnchor menuAnchorOf(QPointF bubbleOrigin, const QWidget *view);
    bool handleContent(const QModelIndex &index, const RowFacts &facts, const BubbleLayout &layout,
                       QPointF at, const MenuAnchor &anchor);
    // A click on one message's content box (a single content, or a row of a
    // stack of files).
    bool handleBox(const QModelIndex &index, bool own, const Message &message, ContentKind content,
                   const QRectF &box, QPointF at);
    // The album tile under a point of a bubble, if any.
    static const BubbleLayout::AlbumTile *tileAt(const BubbleLayout &layout, QPointF at);
    bool handleTile(const QModelIndex &index, const BubbleLayout::AlbumTile &tile, QPointF at,
                    const MenuAnchor &anchor);
    // A press on the seek area of the audio that plays starts a seek drag:
    // the bars and the time follow the pointer, the player seeks on release.
    bool startSeekDrag(const RowFacts &facts, const RowGeometry &g, QPointF inRow, const QModelIndex &index,
                       const QStyleOptionViewItem &option);
    void finishSeekDrag(QPointF inView);
    void watchViewport(const QStyleOptionViewItem &option);
    void showFailedActions(QWidget *view, QPoint globalPos, const RowFacts &facts);
    void repaint() const;
    void pictureLoaded(const QString &url);
    void repaintArea(const QPaintDevice *device, const QRect &area) const;

    BubbleContext m_context;
    BubbleLooks m_looks;
    quint64 m_generation = 1;
    mutable QCache<QString, CacheEntry> m_layouts;
    // Message id → (signature with the width, height): a few bytes a message.
    mutable QHash<QString, std::pair<quint64, int>> m_heights;
    // Picture address → the messages whose link card waits for it to learn
    // its height.
    mutable QMultiHash<QString, QString> m_waitingPictures;
    struct Revealed {
        QString text;
        QSet<int> offsets;
    };
    QSet<int> revealedIn(const RowFacts &facts) const;
    QHash<QString, Revealed> m_revealed; // message id → the spoilers shown in its text
    // The message as shown: its translated copy when there is a translation.
    Message shownMessage(const Message &message) const;
    QHash<QString, QString> m_translations;
    QSet<QString> m_selectedIds;
    // Message id → (the stored message, its translated copy), so a row keeps
    // one copy (and its cached layout) until the message itself changes.
    mutable QHash<QString, std::pair<Message, Message>> m_translated;
    Selection m_selection;
    QPoint m_pressedAt; // where the last press went down, in the view, and on which row
    QPersistentModelIndex m_pressedIndex;
    QSet<QString> m_uncovered; // messages of a request whose media the user uncovered
    QPointer<QWidget> m_viewport;
    QRect m_selectionRect;    // the anchor row at the press, in the view
    int m_selectionWidth = 0; // the width the selected rows are laid out at
    struct SeekDrag {
        Message message;
        ContentKind kind = ContentKind::None;
        QPersistentModelIndex index;
        QRectF seek; // the seek area in the view
    };
    std::optional<SeekDrag> m_seekDrag;
    bool m_seekReleased = false; // the release that ended a seek drag is no tap
    QMetaObject::Connection m_mediaChanged;
    QMetaObject::Connection m_mediaAreaChanged;
    ChooseFailedAction m_chooseFailed;
    KeyedTransitions *m_tints = nullptr;
};
