/*
 * Wraps a QPlainTextEdit and applies the length limit after each change has already landed in it.
 * textChanged leads to onEdited, which compares the input with the last accepted text, puts back
 * or cuts what is too long, then updates the count and calls onChanged. The height takes a
 * separate path: the document layout reports a new size and fitHeight follows it.
 */
#include "widgets/settings/SectionTextArea.h"

#include "core/TextCounting.h"
#include "widgets/settings/CodePointLimit.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QTextBlock>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>

SectionTextArea::SectionTextArea(const Options &options, QWidget *parent)
    : QWidget(parent), m_options(options)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 12);
    m_input = new QPlainTextEdit(options.text, this);
    m_input->setObjectName(QStringLiteral("section-field-input"));
    m_input->setPlaceholderText(options.hint);
    m_input->setStyleSheet(AppTheme::scaled(QStringLiteral("font-size: 16px;")));
    m_input->setTabChangesFocus(true);
    m_input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_input->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(m_input, 1);
    if (options.showRemaining) {
        m_remaining = new QLabel(this);
        m_remaining->setTextFormat(Qt::PlainText);
        m_remaining->setObjectName(QStringLiteral("section-field-remaining"));
        m_remaining->setStyleSheet(
            AppTheme::scaled(QStringLiteral("color: %1; font-size: 13px;").arg(colors().textMuted.name())));
        layout->addWidget(m_remaining, 0, Qt::AlignBottom);
    }
    m_lastText = options.text;
    // Connected once the initial text is in place, so building the widget does not count as an
    // edit.
    connect(m_input, &QPlainTextEdit::textChanged, this, &SectionTextArea::onEdited);
    // Wrapped lines count as lines: the height follows the laid-out text.
    connect(m_input->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &SectionTextArea::fitHeight);
    fitHeight();
    refreshRemaining();
}

QString SectionTextArea::text() const
{
    return m_input->toPlainText();
}

void SectionTextArea::setText(const QString &text)
{
    // Stored before the input changes: setPlainText emits textChanged at once, and onEdited
    // returns early when the text equals m_lastText, so neither the limit nor onChanged runs.
    m_lastText = text;
    m_input->setPlainText(text);
    m_lastCursor = m_input->textCursor().position();
    refreshRemaining();
}

QString SectionTextArea::remainingText() const
{
    return m_remaining ? m_remaining->text() : QString();
}

// A maxLength of 0 or less means no limit and is passed on as nullopt, which leaves the label
// empty.
void SectionTextArea::refreshRemaining()
{
    if (m_remaining)
        m_remaining->setText(SectionTextField::remainingLabel(
            m_input->toPlainText(),
            m_options.maxLength > 0 ? std::optional<int>(m_options.maxLength) : std::nullopt,
            m_options.countCodePoints, true));
}

void SectionTextArea::onEdited()
{
    const QString text = m_input->toPlainText();
    // textChanged can also come from a formatting change, with the text still the same.
    if (text == m_lastText)
        return;
    if (m_options.maxLength > 0 && m_options.countCodePoints) {
        const auto value =
            CodePointLimit(m_options.maxLength)
                .formatEditUpdate({m_lastText, m_lastCursor}, {text, m_input->textCursor().position()});
        if (value.text != text) {
            // Keeps setPlainText from entering onEdited again. The layout is another object, so
            // its size signal still reaches fitHeight.
            const QSignalBlocker quiet(m_input);
            m_input->setPlainText(value.text);
            QTextCursor cursor = m_input->textCursor();
            cursor.setPosition(std::min<int>(int(value.cursor), int(value.text.size())));
            m_input->setTextCursor(cursor);
            // Nothing of the edit was accepted, so the stored state and the count still hold and
            // onChanged stays quiet. A cut text goes on below and is reported.
            if (value.text == m_lastText)
                return;
        }
    } else if (m_options.maxLength > 0 && TextCounting::graphemes(text) > m_options.maxLength) {
        // The whole edit is undone, even where a part would fit: with a limit of 5 and "abc" in
        // the input, pasting "xyz" leaves "abc".
        const QSignalBlocker quiet(m_input);
        m_input->setPlainText(m_lastText);
        QTextCursor cursor = m_input->textCursor();
        cursor.setPosition(std::min<int>(m_lastCursor, m_lastText.size()));
        m_input->setTextCursor(cursor);
        return;
    }
    m_lastText = m_input->toPlainText();
    m_lastCursor = m_input->textCursor().position();
    refreshRemaining();
    if (auto changed = m_options.onChanged)
        changed(m_lastText);
}

void SectionTextArea::fitHeight()
{
    // Applies the style sheet's font now, as the line height below is measured from it.
    m_input->ensurePolished();
    int lines = 0;
    // Adds up wrapped lines, not paragraphs. A block that has no laid-out lines yet counts as one.
    for (QTextBlock block = m_input->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    // The inner max keeps the upper bound at 1 or more, since std::clamp needs a range that is not
    // reversed.
    lines = std::clamp(lines, 1, std::max(1, m_options.maxLines));
    const int frame = 2 * (m_input->frameWidth() + int(m_input->document()->documentMargin())) +
                      m_input->contentsMargins().top() + m_input->contentsMargins().bottom();
    m_input->setFixedHeight(lines * QFontMetrics(m_input->font()).lineSpacing() + frame);
}
