/*
 * Runs a one-line input whose edits are checked after QLineEdit has applied them. textEdited leads
 * to onEdited, which derives the accepted text from the new one and the last accepted one, writes
 * it back if it differs, then refreshes the count and calls onChanged. m_lastText and m_lastCursor
 * hold the state after the last accepted change, so whatever changes the text has to store them
 * again.
 */
#include "widgets/settings/SectionTextField.h"

#include "core/TextCounting.h"
#include "widgets/settings/CodePointLimit.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace {

// The part of `after` that an edit of `before` inserted, as the text in front
// of it, the inserted text and the text behind it.
struct Insertion {
    QString head;
    QString inserted;
    QString tail;
};

// Matches the common start first and then the common end of what is left. From "abcd" to "aXYd" it
// gives "a", "XY" and "d"; the replaced "bc" appears in no part. In a run of equal characters the
// caret plays no role: "aa" to "aaa" gives head "aa", inserted "a" and an empty tail.
Insertion insertionOf(const QString &before, const QString &after)
{
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before.at(prefix) == after.at(prefix))
        ++prefix;
    // Never between the halves of a surrogate pair.
    if (prefix > 0 && after.at(prefix - 1).isHighSurrogate())
        --prefix;
    qsizetype suffix = 0;
    // The bound shorter - prefix keeps head and tail from claiming the same characters.
    while (suffix < shorter - prefix &&
           before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    // The tail must not start with the second half of a pair either; that half then goes to the
    // inserted part.
    if (suffix > 0 && after.at(after.size() - suffix).isLowSurrogate())
        --suffix;
    return {after.left(prefix), after.mid(prefix, after.size() - prefix - suffix), after.right(suffix)};
}

// The first `count` characters (grapheme clusters) of the text.
QString leftGraphemes(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype n = 0; n < count; ++n) {
        // The finder answers -1 past the end, so a count larger than the text returns all of it.
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

} // namespace

QString SectionTextField::remainingLabel(const QString &text, std::optional<int> maxLength,
                                         bool countCodePoints, bool showRemaining)
{
    if (!showRemaining || !maxLength)
        return {};
    const qsizetype used = countCodePoints ? TextCounting::codePoints(text) : TextCounting::graphemes(text);
    // Goes below zero when setText put in a longer text: 25 characters against a limit of 20 show
    // "-5". With a limit of 200, the count first appears at 180 characters.
    const qsizetype remaining = *maxLength - used;
    return remaining <= 20 ? QString::number(remaining) : QString();
}

SectionTextField::SectionTextField(const Options &options, QWidget *parent)
    : QWidget(parent), m_options(options)
{
    const AppColors &c = colors();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 12);
    layout->setSpacing(4);
    if (!options.prefix.isEmpty()) {
        auto *prefix = new QLabel(options.prefix, this);
        prefix->setTextFormat(Qt::PlainText);
        prefix->setObjectName(QStringLiteral("section-field-prefix"));
        prefix->setStyleSheet(
            AppTheme::scaled(QStringLiteral("color: %1; font-size: 16px;").arg(c.textMuted.name())));
        layout->addWidget(prefix);
    }
    m_input = new QLineEdit(options.text, this);
    m_input->setObjectName(QStringLiteral("section-field-input"));
    m_input->setPlaceholderText(options.hint);
    m_input->setEnabled(options.enabled);
    m_input->setStyleSheet(AppTheme::scaled(QStringLiteral("font-size: 16px;")));
    if (options.obscure)
        m_input->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_input, 1);
    m_remaining = new QLabel(this);
    m_remaining->setTextFormat(Qt::PlainText);
    m_remaining->setObjectName(QStringLiteral("section-field-remaining"));
    m_remaining->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 13px;").arg(c.textMuted.name())));
    layout->addWidget(m_remaining);
    if (options.trailing) {
        // As a child, the trailing widget is deleted together with this field.
        options.trailing->setParent(this);
        layout->addWidget(options.trailing);
    }
    m_lastText = m_input->text();
    m_lastCursor = m_input->cursorPosition();
    connect(m_input, &QLineEdit::textEdited, this, &SectionTextField::onEdited);
    connect(m_input, &QLineEdit::returnPressed, this, [this] {
        // Calling a copy keeps the function alive while it runs, even if the handler destroys
        // m_options.
        if (auto submit = m_options.onSubmitted)
            submit(m_input->text());
    });
    if (options.autofocus)
        m_input->setFocus();
    refreshRemaining();
}

QString SectionTextField::text() const
{
    return m_input->text();
}

void SectionTextField::setText(const QString &text)
{
    // QLineEdit does not emit textEdited for setText, so neither the limit nor onChanged applies
    // here. The stored state is therefore updated by hand, or the next edit would be compared with
    // the old text.
    m_input->setText(text);
    m_lastText = text;
    m_lastCursor = m_input->cursorPosition();
    refreshRemaining();
}

QString SectionTextField::remainingText() const
{
    return m_remaining->text();
}

void SectionTextField::onEdited(const QString &text)
{
    QString accepted = text;
    int cursor = m_input->cursorPosition();
    if (m_options.maxLength) {
        if (m_options.countCodePoints) {
            const auto value = CodePointLimit(*m_options.maxLength)
                                   .formatEditUpdate({m_lastText, m_lastCursor}, {text, cursor});
            accepted = value.text;
            cursor = static_cast<int>(value.cursor);
        } else if (TextCounting::graphemes(text) > *m_options.maxLength) {
            // What fits of the typed or pasted text is kept; only the
            // characters beyond the maximum are refused.
            const Insertion edit = insertionOf(m_lastText, text);
            // Replaced text is in neither head nor tail, so its space is free again. With a limit
            // of 5, replacing "cd" in "abcd" by "wxyz" gives head "ab", room 3 and kept "wxy": the
            // result is "abwxy" with the caret at 5.
            const qsizetype room = *m_options.maxLength - TextCounting::graphemes(edit.head + edit.tail);
            const QString kept = room > 0 ? leftGraphemes(edit.inserted, room) : QString();
            if (kept.isEmpty()) {
                // With nothing kept the edit is undone as a whole, so a selection it replaced
                // comes back too.
                accepted = m_lastText;
                cursor = m_lastCursor;
            } else {
                accepted = edit.head + kept + edit.tail;
                cursor = int(edit.head.size() + kept.size());
            }
        }
    }
    // An accepted edit leaves the input untouched. Otherwise setText moves the caret to the end,
    // so it is placed again; as textEdited is not emitted, onEdited does not run a second time.
    if (accepted != text) {
        m_input->setText(accepted);
        m_input->setCursorPosition(cursor);
    }
    m_lastText = accepted;
    m_lastCursor = m_input->cursorPosition();
    refreshRemaining();
    // Also runs after a refused edit, then with the unchanged text.
    if (auto changed = m_options.onChanged)
        changed(accepted);
}

void SectionTextField::refreshRemaining()
{
    m_remaining->setText(remainingLabel(m_input->text(), m_options.maxLength, m_options.countCodePoints,
                                        m_options.showRemaining));
}
