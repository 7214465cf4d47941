#include "features/composer/RichPaste.h"

#include "core/AppExit.h"
#include "core/Log.h"
#include "core/SiblingModule.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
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

// One worker converts pastes in the order they were made; it is drained
// before the reader's module goes away with the process.
QThreadPool &converters()
{
    static QThreadPool &pool = AppExit::drainedPool(1);
    return pool;
}

QCoro::Task<std::optional<PastedText>> pastedInBackground(std::optional<QString> html,
                                                          std::optional<QString> plain)
{
    co_return co_await QtConcurrent::run(&converters(), [html = std::move(html), plain = std::move(plain)] {
        return RichPaste::pastedFrom(html, plain);
    });
}

} // namespace

namespace RichPaste {

PastedText htmlToPasted(const QString &html)
{
    if (html.size() > PastedText::kMaxHtmlLength)
        return {};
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

QCoro::Task<std::optional<PastedText>> fromMimeData(const QMimeData *data)
{
    // The data may change or go while the worker runs: its texts are taken now.
    std::optional<QString> plain;
    std::optional<QString> html;
    if (data && data->hasText())
        plain = data->text();
    if (data && data->hasHtml())
        html = data->html();
    return pastedInBackground(std::move(html), std::move(plain));
}

QCoro::Task<std::optional<PastedText>> read()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return fromMimeData(clipboard ? clipboard->mimeData() : nullptr);
}

} // namespace RichPaste
