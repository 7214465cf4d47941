/*
 * Shows a name through TwoLineName, which counts its lines for the height and draws them in
 * paintEvent. Height is line count times font height, so measuring and drawing must share m_font.
 */
#include "features/drive/TwoLineNameLabel.h"

#include "features/drive/TwoLineName.h"

#include <QtGui/QPainter>

TwoLineNameLabel::TwoLineNameLabel(const QString &name, const QFont &font, const QColor &color,
                                   QWidget *parent)
    : QWidget(parent), m_name(name), m_font(font), m_color(color)
{
    setAccessibleName(name);
    setToolTip(name);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int TwoLineNameLabel::lineCount() const
{
    return TwoLineName::lineCount(m_name, width(), m_font);
}

QSize TwoLineNameLabel::sizeHint() const
{
    const int width = QFontMetrics(m_font).horizontalAdvance(m_name) + 1;
    return {width, heightForWidth(width)};
}

QSize TwoLineNameLabel::minimumSizeHint() const
{
    // Four average characters by one line, so a layout may squeeze a long name far below its hint.
    return {QFontMetrics(m_font).averageCharWidth() * 4, QFontMetrics(m_font).height()};
}

int TwoLineNameLabel::heightForWidth(int width) const
{
    return TwoLineName::lineCount(m_name, width, m_font) * QFontMetrics(m_font).height();
}

void TwoLineNameLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    TwoLineName::draw(&p, rect(), m_name, m_font);
}
