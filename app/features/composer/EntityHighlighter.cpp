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
    valid.reserve(entities.size());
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
    m_drawn = std::move(valid);
    buildRuns();
    return true;
}

void EntityHighlighter::buildRuns()
{
    // One sweep over the entity edges in order (typing redoes this on every
    // keystroke, so it stays O(n log n) in the number of entities): at each
    // edge the entities that start there join the covering set, those that
    // end there leave it, and the span up to the next edge takes the look of
    // the set.
    struct Edge {
        qint64 at;
        bool opens;
        int entity;
    };
    QList<Edge> edges;
    edges.reserve(m_drawn.size() * 2);
    for (int i = 0; i < m_drawn.size(); ++i) {
        edges.append({m_drawn.at(i).offset, true, i});
        edges.append({m_drawn.at(i).end(), false, i});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.at < b.at; });
    m_runs.clear();
    QList<int> covering;
    for (qsizetype i = 0; i < edges.size();) {
        const qint64 at = edges.at(i).at;
        for (; i < edges.size() && edges.at(i).at == at; ++i) {
            if (edges.at(i).opens)
                covering.append(edges.at(i).entity);
            else
                covering.removeOne(edges.at(i).entity);
        }
        if (covering.isEmpty() || i == edges.size())
            continue;
        // Kinds in the entities' own order, so a span's look does not depend
        // on which entity opened first.
        std::sort(covering.begin(), covering.end());
        QStringList kinds;
        kinds.reserve(covering.size());
        for (int entity : std::as_const(covering))
            kinds.append(m_drawn.at(entity).type);
        const QString key = kinds.join(u'|');
        auto format = m_formats.constFind(key);
        if (format == m_formats.cend())
            format = m_formats.insert(key, formatFor(kinds));
        m_runs.append({at, edges.at(i).at, *format});
    }
}

void EntityHighlighter::clearLooks()
{
    // The theme changed: the looks are made again with its colours.
    m_formats.clear();
    buildRuns();
}

void EntityHighlighter::highlightBlock(const QString &text)
{
    const qint64 blockStart = currentBlock().position();
    const qint64 blockEnd = blockStart + text.size();
    // Runs are in order and do not overlap: start at the first that reaches
    // into the block.
    auto run = std::partition_point(m_runs.cbegin(), m_runs.cend(),
                                    [&](const Run &r) { return r.end <= blockStart; });
    for (; run != m_runs.cend() && run->start < blockEnd; ++run) {
        const qint64 from = std::max(run->start, blockStart);
        const qint64 to = std::min(run->end, blockEnd);
        setFormat(int(from - blockStart), int(to - from), run->format);
    }
}
