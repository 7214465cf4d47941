/*
 * Builds a laid-out document for a text story, and gives the same shape to a document that is
 * being edited. layout() sets its text through shape(), so both look alike.
 */
#include "features/stories/StoryText.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextOption>

namespace StoryText {

bool shape(QTextDocument *document)
{
    bool changed = false;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat now = block.blockFormat();
        // Blocks already in shape are skipped, so a second call edits nothing and answers false; a
        // caller that reacts to document changes thus comes to rest.
        if (now.lineHeightType() == QTextBlockFormat::ProportionalHeight &&
            qRound(now.lineHeight()) == kLineHeightPercent &&
            (now.alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignHCenter)
            continue;
        QTextBlockFormat wanted;
        wanted.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
        wanted.setAlignment(Qt::AlignHCenter);
        QTextCursor(block).mergeBlockFormat(wanted);
        changed = true;
    }
    return changed;
}

std::unique_ptr<QTextDocument> layout(const QString &body, const QFont &font, qreal width)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setDefaultFont(font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    // This makes new blocks, so shape() has to follow it.
    document->setPlainText(body);
    shape(document.get());
    document->setTextWidth(width);
    return document;
}

} // namespace StoryText
