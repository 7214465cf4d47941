/*
 * Shows the upload queue as a floating panel and passes clicks and keys back to it. Changes in the
 * model lead to refresh(), which sets the header, the close button and the visibility, then has
 * reposition() fit the panel to its row count. Input goes the other way: eventFilter() watches the
 * parent, the list and its viewport, works out the row and the action, and hands both to press(),
 * which calls the queue. The queue is held by a QPointer, so it is checked before each call in
 * case it was destroyed first.
 */
#include "features/drive/UploadQueuePanel.h"

#include "features/drive/UploadQueueDelegate.h"
#include "models/UploadQueueModel.h"
#include "services/drive/DriveUploadQueue.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

UploadQueuePanel::UploadQueuePanel(DriveUploadQueue *queue, QWidget *parent) : QFrame(parent), m_queue(queue)
{
    setObjectName(u"upload-queue"_s);
    setAccessibleName(u"Uploads"_s);
    setFocusPolicy(Qt::NoFocus);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 0, 1, 1);
    column->setSpacing(0);
    auto *top = new QWidget(this);
    top->setFixedHeight(kHeaderHeight);
    auto *line = new QHBoxLayout(top);
    line->setContentsMargins(16, 0, 6, 0);
    m_header = new QLabel(top);
    m_header->setObjectName(u"upload-queue-header"_s);
    m_header->setFont(AppTheme::font(14, QFont::DemiBold));
    line->addWidget(m_header, 1);
    m_close = new QToolButton(top);
    m_close->setObjectName(u"upload-queue-close"_s);
    m_close->setToolTip(u"Close uploads"_s);
    m_close->setAccessibleName(u"Close uploads"_s);
    m_close->setAutoRaise(true);
    m_close->setFixedSize(36, 36);
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_queue)
            m_queue->clear();
    });
    line->addWidget(m_close);
    column->addWidget(top);
    m_rule = new QFrame(this);
    m_rule->setFixedHeight(1);
    column->addWidget(m_rule);

    m_model = new UploadQueueModel(queue, this);
    m_delegate = new UploadQueueDelegate(this);
    m_list = new QListView(this);
    m_list->setObjectName(u"upload-queue-list"_s);
    m_list->setAccessibleName(u"Uploads"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    // Without tracking, moves arrive only while a button is held, and the hand cursor could not
    // follow the pointer.
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Mouse events go to the viewport and key events to the list itself, so both need the filter.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    PaintedRows::attach(m_list);
    column->addWidget(m_list, 1);

    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, &UploadQueuePanel::refresh);
    // Progress changes touch neither the header nor the height, so they skip refresh(). An empty
    // role list means in Qt that anything may have changed.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                if (roles.isEmpty() || roles.contains(UploadQueueModel::StatusRole))
                    refresh();
            });
    // Installed once m_list exists, because eventFilter() reads m_list for parent events other
    // than a resize.
    if (parent)
        parent->installEventFilter(this);
    restyle();
    refresh();
}

QString UploadQueuePanel::headerText(int running)
{
    if (running == 0)
        return u"Uploads finished"_s;
    return u"Uploading %1 %2"_s.arg(running).arg(running == 1 ? u"file"_s : u"files"_s);
}

void UploadQueuePanel::setBottomGap(int gap)
{
    m_bottomGap = gap;
    reposition();
}

void UploadQueuePanel::refresh()
{
    const int running = m_model->runningCount();
    m_header->setText(headerText(running));
    // While uploads run there is nothing to close; the header keeps its height.
    m_close->setVisible(running == 0);
    setVisible(m_model->rowCount() > 0);
    reposition();
}

void UploadQueuePanel::reposition()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    // The 32 is 16 px on either side: a parent 320 wide gives 288, one 1000 wide the full 360, and
    // one narrower than 32 gives 0 instead of a negative width.
    const int width = std::max(0, std::min(kMaxWidth, host->width() - 32));
    // The 2 is the 1 px rule plus the 1 px bottom margin. Two rows need 48 + 2 + 112 = 162 px;
    // five would need 330, so the panel stops at 280 and the list scrolls.
    const int content = kHeaderHeight + 2 + m_model->rowCount() * UploadQueueDelegate::kRowHeight;
    const int height = std::max(0, std::min({kMaxHeight, content, host->height() - m_bottomGap - 16}));
    // The bottom edge stays put and the panel grows upward: in a 1000 x 700 parent with a gap of
    // 16, two rows give x 624 and y 522.
    setGeometry(host->width() - 16 - width, host->height() - m_bottomGap - height, width, height);
    raise();
}

// Writes the theme's current colours into style sheets and an icon, so it has to run again when
// the theme changes. The rows read their colours while painting and need just the repaint at the
// end. HexArgb keeps the divider's alpha, which a plain name() would drop.
void UploadQueuePanel::restyle()
{
    const AppColors &c = colors();
    setStyleSheet(u"#upload-queue { background: %1; border: 1px solid %2; border-radius: 12px; }"
                  "#upload-queue-list { background: transparent; }"_s.arg(c.background.name(),
                                                                          c.divider.name(QColor::HexArgb)));
    m_header->setStyleSheet(u"color: %1;"_s.arg(c.text.name()));
    m_rule->setStyleSheet(u"background: %1; border: none;"_s.arg(c.divider.name(QColor::HexArgb)));
    m_close->setIcon(Icons::icon(u"close"_s, c.textMuted, 20));
    m_list->viewport()->update();
}

void UploadQueuePanel::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // Restyling changes the palette again: once per theme change.
    if (event->type() == QEvent::PaletteChange && !m_restyling) {
        m_restyling = true;
        restyle();
        m_restyling = false;
    }
}

// The hit is an int because the header only forward declares the delegate and so can't name its
// nested enum. Remove and Cancel make the same queue call; they differ in what the user reads. The
// local shared pointer keeps the upload and its id alive during the call, even if the queue lets
// go of its own.
void UploadQueuePanel::press(int row, int hit)
{
    const std::shared_ptr<DriveUpload> upload = m_model->uploadAt(m_model->index(row));
    if (!upload || !m_queue)
        return;
    switch (UploadQueueDelegate::Hit(hit)) {
    case UploadQueueDelegate::Hit::Retry:
        m_queue->retry(upload->id);
        break;
    case UploadQueueDelegate::Hit::Remove:
    case UploadQueueDelegate::Hit::Cancel:
        m_queue->cancel(upload->id);
        break;
    case UploadQueueDelegate::Hit::None:
        break;
    }
}

bool UploadQueuePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        reposition();
    } else if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint at = mouse->position().toPoint();
        const QModelIndex index = m_list->indexAt(at);
        if (mouse->button() == Qt::LeftButton && index.isValid()) {
            // The point and visualRect() are both in viewport coordinates, as the delegate's boxes
            // must be. The index isn't used after press(), since cancelling can take the row away.
            const auto hit = UploadQueueDelegate::hitAt(m_list->visualRect(index), index, at);
            if (hit != UploadQueueDelegate::Hit::None) {
                press(index.row(), int(hit));
                return true;
            }
        }
    } else if (watched == m_list->viewport() && event->type() == QEvent::MouseMove) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        const bool onButton = index.isValid() && UploadQueueDelegate::hitAt(m_list->visualRect(index), index,
                                                                            mouse->position().toPoint()) !=
                                                     UploadQueueDelegate::Hit::None;
        m_list->viewport()->setCursor(onButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
    } else if (watched == m_list && event->type() == QEvent::KeyPress) {
        // Delete cancels or removes the current row; Enter retries a failed one.
        auto *key = static_cast<QKeyEvent *>(event);
        // The arrow keys move the current index even though selection is off. Keys that don't fit
        // the row's status, such as Delete on a done upload, go on to the list.
        const QModelIndex index = m_list->currentIndex();
        if (index.isValid()) {
            const auto status = UploadStatus(index.data(UploadQueueModel::StatusRole).toInt());
            if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) &&
                status != UploadStatus::Done) {
                press(index.row(), int(status == UploadStatus::Error ? UploadQueueDelegate::Hit::Remove
                                                                     : UploadQueueDelegate::Hit::Cancel));
                return true;
            }
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                status == UploadStatus::Error) {
                press(index.row(), int(UploadQueueDelegate::Hit::Retry));
                return true;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}
