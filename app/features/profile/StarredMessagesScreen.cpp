/*
 * Lists the starred messages of one chat and opens the chat at the message a user picks. The
 * constructor gives the base class a message model, a row delegate and the texts for the loading,
 * empty and failed states. fetch() fills that model from the chats store, empty() reads its row
 * count, and open() turns a row back into a message id. The delegate paints straight from the same
 * model, so the rows follow whatever fetch() last stored.
 */
#include "features/profile/StarredMessagesScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/home/ChatListView.h"
#include "features/search/RowPaint.h"
#include "features/thread/bubble/QuotePreview.h"
#include "models/MessageListModel.h"
#include "records/IsoTime.h"
#include "services/chats/ChatsStore.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QStyledItemDelegate>

namespace {

// Gives an empty string when the creation time can't be parsed, so a row then has no time under
// its text. The parsed time is converted to local time before it is worded.
QString createdLabel(const Message &message)
{
    const std::optional<QDateTime> at = parseIsoTime(message->createdAt);
    return at ? relativeTime(at->toLocalTime()) : QString();
}

// A star, the message's preview on at most two lines and how long ago it was
// written, with a divider under the row.
class StarredRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The fixed height is what paint() lays out against: text starts 10 below the top, the
        // time label covers offsets 51 to 68, and the divider takes the last pixel row, 73.
        return {option.rect.width(), 74};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Messages are read through messageAt(), not through item roles, so the view must hold the
        // MessageListModel directly; with a proxy in between the cast gives null and nothing is
        // painted.
        const auto *model = qobject_cast<const MessageListModel *>(index.model());
        if (!model)
            return;
        const Message &message = model->messageAt(index.row());
        const AppColors &c = colors();
        const QRect rect = option.rect;
        p->save();
        RowPaint::hoverShade(p, option);
        p->drawPixmap(QRect(rect.left() + RowPaint::kPad, rect.top() + 14, 20, 20),
                      Icons::pixmap(QStringLiteral("star"), 20, c.accent, p->device()->devicePixelRatioF()));
        // The 20 wide star plus a gap of 12 makes the 32.
        const int left = rect.left() + RowPaint::kPad + 32;
        const int width = rect.right() - RowPaint::kPad - left;
        const QFont font = AppTheme::font(15);
        const QFontMetrics metrics(font);
        p->setFont(font);
        p->setPen(c.text);
        // Two lines at most, the second cut with an ellipsis.
        QTextLayout layout(quotePreview(message).simplified(), font);
        layout.beginLayout();
        int y = rect.top() + 10;
        for (int line = 0; line < 2; ++line) {
            QTextLine text = layout.createLine();
            if (!text.isValid())
                break;
            text.setLineWidth(width);
            // The first line takes just what the layout fitted. The second takes all the remaining
            // text (length -1), because elidedText() adds an ellipsis only when it is given more
            // than fits.
            const QString part = layout.text().mid(text.textStart(), line == 1 ? -1 : text.textLength());
            p->drawText(QRect(left, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        line == 1 ? metrics.elidedText(part, Qt::ElideRight, width) : part);
            y += metrics.height();
        }
        layout.endLayout();
        p->setFont(AppTheme::font(12));
        p->setPen(c.textMuted);
        p->drawText(QRect(left, rect.bottom() - 22, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    createdLabel(message));
        // Dividers stand between rows, not under the last one.
        if (index.row() + 1 < index.model()->rowCount())
            p->fillRect(QRect(left, rect.bottom(), rect.right() - left, 1), c.divider);
        p->restore();
    }
};

} // namespace

StarredMessagesScreen::StarredMessagesScreen(QString chatId, QWidget *parent)
    : LoadedListScreen(
          QStringLiteral("Starred messages"), QStringLiteral("starred-list"),
          QStringLiteral("Starred messages"),
          {QStringLiteral("Loading starred messages…"),
           QStringLiteral("No starred messages yet. Star a message from its menu to find it here."),
           QStringLiteral("Couldn't load starred messages. Check your connection."),
           QStringLiteral("starred"), QStringLiteral("starred-empty")},
          parent),
      m_chatId(std::move(chatId))
{
    setObjectName(QStringLiteral("starred-screen"));
    m_model = new MessageListModel(this);
    m_model->setKeyPrefix(QStringLiteral("starred-"));
    m_model->setDescribe([](const Message &message) {
        return quotePreview(message) + QStringLiteral(", ") + createdLabel(message);
    });
    // The view is the delegate's parent and so deletes it, as setting a delegate on a Qt view
    // doesn't transfer ownership.
    setList(m_model, new StarredRowDelegate(view()));
    connect(view(), &ChatListView::rowOpened, this, [this](const QModelIndex &index) { open(index.row()); });
}

QCoro::Task<> StarredMessagesScreen::fetch()
{
    AppScope *scope = AppScope::of(this);
    QPointer<ChatsStore> store = scope ? scope->store() : nullptr;
    // Without a store the model keeps the rows it had.
    if (!store)
        co_return;
    m_model->setMessages(co_await whileAlive(this, store->starredMessages(m_chatId)));
}

bool StarredMessagesScreen::empty() const
{
    return m_model->rowCount() == 0;
}

void StarredMessagesScreen::open(int row)
{
    // An invalid index has row -1, which is turned away here before messageAt() is asked for it.
    if (row < 0 || row >= m_model->rowCount())
        return;
    PopupRouting::openChatFromPopup(this, m_chatId, std::nullopt, m_model->messageAt(row)->id);
}
