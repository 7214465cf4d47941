#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QTextLayout>

#include <memory>

// Short texts laid out once by themselves and kept, and the colour emoji of a
// text. Measuring a colour emoji reads its metrics from its bitmap (a picture
// decode) on every layout that holds it, so painters that meet the same emoji
// over and over lay each one out once here and place the kept layout.
namespace KeptText {

// A text laid out alone on one unbounded left to right line.
struct Piece {
    QTextLayout layout;
    // The sum of its advances, as a layout of a longer line adds them up.
    qreal advance = 0;
    qreal ascent = 0;
    qreal descent = 0;
};
using PiecePtr = std::shared_ptr<const Piece>;

// The kept piece of the text in the font; none when it does not fit one line.
PiecePtr pieceOf(const QString &text, const QFont &font);

// Whether the grapheme is drawn from the colour emoji font.
bool isColourEmoji(QStringView grapheme, const QFont &font);

struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
    bool emoji = false;
};

// The text split into colour emoji and the runs between them; empty when it
// holds no colour emoji.
QList<Span> spansOf(const QString &text, const QFont &font);

// Whether the text holds right to left letters or bidi controls, which can
// place its pieces other than side by side from the left.
bool hasBidi(QStringView text);

} // namespace KeptText
