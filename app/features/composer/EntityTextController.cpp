/*
 * Keeps a plain-text document, a list of formatting spans and a selection consistent with each
 * other. A text change goes through the document, whose contentsChange signal runs
 * documentChanged: that refreshes m_text, shifts the spans, hands them to the highlighter and
 * clamps the selection before it emits anything. The editing operations therefore change the
 * document first and read m_entities afterwards, when the offsets already fit the new text.
 * Formatting changes leave the text alone and go through setEntities, which emits changed but not
 * edited.
 */
#include "features/composer/EntityTextController.h"

#include "features/composer/EntityHighlighter.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

using namespace Qt::StringLiterals;

namespace EntityTextControllerLocal {

// The document's text with its paragraph breaks as line feeds, so offsets
// count the same units as the document's positions.
QString plainOf(const QTextDocument *document)
{
    QString text = document->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

} // namespace EntityTextControllerLocal

EntityTextController::EntityTextController(QObject *parent)
    : QObject(parent), m_document(new QTextDocument(this))
{
    m_document->setUndoRedoEnabled(true);
    // The document reports its edits with positions only once it has a
    // layout; the field gives it one, but the controller works without.
    m_document->documentLayout();
    // Connected before the highlighter exists, to the signal it redraws on,
    // so the entities have moved by the time it redraws the edited blocks.
    connect(m_document, &QTextDocument::contentsChange, this, &EntityTextController::documentChanged);
    m_highlighter = new EntityHighlighter(m_document);
    connect(&AppTheme::instance(), &AppTheme::changed, this, [this] {
        m_highlighter->clearLooks();
        m_highlighter->rehighlight();
    });
}

EntityTextController::~EntityTextController() = default;

void EntityTextController::documentChanged()
{
    const QString text = EntityTextControllerLocal::plainOf(m_document);
    // A report that leaves the text as it was, or a second call for the same change, ends here, so
    // spans are not shifted twice and no signal goes out.
    if (text == m_text)
        return;
    const QString old = std::exchange(m_text, text);
    m_entities = shiftEntities(old, m_text, m_entities);
    m_highlighter->setEntities(m_entities, m_text.size());
    // Only the upper bound is applied, so -1, meaning no selection, survives.
    m_anchor = std::min<int>(m_anchor, int(m_text.size()));
    m_position = std::min<int>(m_position, int(m_text.size()));
    emit changed();
    if (m_quiet == 0)
        emit edited(m_text);
}

void EntityTextController::setEntities(QList<TextEntity> entities)
{
    m_entities = std::move(entities);
    if (m_highlighter->setEntities(m_entities, m_text.size()))
        m_highlighter->rehighlight();
    emit changed();
}

void EntityTextController::setSelection(int anchor, int position)
{
    const int length = int(m_text.size());
    m_anchor = std::clamp(anchor, 0, length);
    m_position = std::clamp(position, 0, length);
    // A field that answers by reporting this same pair is stopped by the equality check in
    // followField, so the two do not chase each other.
    emit selectionRequested(m_anchor, m_position);
    emit changed();
}

void EntityTextController::followField(int anchor, int position)
{
    if (anchor == m_anchor && position == m_position)
        return;
    m_anchor = anchor;
    m_position = position;
    emit changed();
}

void EntityTextController::setWithEntities(const QString &text, const QList<TextEntity> &entities)
{
    // A counter rather than a flag lets such calls nest; while it is above zero, documentChanged
    // emits changed but holds back edited.
    ++m_quiet;
    m_document->setPlainText(text);
    // Makes sure m_text is up to date, since the bounds check below relies on it; if the signal
    // has already done the work, this returns at once.
    documentChanged();
    --m_quiet;
    QList<TextEntity> kept;
    for (const TextEntity &entity : entities) {
        if (composerEntityKinds().contains(entity.type) && !(entity.type == u"mention" && !entity.userId) &&
            entity.offset >= 0 && entity.end() <= m_text.size())
            kept.append(entity);
    }
    setEntities(std::move(kept));
    setSelection(int(m_text.size()), int(m_text.size()));
}

void EntityTextController::replaceRange(int start, int end, const QString &with)
{
    const int length = int(m_text.size());
    start = std::clamp(start, 0, length);
    end = std::clamp(end, start, length);
    QTextCursor cursor(m_document);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // insertText replaces the selected range and runs documentChanged before it returns, so
    // setSelection below clamps against the new length. Replacing 1 to 3 of "abcd" with "xyz"
    // gives "axyzd" and caret 4.
    cursor.insertText(with);
    const int caret = start + int(with.size());
    setSelection(caret, caret);
}

void EntityTextController::replaceSelection(const QString &with)
{
    if (selectionValid())
        replaceRange(selectionStart(), selectionEnd(), with);
    else
        replaceRange(int(m_text.size()), int(m_text.size()), with);
}

void EntityTextController::deleteBackward()
{
    if (!selectionValid())
        return;
    if (!selectionCollapsed()) {
        replaceRange(selectionStart(), selectionEnd(), {});
        return;
    }
    QTextCursor cursor(m_document);
    cursor.setPosition(m_position);
    // One whole character: a surrogate pair or an emoji sequence goes at once.
    cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    if (!cursor.hasSelection())
        return;
    const int from = cursor.selectionStart();
    cursor.removeSelectedText();
    setSelection(from, from);
}

void EntityTextController::insertWithEntities(const QString &text, const QList<TextEntity> &entities)
{
    // Taken before the replacement, which moves the caret to the end of the inserted text; the
    // incoming offsets count from the start of that text.
    const int start = selectionValid() ? selectionStart() : int(m_text.size());
    replaceSelection(text);
    QList<TextEntity> all = m_entities;
    for (TextEntity entity : entities) {
        entity.offset += start;
        all.append(std::move(entity));
    }
    setEntities(std::move(all));
}

void EntityTextController::insertMention(int start, int end, const QString &label,
                                         const std::optional<QString> &userId)
{
    replaceRange(start, end, label + u' ');
    if (!userId)
        return;
    QList<TextEntity> all = m_entities;
    // The span covers the label but not the space after it, so typing after the space does not
    // touch the mention and shiftEntities keeps it. A 7-letter label at 0 gives a span from 0 to 7
    // and caret 8.
    all.append(TextEntity{.type = u"mention"_s, .offset = start, .length = label.size(), .userId = userId});
    setEntities(std::move(all));
}

void EntityTextController::toggle(const QString &kind, const std::optional<QString> &url)
{
    if (!selectionValid() || selectionCollapsed())
        return;
    const qint64 offset = selectionStart();
    const qint64 length = selectionEnd() - selectionStart();
    QList<TextEntity> all = m_entities;
    const auto exact = [&](const TextEntity &entity) {
        return entity.type == kind && entity.offset == offset && entity.length == length;
    };
    if (all.removeIf(exact) == 0)
        all.append(TextEntity{.type = kind, .offset = offset, .length = length, .url = url});
    setEntities(std::move(all));
}

void EntityTextController::clearFormatting()
{
    if (!selectionValid() || selectionCollapsed())
        return;
    const qint64 start = selectionStart();
    const qint64 end = selectionEnd();
    QList<TextEntity> kept = m_entities;
    // A span that overlaps the selection even partly goes as a whole, while one that merely ends
    // or starts at its edge stays.
    kept.removeIf([&](const TextEntity &entity) {
        return entity.type != u"mention" && entity.end() > start && entity.offset < end;
    });
    setEntities(std::move(kept));
}
