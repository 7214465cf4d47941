/*
 * Lays items out left to right at their size hints and starts a new line when the next one does
 * not fit. place() does the walk and returns the height used; setGeometry() has it move the items
 * as well. When centring is on, centre() shifts each finished line, reading the geometry that
 * place() has just set.
 */
#include "widgets/frame/WrapLayout.h"

#include <QtWidgets/QWidget>

#include <algorithm>

WrapLayout::WrapLayout(QWidget *parent, int spacing) : QLayout(parent), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout()
{
    // The layout owns its items, so each one is taken out and deleted here.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *WrapLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QSize WrapLayout::sizeHint() const
{
    // One row when there is room for it.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        const QSize size = item->sizeHint();
        // The gap goes only between items: widths 40 and 30 with a gap of 8 make 78.
        width += size.width() + (width > 0 ? m_gap : 0);
        height = std::max(height, size.height());
    }
    return {width, height};
}

QSize WrapLayout::minimumSize() const
{
    // As narrow as the widest item, which then stands alone on its line.
    QSize least;
    for (const QLayoutItem *item : m_items)
        least = least.expandedTo(item->sizeHint());
    return least;
}

void WrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

void WrapLayout::fitHeightForWidth(QWidget *window)
{
    if (!window->hasHeightForWidth())
        return;
    // The window only grows; one already tall enough keeps its height.
    if (const int needed = window->heightForWidth(window->width()); needed > window->height())
        window->resize(window->width(), needed);
}

int WrapLayout::place(const QRect &rect, bool apply) const
{
    int x = rect.left();
    int y = rect.top();
    int lineHeight = 0;
    QList<QLayoutItem *> line;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // The first item of a line is never wrapped, so one wider than the rect cannot cause an
        // empty line. In a rect 100 wide from 0, with items of 40 and a gap of 8, the second ends
        // at 88 and the third would reach 136, so it wraps. The 1 is added because QRect::right()
        // is left + width - 1.
        if (x > rect.left() && x + size.width() > rect.right() + 1) {
            if (apply)
                centre(line, rect);
            line.clear();
            x = rect.left();
            y += lineHeight + m_gap;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), size));
        line.append(item);
        x += size.width() + m_gap;
        lineHeight = std::max(lineHeight, size.height());
    }
    // The loop centres a line only on wrapping, so the last one is done here.
    if (apply)
        centre(line, rect);
    return y + lineHeight - rect.top();
}

void WrapLayout::centre(const QList<QLayoutItem *> &line, const QRect &rect) const
{
    if (!m_centred || line.isEmpty())
        return;
    const int used = line.last()->geometry().right() - rect.left() + 1;
    // A line using 88 of 100 moves right by 6; one wider than the rect stays at the left edge.
    const int shift = std::max(0, (rect.width() - used) / 2);
    for (QLayoutItem *item : line)
        item->setGeometry(item->geometry().translated(shift, 0));
}
