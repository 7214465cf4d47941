#pragma once

#include "models/ChatRowTexts.h"
#include "services/media/CachedImage.h"
#include "services/stories/StoryFeed.h"
#include "widgets/access/RowPart.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QStyledItemDelegate>

#include <functional>
#include <optional>

class Chat;
struct SecretChatRowData;

// Paints one chat row from its Chat record and live state: avatar (with its
// story ring, and the online dot or the selection mark), title with the official and muted marks,
// the preview line (typing, draft, sender and text with a thumbnail, or the
// member count), the tick and time, and the mention and unread badges or the
// pin. Nothing is built per row: rows off screen cost nothing.
class ChatRowDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    explicit ChatRowDelegate(QObject *parent = nullptr);

    void setCompact(bool compact) { m_compact = compact; }
    bool compact() const { return m_compact; }
    void setSelecting(bool selecting, QSet<QString> selected)
    {
        m_selecting = selecting;
        m_selected = std::move(selected);
    }
    // The chat open in the conversation pane is drawn highlighted.
    void setOpenChatId(std::optional<QString> chatId) { m_openChatId = std::move(chatId); }
    // Photos and thumbnails come from the image cache (RowPictures), which
    // repaints a row whose picture arrives. A chat's last-message thumbnail
    // whose address was refused asks this for a fresh one (none: it fails).
    using ThumbnailRenewal = std::function<CachedImage::RefreshUrl(const Chat &chat)>;
    void setThumbnailRenewal(ThumbnailRenewal renewal) { m_thumbnailRenewal = std::move(renewal); }
    // What a swipe of a row does ("archive", "pin", "mute", "read",
    // "folder"): what is drawn behind a row being swiped.
    void setSwipeAction(const QString &action) { m_swipeAction = action; }
    struct SwipeLook {
        QString label;
        QString icon;
        QColor color;
    };
    static SwipeLook swipeLook(const QString &action, const Chat &chat);

    // The feed whose stories ring the avatars (none: no rings).
    void setStoryFeed(StoryFeed *feed) { m_storyFeed = feed; }

    int rowHeight() const;
    // Whose stories ring a chat's avatar: the channel's own, or the peer's
    // (none for groups).
    static std::optional<QString> storyOwner(const Chat &chat);
    // The ring of a chat's avatar: none without stories, else whether every
    // one of them has been viewed.
    static std::optional<bool> storyRing(const StoryFeed *feed, const Chat &chat);
    // Where a row's avatar stands: a press there on a ringed avatar opens its
    // stories.
    QRectF avatarBox(const QRect &row) const;
    qreal avatarRadius() const { return m_compact ? 20 : 23; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // A chat row is pressed as a whole; its painted marks are read as its
    // parts. Only a story ring is a button of its own.
    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;
    // The parts of a chat's row at `rect`: the story ring (key
    // kStoryRingKey, a press there opens the stories instead of the chat,
    // never while selecting) and the marks to read (online, official, muted,
    // typing, thumbnail, mention, pin), for lists that paint chat rows among
    // rows of their own.
    QList<RowPart> chatParts(const QRect &rect, const Chat &chat, const ChatRowLive &live) const;
    static constexpr QLatin1StringView kStoryRingKey{"chat-row-story"};
    // Where the time of a chat's row at `rect` is drawn, when it has one.
    std::optional<QRect> timeBox(const QRect &rect, const Chat &chat) const;

    // Draws one line of text left-aligned and vertically centred in `line`
    // as QPainter::drawText does, elided to its width when `elide` is set,
    // and keeps it for the next frame; answers the width it took.
    static int drawLine(QPainter *painter, const QRect &line, const QString &text, const QFont &font,
                        const QColor &color, bool elide = true);

    // Draws a row of a chat that is not part of a model (the archive screen,
    // screenshots of single rows).
    void paintChat(QPainter *painter, const QRect &rect, const Chat &chat, const ChatRowLive &live,
                   bool hovered, bool focused) const;
    // A secret chat's row: the lock and the peer's name in the success
    // colour, the state or last message, and the last activity's time.
    void paintSecretChat(QPainter *painter, const QRect &rect, const SecretChatRowData &row, bool hovered,
                         bool focused) const;

private:
    void paintBackground(QPainter *painter, const QRect &rect, bool highlighted, bool hovered,
                         bool focused) const;
    // Where the parts of a chat row stand: painting and the parts read by
    // assistive tools both take them from here.
    struct Layout {
        // The title as drawn, cut to its room.
        QString title;
        QRectF avatar;
        // The online dot or, while selecting, the selection mark.
        std::optional<QRectF> mark;
        std::optional<QRect> stamp;
        std::optional<QRectF> tick;
        QRect titleBox;
        std::optional<QRectF> verified;
        std::optional<QRectF> muted;
        std::optional<QRectF> unread;
        std::optional<QRectF> mention;
        std::optional<QRectF> pin;
        QRect subtitle;
        // The preview line's content, and for a message preview the sender
        // label as drawn and the thumbnail once it has loaded.
        ChatRowSubtitle preview;
        QString sender;
        // The sender label was cut and fills the line.
        bool senderFills = false;
        QImage thumbnail;
        std::optional<QRectF> thumb;
    };
    // Where the parts stand; a painter given is the one the row is painted
    // with (its resolution picks the thumbnail, its widget is repainted
    // when the thumbnail arrives).
    Layout layoutOf(const QRect &rect, const Chat &chat, const ChatRowLive &live,
                    QPainter *painter = nullptr) const;
    void layoutPreview(Layout &at, const QRect &row, const Chat &chat, QPainter *painter) const;
    QFont titleFont() const;
    int badgeTextSize() const { return m_compact ? 10 : 12; }
    void paintTrailing(QPainter *painter, const Layout &at, const Chat &chat, const ChatRowLive &live) const;
    void paintSubtitle(QPainter *painter, const Layout &at) const;

    void paintSwipe(QPainter *painter, const QRect &rect, const Chat &chat) const;

    bool m_compact = false;
    QString m_swipeAction;
    bool m_selecting = false;
    QSet<QString> m_selected;
    std::optional<QString> m_openChatId;
    ThumbnailRenewal m_thumbnailRenewal;
    QPointer<StoryFeed> m_storyFeed;
};
