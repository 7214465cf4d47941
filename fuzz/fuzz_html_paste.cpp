// Feeds arbitrary markup to the HTML reader of rich paste, trimmed as the app
// trims it (cut at a NUL, from the first '<'), and checks what comes out: the
// text stays within its bound, every entity is a kind a paste makes, lies
// inside the text and the entities come sorted, and a link is a web address.
// The inputs run long (see the options file), so a walk that is not linear in
// the markup shows as a slow unit.
#include "features/composer/PastedText.h"

#include <QtCore/QString>

#include <cstdint>
#include <cstdlib>

extern "C" void kestrano_html_to_pasted(const QString *markup, PastedText *out);

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool knownKind(const QString &type)
{
    return type == QLatin1String("bold") || type == QLatin1String("italic") ||
           type == QLatin1String("code") || type == QLatin1String("pre") ||
           type == QLatin1String("text_link");
}

void check(const PastedText &pasted)
{
    require(pasted.text.size() <= PastedText::kMaxHtmlLength);
    qint64 previous = 0;
    for (const TextEntity &entity : pasted.entities) {
        require(knownKind(entity.type));
        require(entity.offset >= previous && entity.length > 0);
        require(entity.offset + entity.length <= pasted.text.size());
        require((entity.type == QLatin1String("text_link")) == entity.url.has_value());
        if (entity.url)
            require(entity.url->startsWith(QLatin1String("http"), Qt::CaseInsensitive));
        require(!entity.language || entity.type == QLatin1String("pre"));
        previous = entity.offset;
    }
    if (pasted.text.isEmpty())
        require(pasted.entities.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString markup = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const qsizetype nul = markup.indexOf(QChar(0)); nul >= 0)
        markup.truncate(nul);
    const qsizetype open = markup.indexOf(QLatin1Char('<'));
    if (open < 0)
        return 0;
    markup.remove(0, open);
    PastedText pasted;
    kestrano_html_to_pasted(&markup, &pasted);
    check(pasted);
    return 0;
}
