#pragma once

#include "features/composer/PastedText.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <optional>

class QMimeData;

// Turns what a person pastes into message text: HTML copied from a browser,
// a word processor or another chat keeps its bold, italic, code, code blocks
// and links, and its headings, paragraphs, lists and tables become plain
// lines; otherwise the plain text is tidied.
namespace RichPaste {

// The clipboard's text with formatting, or none when it holds no text. The
// clipboard is read at once; the markup is converted on a worker thread.
QCoro::Task<std::optional<PastedText>> read();
// The same from the given data (the clipboard's, or a drop's), which is read
// before this returns.
QCoro::Task<std::optional<PastedText>> fromMimeData(const QMimeData *data);
// HTML that gives formatting wins; HTML without any never replaces the plain
// text, which is tidied. None when nothing is left. Blocks for as long as
// the markup takes: the UI thread goes through fromMimeData.
std::optional<PastedText> pastedFrom(const std::optional<QString> &html, const std::optional<QString> &plain);
// The text and entities of an HTML fragment (an empty text when none, also
// for markup over PastedText::kMaxHtmlLength).
PastedText htmlToPasted(const QString &html);
// Line ends made "\n", at most one blank line in a row, no blank lines at the
// start and no line breaks at the end.
QString cleanPastedText(const QString &text);

} // namespace RichPaste
