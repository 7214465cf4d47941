#include "features/composer/EntityHighlighter.h"

#include "features/composer/EntityEdits.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QTextDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

EntityHighlighter::EntityHighlighter(QTextDocument *document) : QSyntaxHighlighter(document)
{
}

QTextCharFormat EntityHighlighter::formatFor(const QStringList &kinds)
{
    const AppColors &palette = colors();
    QTextCharFormat format;
    for (const QString &kind : kinds) {
        if (kind == u"bold") {
            format.setFontWeight(700);
        } else if (kind == u"italic") {
            format.setFontItalic(true);
        } else if (kind == u"underline") {
            format.setFontUnderline(true);
        } else if (kind == u"strikethrough") {
            format.setFontStrikeOut(true);
        } else if (kind == u"code" || kind == u"pre") {
            format.setFontFamilies(QStringList{u"monospace"_s, u"Consolas"_s, u"Menlo"_s, u"Courier New"_s});
        } else if (kind == u"spoiler") {
            QColor shade = palette.text;
            shade.setAlphaF(0.2f);
            format.setBackground(shade);
        } else if (kind == u"text_link") {
            format.setForeground(palette.accent);
            format.setFontUnderline(true);
        } else if (kind == u"mention") {
            format.setForeground(palette.accent);
        }
    }
    return format;
}

bool EntityHighlighter::setEntities(const QList<TextEntity> &entities, qsizetype textLength)
{
    QList<TextEntity> valid;
    for (const TextEntity &entity : entities) {
        if (entityFits(entity, textLength))
            valid.append(entity);
    }
    // Typing outside every span moves them all; the runs must follow even
    // when the list compares equal by kind, so compare offsets as well.
    const bool same =
        valid.size() == m_drawn.size() && std::equal(valid.cbegin(), valid.cend(), m_drawn.cbegin(),
                                                     [](const TextEntity &a, const TextEntity &b) {
                                                         return a == b && a.language == b.language;
                                                     });
    if (same)
        return false;
    m_drawn = valid;
    m_runs.clear();
    QList<qint64> edges{0, textLength};
    for (const TextEntity &entity : valid)
        edges << entity.offset << entity.end();
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (qsizetype i = 0; i + 1 < edges.size(); ++i) {
        QStringList kinds;
        for (const TextEntity &entity : valid) {
            if (entity.offset <= edges.at(i) && entity.end() >= edges.at(i + 1))
                kinds.append(entity.type);
        }
        if (!kinds.isEmpty())
            m_runs.append({edges.at(i), edges.at(i + 1), formatFor(kinds)});
    }
    return true;
}

void EntityHighlighter::highlightBlock(const QString &text)
{
    const qint64 blockStart = currentBlock().position();
    const qint64 blockEnd = blockStart + text.size();
    for (const Run &run : m_runs) {
        if (run.end <= blockStart || run.start >= blockEnd)
            continue;
        const qint64 from = std::max(run.start, blockStart);
        const qint64 to = std::min(run.end, blockEnd);
        setFormat(int(from - blockStart), int(to - from), run.format);
    }
}
