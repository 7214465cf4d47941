/*
 * Lists recent calls on top of LoadedListScreen, with a delegate that draws the rows straight from
 * the model's entries. fetch() gets a page of calls from the service and hands it to the model,
 * and empty() reports on that same model. Opening a row reads the chat's id from the model and
 * passes it on to the popup routing. The delegate relies on the view's model being a CallLogModel
 * itself.
 */
#include "features/calllog/CallLogScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/home/ChatListView.h"
#include "features/search/RowPaint.h"
#include "models/CallLogModel.h"
#include "services/calls/CallLog.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QStyledItemDelegate>

namespace {

// Avatar, the name (in the error colour when missed) and a line of the
// direction, the outcome and the time, with a camera for video calls.
class CallRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {option.rect.width(), 64};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The cast fails for a proxy model, and the row then stays blank; entryAt() also needs
        // this model's own row number.
        const auto *model = qobject_cast<const CallLogModel *>(index.model());
        if (!model)
            return;
        const CallLogEntry &entry = model->entryAt(index.row());
        const AppColors &c = colors();
        const QRect rect = option.rect;
        // The icons are rendered for the device's pixel ratio, so that they stay sharp on scaled
        // displays.
        const qreal ratio = p->device()->devicePixelRatioF();
        const bool missed = CallLogModel::missed(entry);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        RowPaint::hoverShade(p, option);
        const QString name = CallLogModel::nameOf(entry);
        // A call without a peer still gets an avatar: no picture and no name colour, with the
        // call's own id in place of the peer's.
        RowPaint::avatar(p, rect,
                         AvatarSpec{entry.peer ? entry.peer->avatarUrl : std::nullopt, name,
                                    entry.peer ? entry.peer->id : entry.id,
                                    entry.peer ? entry.peer->nameColor : std::nullopt});
        const int left = RowPaint::textLeft(rect);
        const int right = rect.right() - RowPaint::kPad;
        const QFont titleFont = AppTheme::font(15, QFont::DemiBold);
        p->setFont(titleFont);
        p->setPen(missed ? c.danger : c.text);
        p->drawText(QRect(left, rect.top() + 10, right - left, 22), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(titleFont).elidedText(name, Qt::ElideRight, right - left));
        const int lineTop = rect.top() + 34;
        // Missed is tested first, so a missed call gets its own arrow whatever its direction.
        const QString icon = missed               ? QStringLiteral("call-missed")
                             : entry.isOutgoing() ? QStringLiteral("call-made")
                                                  : QStringLiteral("call-received");
        p->drawPixmap(QRect(left, lineTop + 3, 14, 14),
                      Icons::pixmap(icon, 14, missed ? c.danger : c.textMuted, ratio));
        const bool video = entry.type == QLatin1String("video");
        // The 18 is the 14-pixel arrow and a gap of 4. A video call gives up another 18 on the
        // right for its camera.
        const int textLeft = left + 18;
        const int textRight = right - (video ? 18 : 0);
        const QFont subFont = AppTheme::font(13);
        p->setFont(subFont);
        p->setPen(c.textMuted);
        const QString line = QFontMetrics(subFont).elidedText(CallLogModel::subtitleOf(entry), Qt::ElideRight,
                                                              textRight - textLeft);
        p->drawText(QRect(textLeft, lineTop, textRight - textLeft, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    line);
        if (video) {
            // The camera follows the text as drawn, after eliding. The text is at most right - 18
            // - textLeft wide, so the camera, 4 further on and 14 wide, ends at right at the
            // latest.
            const int after = textLeft + QFontMetrics(subFont).horizontalAdvance(line) + 4;
            p->drawPixmap(QRect(after, lineTop + 3, 14, 14),
                          Icons::pixmap(QStringLiteral("video"), 14, c.textMuted, ratio));
        }
        // Dividers stand between rows, not under the last one.
        if (index.row() + 1 < index.model()->rowCount())
            p->fillRect(QRect(left, rect.bottom(), rect.right() - left, 1), c.divider);
        p->restore();
    }
};

} // namespace

CallLogScreen::CallLogScreen(QWidget *parent)
    : LoadedListScreen(QStringLiteral("Recent calls"), QStringLiteral("call-log-list"),
                       QStringLiteral("Recent calls"),
                       {QStringLiteral("Loading calls…"),
                        QStringLiteral("No calls yet. Calls you place and receive show up here."),
                        QStringLiteral("Something went wrong. Check your connection and try again."),
                        QStringLiteral("call log")},
                       parent)
{
    setObjectName(QStringLiteral("call-log-screen"));
    m_model = new CallLogModel(this);
    // The view owns the delegate, so the two go away together.
    setList(m_model, new CallRowDelegate(view()));
    offerRefresh();
    connect(view(), &ChatListView::rowOpened, this, [this](const QModelIndex &index) {
        PopupRouting::openChatFromPopup(this, index.data(CallLogModel::ChatIdRole).toString());
    });
}

// Without a scope or a call service it ends early and leaves the model as it was.
QCoro::Task<> CallLogScreen::fetch()
{
    AppScope *scope = AppScope::of(this);
    QPointer<CallLog> calls = scope ? scope->callLog() : nullptr;
    if (!calls)
        co_return;
    // The wait is tied to this screen, because the next line uses m_model once the answer is in.
    Page<CallLogEntry> page = co_await whileAlive(this, calls->callLog());
    m_model->setEntries(std::move(page.data));
}

bool CallLogScreen::empty() const
{
    return m_model->rowCount() == 0;
}
