/*
 * Runs a context menu as a question: items are added under string keys, and choose() shows the
 * menu and resumes with the key of the item that was triggered. Each item's handler writes its key
 * into an optional shared by the copies of a KeyedMenu, so the handlers need no KeyedMenu object
 * to be alive. Rows are measured and painted by a proxy style that the menu owns, and the row and
 * icon setters look that style up by name to change it. Items and sizes have to be set before
 * choose(), which deletes the menu after it hides.
 */
#include "widgets/popup/KeyedMenu.h"

#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QCoro/QCoroSignal>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOptionMenuItem>

namespace {

constexpr char kDangerProperty[] = "keyedMenuDanger";

// The rows of a keyed menu: 40 high unless the menu asks for taller ones, an
// 18 px icon and a 12 px gap unless it asks for larger ones, then the label;
// a destructive row's label is in the danger colour like its icon, so the row
// reads as one warning.
class KeyedMenuStyle : public QProxyStyle {
public:
    static constexpr int kRowHeight = 40;
    static constexpr int kIconSize = 18;
    static constexpr int kGap = 12;
    static constexpr int kSide = 16;

    // Has to agree with the rectangles drawControl() lays out. With the default sizes a label 100
    // px wide gives 16 + 18 + 12 + 100 + 32 = 178; a checkable row adds a gap and a tick, 12 + 18,
    // for 208. Separators keep the base style's size.
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (type != CT_MenuItem || !item || item->menuItemType == QStyleOptionMenuItem::Separator)
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        const int label = QFontMetrics(item->font).size(Qt::TextShowMnemonic, item->text).width();
        const int tick = item->checkType != QStyleOptionMenuItem::NotCheckable ? m_gap + m_iconSize : 0;
        return {kSide + m_iconSize + m_gap + label + tick + 2 * kSide, m_rowHeight};
    }

    void setRowHeight(int height) { m_rowHeight = height; }
    void setIconLook(int size, int gap)
    {
        m_iconSize = size;
        m_gap = gap;
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_SmallIconSize)
            return m_iconSize;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element != CE_MenuItem || !item || item->menuItemType == QStyleOptionMenuItem::Separator) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const AppColors &c = colors();
        const QRect r = item->rect;
        const bool enabled = item->state & State_Enabled;
        painter->save();
        if (enabled && (item->state & State_Selected)) {
            QColor hover = c.text;
            hover.setAlphaF(0.08);
            painter->fillRect(r, hover);
        }
        // The + 1 makes up for QRect::center() rounding down: in a 40 px row starting at 0 the
        // centre is 19, so an 18 px icon starts at 11 and leaves 11 px on both sides.
        const QRect icon(r.left() + kSide, r.center().y() - m_iconSize / 2 + 1, m_iconSize, m_iconSize);
        item->icon.paint(painter, icon, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
        QRect label(icon.right() + 1 + m_gap, r.top(), r.right() - icon.right() - m_gap - kSide, r.height());
        if (item->checkType != QStyleOptionMenuItem::NotCheckable) {
            const QRect tick(r.right() - kSide - m_iconSize + 1, icon.top(), m_iconSize, m_iconSize);
            if (item->checked)
                Icons::paint(painter, tick, QStringLiteral("check"), c.accent);
            // The label stops one gap before the tick's place, checked or not, so a long text is
            // elided there instead of running under the tick.
            label.setRight(tick.left() - m_gap);
        }
        painter->setFont(item->font);
        // Disabled wins over danger: a destructive row that can't be used is muted like the
        // others.
        painter->setPen(!enabled ? c.textMuted : dangerAt(widget, r) ? c.danger : c.text);
        painter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine,
                          QFontMetrics(item->font)
                              .elidedText(item->text, Qt::ElideRight, label.width(), Qt::TextShowMnemonic));
        painter->restore();
    }

private:
    int m_rowHeight = kRowHeight;
    int m_iconSize = kIconSize;
    int m_gap = kGap;

    // The option names no action: the row under its middle tells.
    static bool dangerAt(const QWidget *widget, const QRect &row)
    {
        const auto *menu = qobject_cast<const QMenu *>(widget);
        const QAction *action = menu ? menu->actionAt(row.center()) : nullptr;
        return action && action->property(kDangerProperty).toBool();
    }
};

} // namespace

KeyedMenu::KeyedMenu(QWidget *parent, const QString &name) : m_menu(new QMenu(parent)), m_name(name)
{
    m_menu->setObjectName(name);
    auto *style = new KeyedMenuStyle();
    style->setObjectName(QStringLiteral("keyed-menu-style"));
    // QWidget::setStyle() takes no ownership; the parent makes the style go with the menu and lets
    // styleOf() find it.
    style->setParent(m_menu);
    m_menu->setStyle(style);
}

namespace {
KeyedMenuStyle *styleOf(QMenu *menu)
{
    // The style class has no Q_OBJECT of its own, so by type alone this would match any
    // QProxyStyle child; the name singles it out.
    return menu->findChild<KeyedMenuStyle *>(QStringLiteral("keyed-menu-style"), Qt::FindDirectChildrenOnly);
}
} // namespace

void KeyedMenu::setRowHeight(int height)
{
    if (KeyedMenuStyle *style = styleOf(m_menu))
        style->setRowHeight(height);
}

void KeyedMenu::setIconLook(int size, int gap)
{
    if (KeyedMenuStyle *style = styleOf(m_menu))
        style->setIconLook(size, gap);
}

QAction *KeyedMenu::add(const QString &key, const QString &label, const QString &icon, bool danger)
{
    const AppColors &c = colors();
    QAction *item = m_menu->addAction(Icons::icon(icon, danger ? c.danger : c.textMuted), label);
    item->setObjectName(m_name + QLatin1Char('-') + key);
    item->setProperty(kDangerProperty, danger);
    QMenu *menu = m_menu;
    QObject::connect(item, &QAction::triggered, menu, [chosen = m_chosen, key, menu] {
        *chosen = key;
        // An item triggered from code leaves the menu open, and choose() would go on waiting for
        // it to hide.
        menu->close();
    });
    return item;
}

void KeyedMenu::addDivider()
{
    m_menu->addSeparator();
}

QCoro::Task<std::optional<QString>> KeyedMenu::choose(QPoint globalPos)
{
    QMenu *menu = m_menu;
    menu->popup(globalPos);
    // The resume is queued: by then the clicked item has told its key.
    co_await qCoro(menu, &QMenu::aboutToHide);
    if (m_menu)
        m_menu->deleteLater();
    co_return *m_chosen;
}
