#include "widgets/text/LineElider.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QTextLayout>

QString LineElider::elide(const QString &text, const QFont &font, int width, int maxLines)
{
    if (width <= 0 || maxLines <= 0)
        return text;
    // Line breaks of the text end its lines, as they do in a label.
    const QString shown = QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QString kept;
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
        const QString part = text.mid(line.textStart(), line.textLength());
        if (lines == maxLines) {
            const bool more = line.textStart() + line.textLength() < shown.size();
            if (!more) {
                kept += part;
                break;
            }
            // The rest of the text on the last line, cut where it overflows.
            const QString rest = text.mid(line.textStart()).simplified();
            kept += QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            if (!kept.endsWith(QChar(0x2026)))
                kept += QChar(0x2026);
            break;
        }
        kept += part;
    }
    layout.endLayout();
    return kept;
}
