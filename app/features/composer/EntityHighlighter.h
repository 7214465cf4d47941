#pragma once

#include "records/TextEntity.h"

#include <QtCore/QHash>
#include <QtGui/QSyntaxHighlighter>

// Draws formatting entities inside the composer's document: each run between
// entity edges gets the look of every entity that covers it. Runs are worked
// out once per change of the entities, not per block drawn.
class EntityHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit EntityHighlighter(QTextDocument *document);

    // Takes the entities of the document's current text; true when the runs
    // changed. The caller redraws: after typing the highlighter redraws the
    // edited blocks itself, after a change of formatting everything.
    bool setEntities(const QList<TextEntity> &entities, qsizetype textLength);
    // Makes the looks again (after a change of theme); the caller redraws.
    void clearLooks();

protected:
    void highlightBlock(const QString &text) override;

private:
    struct Run {
        qint64 start;
        qint64 end;
        QTextCharFormat format;
    };
    static QTextCharFormat formatFor(const QStringList &kinds);
    void buildRuns();

    QList<Run> m_runs;
    QList<TextEntity> m_drawn;
    // The look of each combination of kinds, made once.
    QHash<QString, QTextCharFormat> m_formats;
};
