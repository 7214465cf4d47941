#include "features/profile/StarredMessagesScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/home/ChatListView.h"
#include "features/search/RowPaint.h"
#include "features/thread/bubble/QuotePreview.h"
#include "models/MessageListModel.h"
#include "records/IsoTime.h"
#include "services/ChatsStore.h"
#include "services/ServerFailure.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QStyledItemDelegate>

namespace {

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
        return {option.rect.width(), 74};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *model = qobject_cast<const MessageListModel *>(index.model());
        if (!model)
            return;
        const Message &message = model->messageAt(index.row());
        const AppColors &c = colors();
        const QRect rect = option.rect;
        p->save();
        if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) {
            QColor shade = c.text;
            shade.setAlphaF(option.state & QStyle::State_HasFocus ? 0.08 : 0.05);
            p->fillRect(rect, shade);
        }
        p->drawPixmap(
            QRect(rect.left() + RowPaint::kPad, rect.top() + 14, 20, 20),
            Icons::pixmap(QStringLiteral("bookmark"), 20, c.accent, p->device()->devicePixelRatioF()));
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
        p->fillRect(QRect(left, rect.bottom(), rect.right() - left, 1), c.divider);
        p->restore();
    }
};

} // namespace

StarredMessagesScreen::StarredMessagesScreen(QString chatId, QWidget *parent)
    : HomePage(QStringLiteral("Starred messages"), parent), m_chatId(std::move(chatId))
{
    setObjectName(QStringLiteral("starred-screen"));
    m_stack = new StateStack(this);
    m_model = new MessageListModel(this);
    m_model->setDescribe([](const Message &message) {
        return quotePreview(message) + QStringLiteral(", ") + createdLabel(message);
    });
    m_view = new ChatListView(m_stack);
    m_view->setObjectName(QStringLiteral("starred-list"));
    m_view->setAccessibleName(QStringLiteral("Starred messages"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new StarredRowDelegate(m_view));
    connect(m_view, &ChatListView::rowOpened, this, [this](const QModelIndex &index) { open(index.row()); });
    m_stack->addWidget(m_view);
    setBody(m_stack);
    show(Body::Loading);
    QTimer::singleShot(
        0, this, [this] { runDetached(load(), QStringLiteral("starred"), QStringLiteral("load failed")); });
}

void StarredMessagesScreen::show(Body body)
{
    m_body = body;
    QWidget *state = nullptr;
    switch (body) {
    case Body::Loading:
        state = new LoadingState(QStringLiteral("Loading starred messages…"));
        break;
    case Body::Error:
        state = new ErrorStateView(m_error.value_or(QString()), [this] {
            runDetached(load(), QStringLiteral("starred"), QStringLiteral("load failed"));
        });
        break;
    case Body::Empty:
        state = new EmptyStateView(
            QStringLiteral("No starred messages yet. Star a message from its menu to find it here."));
        state->setObjectName(QStringLiteral("starred-empty"));
        break;
    case Body::List:
        break;
    }
    m_stack->showState(state, m_view);
}

QCoro::Task<> StarredMessagesScreen::load()
{
    AppScope *scope = AppScope::of(this);
    QPointer<ChatsStore> store = scope ? scope->store() : nullptr;
    if (!store)
        co_return;
    m_error.reset();
    show(Body::Loading);
    try {
        m_model->setMessages(co_await whileAlive(this, store->starredMessages(m_chatId)));
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        m_error = ServerFailure::messageOf(std::current_exception())
                      .value_or(QStringLiteral("Couldn't load starred messages. Check your connection."));
    }
    show(m_error ? Body::Error : m_model->rowCount() == 0 ? Body::Empty : Body::List);
}

void StarredMessagesScreen::open(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    PopupRouting::openChatFromPopup(this, m_chatId, std::nullopt, m_model->messageAt(row)->id);
}
