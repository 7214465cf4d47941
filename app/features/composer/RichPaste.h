#pragma once

#include "records/TextEntity.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

class QMimeData;

// Clipboard text with its formatting: never empty; entities sorted by
// offset, counted in UTF-16 units of the text. Only "bold", "italic",
// "code", "pre" (with a language) and "text_link" come out of a paste.
struct PastedText {
    QString text;
    QList<TextEntity> entities;
};

// Turns what a person pastes into message text: HTML copied from a browser,
// a word processor or another chat keeps its bold, italic, code, code blocks
// and links, and its headings, paragraphs, lists and tables become plain
// lines; otherwise the plain text is tidied.
namespace RichPaste {

// The clipboard's text with formatting, or none when it holds no text.
std::optional<PastedText> read();
// The same from the given data (the clipboard's, or a drop's).
std::optional<PastedText> fromMimeData(const QMimeData *data);
// HTML that gives formatting wins; HTML without any never replaces the plain
// text, which is tidied. None when nothing is left.
std::optional<PastedText> pastedFrom(const std::optional<QString> &html, const std::optional<QString> &plain);
// The text and entities of an HTML fragment (an empty text when none).
PastedText htmlToPasted(const QString &html);
// Line ends made "\n", at most one blank line in a row, no blank lines at the
// start and no line breaks at the end.
QString cleanPastedText(const QString &text);

} // namespace RichPaste
