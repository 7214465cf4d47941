#include "widgets/settings/SectionTextArea.h"

#include "core/TextCounting.h"

#include <QtGui/QTextBlock>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>

SectionTextArea::SectionTextArea(const Options &options, QWidget *parent)
    : QWidget(parent), m_options(options)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 12);
    m_input = new QPlainTextEdit(options.text, this);
    m_input->setObjectName(QStringLiteral("section-field-input"));
    m_input->setPlaceholderText(options.hint);
    m_input->setStyleSheet(QStringLiteral("font-size: 16px;"));
    m_input->setTabChangesFocus(true);
    m_input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_input->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(m_input, 1);
    m_lastText = options.text;
    connect(m_input, &QPlainTextEdit::textChanged, this, &SectionTextArea::onEdited);
    // Wrapped lines count as lines: the height follows the laid-out text.
    connect(m_input->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &SectionTextArea::fitHeight);
    fitHeight();
}

QString SectionTextArea::text() const
{
    return m_input->toPlainText();
}

void SectionTextArea::onEdited()
{
    const QString text = m_input->toPlainText();
    if (text == m_lastText)
        return;
    if (m_options.maxLength > 0 && TextCounting::graphemes(text) > m_options.maxLength) {
        const QSignalBlocker quiet(m_input);
        m_input->setPlainText(m_lastText);
        QTextCursor cursor = m_input->textCursor();
        cursor.setPosition(std::min<int>(m_lastCursor, m_lastText.size()));
        m_input->setTextCursor(cursor);
        return;
    }
    m_lastText = text;
    m_lastCursor = m_input->textCursor().position();
    if (auto changed = m_options.onChanged)
        changed(text);
}

void SectionTextArea::fitHeight()
{
    m_input->ensurePolished();
    int lines = 0;
    for (QTextBlock block = m_input->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, std::max(1, m_options.maxLines));
    const int frame = 2 * (m_input->frameWidth() + int(m_input->document()->documentMargin())) +
                      m_input->contentsMargins().top() + m_input->contentsMargins().bottom();
    m_input->setFixedHeight(lines * QFontMetrics(m_input->font()).lineSpacing() + frame);
}
