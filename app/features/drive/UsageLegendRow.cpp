#include "features/drive/UsageLegendRow.h"

#include "services/drive/DriveTexts.h"
#include "widgets/access/AccessFactory.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>

using namespace Qt::StringLiterals;

namespace {

// A row that picks its kind is painted, not a button widget: assistive tools
// still hear a button, selected when its kind is the one listed, whose press
// does what a tap does.
class LegendRowAccessible : public QAccessibleWidget {
public:
    explicit LegendRowAccessible(UsageLegendRow *row) : QAccessibleWidget(row, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        st.selectable = true;
        st.selected = row()->selected();
        return st;
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &actionName) override
    {
        if (actionName != pressAction()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        // After the tool's request is answered: the tap rebuilds the header.
        QMetaObject::invokeMethod(row(), &UsageLegendRow::tapped, Qt::QueuedConnection);
    }

private:
    UsageLegendRow *row() const { return static_cast<UsageLegendRow *>(widget()); }
};

QAccessibleInterface *legendRowInterface(const QString &, QObject *object)
{
    auto *row = qobject_cast<UsageLegendRow *>(object);
    return row && row->tappable() ? new LegendRowAccessible(row) : nullptr;
}

} // namespace

UsageLegendRow::UsageLegendRow(const UsageSegment &segment, bool selected, bool tappable, QWidget *parent)
    : QWidget(parent), m_segment(segment), m_selected(selected), m_tappable(tappable)
{
    static const bool accessible = [] {
        QAccessible::installFactory(legendRowInterface);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(u"legend-"_s + DriveTexts::categoryName(segment.category));
    setFixedHeight(40);
    setAccessibleName(segment.label + u", "_s + DriveUsage::fileCount(segment.files) + u", "_s +
                      DriveTexts::sizeLabel(segment.bytes) + (selected ? u", selected"_s : QString()));
    if (tappable) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // An item made while the widget was being built is a plain one.
        AccessFactory::renew(this);
    } else {
        setToolTip(u"Stories, profile photos and stickers aren't listed in your files"_s);
    }
}

void UsageLegendRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColors &c = colors();
    if (m_selected) {
        QColor tint = c.accent;
        tint.setAlphaF(0.10f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    if (hasFocus()) {
        painter.setPen(QPen(c.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
    const int mid = height() / 2;
    painter.fillRect(QRect(12, mid - 6, 12, 12), QColor::fromRgba(m_segment.color));
    const QFont font = AppTheme::font(14);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    painter.setPen(c.text);
    const int labelX = 36;
    painter.drawText(QRect(labelX, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, m_segment.label);
    const int countX = labelX + metrics.horizontalAdvance(m_segment.label) + 8;
    painter.setPen(c.textMuted);
    painter.setFont(AppTheme::font(13));
    painter.drawText(QRect(countX, 0, std::max(0, width() - countX - 92), height()),
                     Qt::AlignVCenter | Qt::AlignLeft, DriveUsage::fileCount(m_segment.files));
    painter.setFont(AppTheme::font(14));
    painter.setPen(c.text);
    painter.drawText(QRect(width() - 12 - 80, 0, 80, height()), Qt::AlignVCenter | Qt::AlignRight,
                     DriveTexts::sizeLabel(m_segment.bytes));
}

void UsageLegendRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_tappable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

void UsageLegendRow::keyPressEvent(QKeyEvent *event)
{
    if (m_tappable &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        emit tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}
