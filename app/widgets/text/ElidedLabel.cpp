#include "widgets/text/ElidedLabel.h"

#include <QtCore/QEvent>

ElidedLabel::ElidedLabel(const QString &text, Qt::TextElideMode mode, QWidget *parent)
    : QLabel(parent), m_text(text), m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setAccessibleName(text);
    elide();
}

void ElidedLabel::setFullText(const QString &text)
{
    m_text = text;
    setAccessibleName(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A new font (a text size, a style sheet) cuts the text anew.
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide()
{
    // Until a layout gives it its width the whole text stands: a label not
    // yet laid out has only a default size to cut to.
    if (!testAttribute(Qt::WA_Resized)) {
        setText(m_text);
        return;
    }
    setText(fontMetrics().elidedText(m_text, m_mode, std::max(0, width())));
}
