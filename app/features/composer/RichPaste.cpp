#include "features/composer/RichPaste.h"

#include "core/Log.h"
#include "core/SiblingModule.h"

#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

using namespace Qt::StringLiterals;

namespace {

// The HTML reader lives in a module of its own (with libxml2 under it),
// opened on the first paste that carries markup; null when it cannot be
// opened, which is logged once and leaves pastes as plain text.
using HtmlReader = void (*)(const QString *markup, PastedText *out);

HtmlReader htmlReader()
{
    static const HtmlReader reader = [] {
        QString error;
        const auto found = reinterpret_cast<HtmlReader>(
            SiblingModule::resolve(u"libkestrano_htmlpaste"_s, "kestrano_html_to_pasted", &error));
        if (!found)
            logLine(u"rich paste: the HTML reader is unavailable: "_s + error);
        return found;
    }();
    return reader;
}

} // namespace

namespace RichPaste {

PastedText htmlToPasted(const QString &html)
{
    QString markup = html;
    if (const qsizetype nul = markup.indexOf(QChar(0)); nul >= 0)
        markup.truncate(nul);
    const qsizetype open = markup.indexOf(u'<');
    if (open < 0)
        return {};
    const HtmlReader reader = htmlReader();
    if (!reader)
        return {};
    markup.remove(0, open);
    PastedText pasted;
    reader(&markup, &pasted);
    return pasted;
}

QString cleanPastedText(const QString &text)
{
    QString cleaned = text;
    cleaned.replace(u"\r\n"_s, u"\n"_s);
    static const QRegularExpression runs(u"\n(?:[ \\t]*\n){2,}"_s);
    static const QRegularExpression leading(u"^(?:[ \\t]*\n)+"_s);
    static const QRegularExpression trailing(u"(?:\n[ \\t]*)+\\z"_s);
    cleaned.replace(runs, u"\n\n"_s);
    cleaned.remove(leading);
    cleaned.remove(trailing);
    return cleaned;
}

std::optional<PastedText> pastedFrom(const std::optional<QString> &html, const std::optional<QString> &plain)
{
    if (html && !html->isEmpty()) {
        PastedText converted = htmlToPasted(*html);
        if (!converted.text.isEmpty() && !converted.entities.isEmpty())
            return converted;
    }
    const QString cleaned = cleanPastedText(plain.value_or(QString()));
    if (cleaned.isEmpty())
        return std::nullopt;
    return PastedText{cleaned, {}};
}

std::optional<PastedText> fromMimeData(const QMimeData *data)
{
    if (!data)
        return std::nullopt;
    const std::optional<QString> plain = data->hasText() ? std::optional(data->text()) : std::nullopt;
    const std::optional<QString> html = data->hasHtml() ? std::optional(data->html()) : std::nullopt;
    return pastedFrom(html, plain);
}

std::optional<PastedText> read()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? fromMimeData(clipboard->mimeData()) : std::nullopt;
}

} // namespace RichPaste
