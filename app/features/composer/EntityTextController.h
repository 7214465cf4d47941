#pragma once

#include "features/composer/EntityEdits.h"

#include <QtCore/QObject>

class QTextDocument;
class EntityHighlighter;

// The composer's text with its formatting kept beside it as entities rather
// than as markup. It owns the document the text field shows; every change of
// the text, whoever makes it, moves the entities with shiftEntities, and the
// field draws them through a highlighter. The selection is the field's, kept
// here so the operations work with or without a field.
class EntityTextController : public QObject {
    Q_OBJECT
public:
    explicit EntityTextController(QObject *parent = nullptr);
    ~EntityTextController() override;

    QTextDocument *document() const { return m_document; }
    const QString &text() const { return m_text; }
    const QList<TextEntity> &entities() const { return m_entities; }

    // The selection as anchor and caret (both -1 when there is none).
    int selectionBase() const { return m_anchor; }
    int selectionExtent() const { return m_position; }
    int selectionStart() const { return std::min(m_anchor, m_position); }
    int selectionEnd() const { return std::max(m_anchor, m_position); }
    bool selectionValid() const { return m_anchor >= 0 && m_position >= 0; }
    bool selectionCollapsed() const { return m_anchor == m_position; }
    // Moves the selection; the field follows through selectionRequested.
    void setSelection(int anchor, int position);
    // The field reports its own selection here (no request goes back).
    void followField(int anchor, int position);

    // A change the screen makes (restoring a draft, clearing after a send):
    // the text with the given entities that fit, the caret at the end. Not
    // reported as an edit.
    void setWithEntities(const QString &text, const QList<TextEntity> &entities = {});
    // Edits the user makes through the composer's parts; each reports edited.
    void replaceRange(int start, int end, const QString &with);
    void replaceSelection(const QString &with);
    void deleteBackward();
    void insertWithEntities(const QString &text, const QList<TextEntity> &entities);
    void insertMention(int start, int end, const QString &label, const std::optional<QString> &userId = {});
    void toggle(const QString &kind, const std::optional<QString> &url = {});
    void clearFormatting();

    TrimmedText trimmed() const { return trimmedWithEntities(m_text, m_entities); }

signals:
    // Text, selection or entities changed.
    void changed();
    // The user changed the text (typing, paste, emoji, suggestions); the
    // screen's own changes are not reported here.
    void edited(const QString &text);
    void selectionRequested(int anchor, int position);

private:
    void documentChanged();
    void setEntities(QList<TextEntity> entities);

    QTextDocument *m_document = nullptr;
    EntityHighlighter *m_highlighter = nullptr;
    QString m_text;
    QList<TextEntity> m_entities;
    int m_anchor = 0;
    int m_position = 0;
    int m_quiet = 0;
};
