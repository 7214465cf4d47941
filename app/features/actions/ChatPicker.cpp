/*
 * Lets the user choose one chat from a searchable list and hands its id back to an awaiting
 * coroutine. The static pick filters the store's chats into candidates, shows the dialog and waits
 * for it to close; a click or activation goes through choose, which records the id and accepts.
 * Every edit of the search text rebuilds the rows, while avatar photos arrive later and patch the
 * rows already there from a cache keyed by url. The Saved Messages row carries a placeholder id
 * that is resolved after the dialog has closed. pickForwardTarget wraps this flow with two
 * checkboxes and, for a forum, a topic choice.
 */
#include "features/actions/ChatPicker.h"

#include "features/actions/TopicPicker.h"
#include "models/ChatRowTexts.h"
#include "services/chats/ChatsStore.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

constexpr int kAvatar = 40;
// Qt::UserRole itself holds the chat id on each row, so the extra roles start one above it.
constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kPhotoRole = Qt::UserRole + 2;

// A round avatar of a chat as a list icon: its photo once loaded, its
// initials until then.
QIcon avatarIcon(const AvatarSpec &look, const QImage &photo, qreal dpr)
{
    // Allocated in device pixels but painted in logical ones: at a ratio of 2 the pixmap is 80 by
    // 80, and the drawing below still uses 0 to 40.
    QPixmap pixmap(QSize(kAvatar, kAvatar) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A fresh QPixmap has undefined contents; without this fill the corners outside the circle
    // could show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintAvatar(&painter, QRectF(0, 0, kAvatar, kAvatar), look, photo);
    return QIcon(pixmap);
}

// Rows are drawn as the list draws them; a row that has an element key of
// its own (Saved Messages) is one keyed button for tests and assistive tools.
class KeyedRows : public QStyledItemDelegate, public RowPartSource {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override
    {
        // Chat rows are never given this role in refill, so they report no parts.
        const QString key = index.data(kKeyRole).toString();
        if (key.isEmpty())
            return {};
        RowPart part;
        part.name = index.data(Qt::DisplayRole).toString();
        part.key = key;
        part.rect = rowRect;
        return {part};
    }
};

QIcon savedIcon(qreal dpr)
{
    QPixmap pixmap(QSize(kAvatar, kAvatar) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors().accent);
    painter.drawEllipse(QRectF(0, 0, kAvatar, kAvatar));
    // Qt allows one active painter per device, so this one has to end before the second opens on
    // the same pixmap.
    painter.end();
    QPixmap mark = Icons::pixmap(QStringLiteral("bookmark"), 22, Qt::white, dpr);
    QPainter over(&pixmap);
    // Centres the 22-pixel mark in the 40-pixel disc, leaving 9 pixels on each side.
    over.drawPixmap(QPointF((kAvatar - 22) / 2.0, (kAvatar - 22) / 2.0), mark);
    return QIcon(pixmap);
}

} // namespace

ChatPicker::ChatPicker(QWidget *context, const QString &title, QList<Chat> candidates, QWidget *footer)
    : QDialog(context ? context->window() : nullptr), m_candidates(std::move(candidates))
{
    setObjectName(QStringLiteral("chat-picker"));
    setWindowTitle(title);
    const AppColors &c = colors();
    setStyleSheet(AppTheme::scaled(
        QStringLiteral("QDialog { background: %1; } QListWidget { background: %1; border: none;"
                       " color: %3; font-size: 15px; } QListWidget::item { padding: 6px 8px; }"
                       "QListWidget::item:hover, QListWidget::item:selected { background: %2; color: %3; }"
                       "QLineEdit { background: %2; color: %3; border: none; border-radius: 8px;"
                       " padding: 8px 10px; font-size: 14px; }"
                       "QCheckBox { color: %3; font-size: 14px; padding: 6px 4px; }")
            .arg(c.background.name(), c.surface.name(), c.text.name())));
    setMinimumSize(380, 480);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 14, 12, 10);
    column->setSpacing(8);
    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("chat-picker-title"));
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(c.text.name()));
    column->addWidget(heading);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("chat-picker-search"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setAccessibleName(QStringLiteral("Search"));
    m_search->addAction(Icons::icon(QStringLiteral("search"), c.textMuted), QLineEdit::LeadingPosition);
    column->addWidget(m_search);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("chat-picker-list"));
    m_list->setAccessibleName(QStringLiteral("Chats"));
    m_list->setIconSize(QSize(kAvatar, kAvatar));
    // The list may measure one row and reuse the result; this holds because refill gives each item
    // the same size hint.
    m_list->setUniformItemSizes(true);
    m_list->setTextElideMode(Qt::ElideRight);
    // setItemDelegate does not take ownership, so the delegate is parented to the list to be
    // deleted with it.
    m_list->setItemDelegate(new KeyedRows(m_list));
    PaintedRows::attach(m_list);
    column->addWidget(m_list, 1);
    auto *empty = new QLabel(QStringLiteral("No chats found"), this);
    empty->setObjectName(QStringLiteral("chat-picker-empty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 15px;").arg(c.textMuted.name())));
    m_empty = empty;
    // The same stretch as the list: refill shows exactly one of the two, and whichever is visible
    // fills the space, so the footer stays in place.
    column->addWidget(m_empty, 1);
    if (footer) {
        auto *divider = new QFrame(this);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(c.divider.name()));
        column->addWidget(divider);
        // From here the dialog owns the caller's widget and deletes it along with itself.
        footer->setParent(this);
        column->addWidget(footer);
    }
    connect(m_search, &QLineEdit::textChanged, this, &ChatPicker::refill);
    // Activation covers the keyboard; the click handler below makes a single click enough where
    // the platform activates on a double click.
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { choose(item->data(Qt::UserRole).toString()); });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { choose(item->data(Qt::UserRole).toString()); });
    // The search field starts empty and has emitted no textChanged, so the first fill is made by
    // hand.
    refill();
}

// Throws away all rows and builds them again in candidate order, Saved Messages first. Clearing
// deletes the items, so no QListWidgetItem pointer may be kept across a call, and the current row
// is lost.
void ChatPicker::refill()
{
    m_list->clear();
    // Matching ignores case and outer spaces and finds the text anywhere: " Mess" becomes "mess"
    // and still keeps Saved Messages. A query of spaces alone counts as empty and shows
    // everything.
    const QString query = m_search->text().trimmed().toLower();
    const qreal dpr = devicePixelRatioF();
    auto add = [this](const QString &id, const QString &text, const QIcon &icon) {
        // Passing the list as parent appends the item and gives the list ownership, so the order
        // of the add calls is the order on screen.
        auto *item = new QListWidgetItem(icon, text, m_list);
        item->setData(Qt::UserRole, id);
        item->setData(Qt::AccessibleTextRole, text);
        // Rows are 52 high, the avatar plus 12; the width of 0 asks for no horizontal room, as
        // rows span the view anyway.
        item->setSizeHint(QSize(0, kAvatar + 12));
        return item;
    };
    if (query.isEmpty() || QStringLiteral("saved messages").contains(query))
        add(kSaved, QStringLiteral("Saved Messages"), savedIcon(dpr))
            ->setData(kKeyRole, QStringLiteral("forward-saved-messages"));
    for (const Chat &chat : std::as_const(m_candidates)) {
        const QString title = chat.title();
        if (!query.isEmpty() && !title.toLower().contains(query))
            continue;
        const AvatarSpec look = ChatRowTexts::avatarForChat(chat);
        // photoFor may start a load here and return a null image; the row then shows initials
        // until photoArrived replaces its icon.
        QListWidgetItem *item = add(chat->id, title, avatarIcon(look, photoFor(look), dpr));
        // Lets photoArrived find the rows waiting for a url. A chat without a photo stores an
        // empty string, which matches no request since photoFor turns empty urls away.
        item->setData(kPhotoRole, look.photoUrl.value_or(QString()));
    }
    // The count includes Saved Messages, so the label appears when neither that row nor a
    // candidate matches.
    const bool empty = m_list->count() == 0;
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
}

QImage ChatPicker::photoFor(const AvatarSpec &look)
{
    if (look.service || !look.photoUrl || look.photoUrl->isEmpty())
        return {};
    const QString url = *look.photoUrl;
    // A null entry counts as found too: it marks a load already asked for, so typing in the search
    // does not ask again. A load that fails leaves the null entry, and the chat keeps its initials
    // for as long as this picker lives.
    if (const auto kept = m_photos.constFind(url); kept != m_photos.cend())
        return *kept;
    // Nothing is cached in this case, so a later refill can still ask once a loader is set.
    if (!ChatAvatar::loader())
        return {};
    m_photos.insert(url, QImage()); // asked once; the rows show initials meanwhile
    // Rounded up so the image is not narrower than the pixels it fills: at a ratio of 1.33, 53.2
    // becomes 54.
    const int width = int(std::ceil(kAvatar * devicePixelRatioF()));
    ChatAvatar::loader()(url, width, this,
                         [this, url](QImage image) { photoArrived(url, std::move(image)); });
    // Read back from the hash because the callback may already have run inside the loader call;
    // then this is the photo, otherwise the null placeholder.
    return m_photos.value(url);
}

void ChatPicker::photoArrived(const QString &url, QImage image)
{
    if (image.isNull())
        return;
    m_photos.insert(url, image);
    // Only the rows of that photo change; the list, its scroll and the
    // current row stay as they are.
    const qreal dpr = devicePixelRatioF();
    // The loop does not stop at the first match, since several chats may share a url. Chats hidden
    // by the search have no row now and take the photo from the cache at the next refill.
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        if (item->data(kPhotoRole).toString() != url)
            continue;
        // Rows are matched by id because a search drops candidates, so a row number is no index
        // into m_candidates.
        const QString id = item->data(Qt::UserRole).toString();
        for (const Chat &chat : std::as_const(m_candidates))
            if (chat->id == id)
                item->setIcon(avatarIcon(ChatRowTexts::avatarForChat(chat), image, dpr));
    }
}

QStringList ChatPicker::shownIds() const
{
    QStringList ids;
    for (int row = 0; row < m_list->count(); ++row)
        ids.append(m_list->item(row)->data(Qt::UserRole).toString());
    return ids;
}

// The id must be stored before accept, because pick reads it while the dialog emits finished.
// Closing the picker any other way leaves it unset.
void ChatPicker::choose(const QString &id)
{
    m_chosen = id;
    accept();
}

bool ChatPicker::canShareTo(const Chat &chat)
{
    // Service chats and forums are refused whatever their type. pickForwardTarget passes no
    // filter, so forums can still be offered there.
    if (chat->isService || chat->isForum)
        return false;
    if (chat->type == QLatin1String("channel"))
        return chat.hasRight(QStringLiteral("post_messages"));
    if (chat->type == QLatin1String("group"))
        return chat.canSendAnything();
    // Types other than channel and group, such as "direct", need no further right.
    return true;
}

QCoro::Task<std::optional<QString>> ChatPicker::pick(QWidget *context, ChatsStore *store, QString title,
                                                     QWidget *footer, std::function<bool(const Chat &)> where)
{
    // The store may be destroyed while the dialog is open; the pointer then turns null and the
    // call after the wait is skipped.
    QPointer<ChatsStore> guard(store);
    QList<Chat> candidates;
    if (store) {
        for (const Chat &chat : store->chats()) {
            // The dialog adds its own Saved Messages row, so the real chat is left out to avoid
            // showing it twice. Without a store, that row is the only one.
            if (!chat->isSavedMessages && (!where || where(chat)))
                candidates.append(chat);
        }
    }
    auto *picker = new ChatPicker(context, title, candidates, footer);
    std::optional<QString> chosen;
    // The answer is copied out while the dialog is still emitting finished, so nothing reads the
    // picker after the wait.
    QObject::connect(picker, &QDialog::finished, picker, [&chosen, picker] { chosen = picker->chosen(); });
    co_await SheetDialog::run(picker);
    // An unset answer never equals the placeholder, so a cancelled picker falls through and
    // returns none.
    if (chosen == kSaved && guard)
        co_return co_await guard->savedMessagesChatId();
    co_return chosen;
}

QCoro::Task<std::optional<ForwardTarget>> pickForwardTarget(QWidget *context, ChatsStore *store)
{
    // Shared between this coroutine and the checkbox handlers, so the struct lives as long as
    // either can still write to it.
    auto options = std::make_shared<ForwardTarget>();
    // Has no parent until the ChatPicker constructor adopts it.
    auto *footer = new QWidget;
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(4, 0, 4, 0);
    column->setSpacing(0);
    auto *hide = new QCheckBox(QStringLiteral("Hide sender's name"), footer);
    hide->setObjectName(QStringLiteral("forward-hide-sender"));
    auto *silent = new QCheckBox(QStringLiteral("Send without sound"), footer);
    silent->setObjectName(QStringLiteral("forward-silent"));
    column->addWidget(hide);
    column->addWidget(silent);
    // Each toggle is written at once, so the options are up to date when the dialog closes and the
    // boxes need not be read afterwards.
    QObject::connect(hide, &QCheckBox::toggled, footer, [options](bool on) { options->hideSender = on; });
    QObject::connect(silent, &QCheckBox::toggled, footer, [options](bool on) { options->silent = on; });
    const std::optional<QString> chatId =
        co_await ChatPicker::pick(context, store, QStringLiteral("Forward to…"), footer);
    if (!chatId)
        co_return std::nullopt;
    options->chatId = *chatId;
    const std::optional<Chat> chat = store ? store->chatById(*chatId) : std::nullopt;
    // A chat the store does not know skips the topic step and is still returned as a target, with
    // no topic set.
    if (chat && (*chat)->isForum) {
        options->topic = co_await TopicPicker::pick(context, store, *chat);
        if (!options->topic)
            co_return std::nullopt;
    }
    co_return *options;
}
