#pragma once

#include <QtCore/QString>

#include <memory>

class QFont;
class QTextDocument;

// The body of a text story as the composer and the viewer lay it out:
// centred lines 1.3 times as tall as the font's, wrapped at words.
namespace StoryText {

constexpr int kLineHeightPercent = 130;

// Gives every block of the document that line height and the centring;
// answers whether any block changed (so a caller following the document's
// changes can tell its own edit from the user's).
bool shape(QTextDocument *document);
// The body laid out in that font at that width.
std::unique_ptr<QTextDocument> layout(const QString &body, const QFont &font, qreal width);

} // namespace StoryText
