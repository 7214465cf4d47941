#pragma once

#include "records/TextEntity.h"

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

protected:
    void highlightBlock(const QString &text) override;

private:
    struct Run {
        qint64 start;
        qint64 end;
        QTextCharFormat format;
    };
    static QTextCharFormat formatFor(const QStringList &kinds);

    QList<Run> m_runs;
    QList<TextEntity> m_drawn;
};
