/*
 * Holds building blocks for profile pages: a count text, a width limit, the mute switch, a row of
 * action tiles and a strip of pinned messages. The strip takes its messages through setMessages(),
 * and its delegate draws each as a circle. On painting, the delegate works out the picture's
 * address and asks CachedImage for it; once an image is loaded, the cache's signal repaints the
 * strip and the picture appears.
 */
#include "features/profile/ProfileBlocks.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/home/MuteChoices.h"
#include "features/thread/bubble/QuotePreview.h"
#include "models/MessageListModel.h"
#include "services/chats/ChatsStore.h"
#include "services/media/CachedImage.h"
#include "services/media/MediaIndex.h"
#include "services/session/ServerFailure.h"
#include "services/settings/ScreenConfig.h"
#include "services/settings/ViewerSupport.h"
#include "widgets/access/ItemChoice.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ProfileBlocks {

// A count not known yet shows as "…", which keeps it apart from a real 0. With more set, 100
// becomes "100+".
QString countLabel(std::optional<qint64> count, bool more)
{
    if (!count)
        return QStringLiteral("…");
    return QString::number(*count) + (more ? QStringLiteral("+") : QString());
}

// The child takes the full width up to 720 pixels; beyond that the two stretches share the rest
// and centre it. At 1000 pixels, 140 stay free on either side. The frame has no parent yet, so the
// caller must place it.
QWidget *infoPageWidth(QWidget *child)
{
    auto *frame = new QWidget;
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(0);
    child->setMaximumWidth(720);
    row->addWidget(child, 1, Qt::AlignTop);
    row->addStretch(0);
    return frame;
}

// muted is the state before the switch: a muted chat is unmuted without a question, another one
// first asks until when. Cancelling that choice sends nothing and shows nothing.
QCoro::Task<> toggleChatMute(QWidget *context, QString chatId, bool muted)
{
    AppScope *scope = AppScope::of(context);
    QPointer<ChatsStore> store = scope ? scope->store() : nullptr;
    if (!store)
        co_return;
    QString value;
    if (!muted) {
        const std::optional<QString> picked =
            co_await whileAlive(context, MuteChoices::pickMuteUntil(context));
        if (!picked)
            co_return;
        value = *picked;
    }
    // The store may have gone away while the choice was open, so it is tested again.
    if (!store)
        co_return;
    try {
        co_await whileAlive(context, store->updateChatPreferences(chatId, std::nullopt, std::nullopt, value));
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        // Only a refusal is told; other failures go on to the caller.
        const std::optional<QString> told = ServerFailure::messageOf(std::current_exception());
        if (!told)
            throw;
        showSnackBar(context, *told, 4000);
        // Leaves here so that the success text below doesn't follow the refusal.
        co_return;
    }
    showSnackBar(context, muted ? QStringLiteral("Unmuted.") : MuteChoices::mutedLabel(value), 4000);
}

} // namespace ProfileBlocks

ProfileQuickActions::ProfileQuickActions(const QList<Action> &actions, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("profile-quick-actions"));
    const AppColors &c = colors();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    for (const Action &action : actions) {
        auto *tile = new QToolButton(this);
        tile->setObjectName(action.key);
        tile->setText(action.label);
        tile->setAccessibleName(action.label);
        tile->setIcon(Icons::icon(action.icon, c.accent, 22));
        tile->setIconSize(QSize(22, 22));
        tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tile->setMinimumWidth(40);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setFont(AppTheme::font(12, QFont::Medium));
        tile->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: none;"
                                           " border-radius: 14px; padding: 10px 4px; }"
                                           " QToolButton:focus { border: 2px solid %2; }")
                                .arg(c.surface.name(), c.accent.name()));
        // The function is copied into the connection, since the list of actions need not outlive
        // the constructor. The test is needed because calling an empty function would throw.
        connect(tile, &QToolButton::clicked, this, [run = action.run] {
            if (run)
                run();
        });
        row->addWidget(tile, 1);
    }
}

namespace {

// One pinned message as a 64-pixel circle: its picture, else a pin.
class HighlightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The address a media's picture is read from: its thumbnail, or a
    // photo's own file.
    static std::optional<QString> addressOf(const Media &media, bool photo)
    {
        // A thumbnail wins for every type. Without one, a photo can be shown from its own file,
        // while a video, say, has no picture and gets the pin.
        if (media.thumbnailUrl && !media.thumbnailUrl->isEmpty())
            return media.thumbnailUrl;
        if (photo && media.url && !media.url->isEmpty())
            return media.url;
        return std::nullopt;
    }

    struct Picture {
        QString url;
        CachedImage::RefreshUrl refresh;
    };

    // The picture of a pinned message, with its renewal through the media
    // index when the address has expired.
    std::optional<Picture> pictureOf(const Message &message) const
    {
        // This also rules out messages without media, which makes reading *message->media below
        // valid.
        const std::optional<QString> address = ProfileHighlights::pictureAddress(message);
        if (!address)
            return std::nullopt;
        Picture picture{*address, {}};
        const bool photo = message->type == QLatin1String("image");
        AppScope *scope = AppScope::of(qobject_cast<QWidget *>(parent()));
        // The renewal may run long after this paint, so it holds its own copy of the media and a
        // QPointer to the index. Without a store the picture simply has no renewal.
        if (scope && scope->store())
            picture.refresh = [index = QPointer<MediaIndex>(&scope->store()->mediaIndex()),
                               file = *message->media, photo]() { return renewed(index, file, photo); };
        return picture;
    }

    // Without a scope the setting can't be read, and pictures stay still.
    bool motionAllowed() const
    {
        AppScope *scope = AppScope::of(qobject_cast<QWidget *>(parent()));
        return scope && !ScreenConfig::reduceMotion(scope->settings());
    }

    // Static and with its arguments by value, so a wait in here depends on neither the delegate
    // nor the function object that started it. No index, no record or no address in the record
    // each give no new address.
    static QCoro::Task<std::optional<QString>> renewed(QPointer<MediaIndex> index, Media media, bool photo)
    {
        if (!index)
            co_return std::nullopt;
        const std::optional<Media> record = co_await index->fresh(media);
        const std::optional<QString> address = record ? addressOf(*record, photo) : std::nullopt;
        if (!address)
            co_return std::nullopt;
        co_return ViewerSupport::absoluteMediaUrl(*address);
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {72, 64}; }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *model = qobject_cast<const MessageListModel *>(index.model());
        if (!model)
            return;
        const AppColors &c = colors();
        const QRectF circle(option.rect.left() + 4, option.rect.top(), 64, 64);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(option.state & QStyle::State_HasFocus ? c.accent : c.divider,
                       option.state & QStyle::State_HasFocus ? 2 : 1));
        p->setBrush(c.surface);
        // The filled circle and its ring are drawn first; the picture is clipped one pixel inside,
        // so it doesn't cover the whole ring.
        p->drawEllipse(circle);
        const std::optional<Picture> picture = pictureOf(model->messageAt(index.row()));
        QImage image;
        // Its frames play in the circle unless the user reduced motion.
        if (picture)
            image =
                CachedImage::instance().frame(picture->url, qRound(64 * 2 * p->device()->devicePixelRatioF()),
                                              p, circle, motionAllowed(), picture->refresh);
        if (!image.isNull()) {
            QPainterPath clip;
            clip.addEllipse(circle.adjusted(1, 1, -1, -1));
            p->setClipPath(clip);
            // Fills the circle and crops what sticks out: a 320 x 180 picture becomes about 114 x
            // 64 and is centred, losing some 25 pixels on either side.
            const QSizeF scaled = QSizeF(image.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
            p->drawImage(QRectF(circle.center().x() - scaled.width() / 2,
                                circle.center().y() - scaled.height() / 2, scaled.width(), scaled.height()),
                         image);
        } else if (!picture) {
            // The pin stands for a message without a usable picture. While a known picture is
            // loading, the circle stays empty instead.
            p->drawPixmap(
                QRectF(circle.center().x() - 12, circle.center().y() - 12, 24, 24).toRect(),
                Icons::pixmap(QStringLiteral("pin"), 24, c.textMuted, p->device()->devicePixelRatioF()));
        }
        p->restore();
    }
};

} // namespace

// A spoiler gives no address, so its picture isn't revealed in the strip and the pin is drawn.
std::optional<QString> ProfileHighlights::pictureAddress(const Message &message)
{
    const Media *media = message->media.get();
    if (!media || media->spoiler)
        return std::nullopt;
    const std::optional<QString> address =
        HighlightDelegate::addressOf(*media, message->type == QLatin1String("image"));
    if (!address)
        return std::nullopt;
    return ViewerSupport::absoluteMediaUrl(*address);
}

ProfileHighlights::ProfileHighlights(QString chatId, QWidget *parent)
    : QListView(parent), m_chatId(std::move(chatId))
{
    setObjectName(QStringLiteral("profile-highlights"));
    setAccessibleName(QStringLiteral("Pinned messages"));
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setSpacing(0);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The margins above and below take 8 of these 80 pixels, which leaves 72 for cells 64 high.
    setFixedHeight(72 + 8);
    setViewportMargins(12, 4, 12, 4);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_model = new MessageListModel(this);
    m_model->setKeyPrefix(QStringLiteral("highlight-"));
    m_model->setDescribe([](const Message &message) { return quotePreview(message); });
    setModel(m_model);
    setItemDelegate(new HighlightDelegate(this));
    const auto open = [this](const QModelIndex &index) {
        if (index.isValid())
            PopupRouting::openChatFromPopup(this, m_chatId, std::nullopt,
                                            m_model->messageAt(index.row())->id);
    };
    onItemChosen(this, this, open);
    // An image that wasn't ready when painted needs this repaint to appear. The viewport is the
    // receiver, so the connection ends with it.
    connect(&CachedImage::instance(), &CachedImage::loaded, viewport(), qOverload<>(&QWidget::update));
    setVisible(false);
}

// Deleted messages are dropped and the others keep their order. The strip hides itself when none
// is left, as it does before the first call.
void ProfileHighlights::setMessages(const QList<Message> &messages)
{
    QList<Message> kept;
    for (const Message &message : messages)
        if (!message.extra().deletedAt)
            kept.append(message);
    m_model->setMessages(kept);
    setVisible(!kept.isEmpty());
}
