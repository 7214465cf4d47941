#include "features/actions/ChatPicker.h"

#include "features/actions/TopicPicker.h"
#include "models/ChatRowTexts.h"
#include "services/chats/ChatsStore.h"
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
#include <QtWidgets/QVBoxLayout>

namespace {

constexpr int kAvatar = 40;

// A round avatar of a chat as a list icon.
QIcon avatarIcon(const AvatarSpec &look, qreal dpr)
{
    ChatAvatar avatar(look, kAvatar / 2.0);
    avatar.resize(kAvatar, kAvatar);
    QPixmap pixmap(QSize(kAvatar, kAvatar) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    avatar.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return QIcon(pixmap);
}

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
    painter.end();
    QPixmap mark = Icons::pixmap(QStringLiteral("bookmark"), 22, Qt::white, dpr);
    QPainter over(&pixmap);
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
    setStyleSheet(
        QStringLiteral("QDialog { background: %1; } QListWidget { background: %1; border: none;"
                       " color: %3; font-size: 15px; } QListWidget::item { padding: 6px 8px; }"
                       "QListWidget::item:hover, QListWidget::item:selected { background: %2; color: %3; }"
                       "QLineEdit { background: %2; color: %3; border: none; border-radius: 8px;"
                       " padding: 8px 10px; font-size: 14px; }"
                       "QCheckBox { color: %3; font-size: 14px; padding: 6px 4px; }")
            .arg(c.background.name(), c.surface.name(), c.text.name()));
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
    m_list->setUniformItemSizes(true);
    m_list->setTextElideMode(Qt::ElideRight);
    column->addWidget(m_list, 1);
    auto *empty = new QLabel(QStringLiteral("No chats found"), this);
    empty->setObjectName(QStringLiteral("chat-picker-empty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(c.textMuted.name()));
    m_empty = empty;
    column->addWidget(m_empty, 1);
    if (footer) {
        auto *divider = new QFrame(this);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(c.divider.name()));
        column->addWidget(divider);
        footer->setParent(this);
        column->addWidget(footer);
    }
    connect(m_search, &QLineEdit::textChanged, this, &ChatPicker::refill);
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { choose(item->data(Qt::UserRole).toString()); });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { choose(item->data(Qt::UserRole).toString()); });
    refill();
}

void ChatPicker::refill()
{
    m_list->clear();
    const QString query = m_search->text().trimmed().toLower();
    const qreal dpr = devicePixelRatioF();
    auto add = [this](const QString &id, const QString &text, const QIcon &icon, const QString &name) {
        auto *item = new QListWidgetItem(icon, text, m_list);
        item->setData(Qt::UserRole, id);
        item->setData(Qt::AccessibleTextRole, text);
        item->setSizeHint(QSize(0, kAvatar + 12));
        item->setData(Qt::UserRole + 1, name);
    };
    if (query.isEmpty() || QStringLiteral("saved messages").contains(query))
        add(kSaved, QStringLiteral("Saved Messages"), savedIcon(dpr),
            QStringLiteral("forward-saved-messages"));
    for (const Chat &chat : std::as_const(m_candidates)) {
        const QString title = chat.title();
        if (!query.isEmpty() && !title.toLower().contains(query))
            continue;
        add(chat->id, title, avatarIcon(ChatRowTexts::avatarForChat(chat), dpr), chat->id);
    }
    const bool empty = m_list->count() == 0;
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
}

QStringList ChatPicker::shownIds() const
{
    QStringList ids;
    for (int row = 0; row < m_list->count(); ++row)
        ids.append(m_list->item(row)->data(Qt::UserRole).toString());
    return ids;
}

void ChatPicker::choose(const QString &id)
{
    m_chosen = id;
    accept();
}

bool ChatPicker::canShareTo(const Chat &chat)
{
    if (chat->isService || chat->isForum)
        return false;
    if (chat->type == QLatin1String("channel"))
        return chat.hasRight(QStringLiteral("post_messages"));
    if (chat->type == QLatin1String("group"))
        return chat.canSendAnything();
    return true;
}

QCoro::Task<std::optional<QString>> ChatPicker::pick(QWidget *context, ChatsStore *store, QString title,
                                                     QWidget *footer, std::function<bool(const Chat &)> where)
{
    QPointer<ChatsStore> guard(store);
    QList<Chat> candidates;
    if (store) {
        for (const Chat &chat : store->chats()) {
            if (!chat->isSavedMessages && (!where || where(chat)))
                candidates.append(chat);
        }
    }
    auto *picker = new ChatPicker(context, title, candidates, footer);
    std::optional<QString> chosen;
    QObject::connect(picker, &QDialog::finished, picker, [&chosen, picker] { chosen = picker->chosen(); });
    co_await SheetDialog::run(picker);
    if (chosen == kSaved && guard)
        co_return co_await guard->savedMessagesChatId();
    co_return chosen;
}

QCoro::Task<std::optional<ForwardTarget>> pickForwardTarget(QWidget *context, ChatsStore *store)
{
    auto options = std::make_shared<ForwardTarget>();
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
    QObject::connect(hide, &QCheckBox::toggled, footer, [options](bool on) { options->hideSender = on; });
    QObject::connect(silent, &QCheckBox::toggled, footer, [options](bool on) { options->silent = on; });
    const std::optional<QString> chatId =
        co_await ChatPicker::pick(context, store, QStringLiteral("Forward to…"), footer);
    if (!chatId)
        co_return std::nullopt;
    options->chatId = *chatId;
    const std::optional<Chat> chat = store ? store->chatById(*chatId) : std::nullopt;
    if (chat && (*chat)->isForum) {
        options->topic = co_await TopicPicker::pick(context, store, *chat);
        if (!options->topic)
            co_return std::nullopt;
    }
    co_return *options;
}
