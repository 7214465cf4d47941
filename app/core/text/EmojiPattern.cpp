/*
 * Compiles two PCRE2 patterns when instance() is first called and runs them over UTF-16 text.
 * find() locates the next emoji sequence, and hasEmojiPresentation() tests a single code point.
 * The compiled patterns are only read after construction, and each call makes and frees its own
 * match data. A pattern that fails to compile stays null, and its method then reports no match.
 */
#include "core/text/EmojiPattern.h"

#include "core/Log.h"

// Must come before the include: it maps the generic pcre2 names to the 16-bit functions, which
// take a QString's units without conversion.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

struct EmojiPattern::Compiled {
    pcre2_code *code = nullptr;
};

namespace {

// The order of alternatives matters. U+1F3F4 is itself a pictograph, so the subdivision flag has
// to be tried before the general case, which would match the flag alone and leave its tag
// characters behind.
const char16_t kSequencePattern[] =
    u"\\p{Regional_Indicator}{2}"
    u"|[#*0-9]\\x{FE0F}?\\x{20E3}"
    u"|\\x{1F3F4}[\\x{E0020}-\\x{E007E}]+\\x{E007F}"
    u"|\\p{Extended_Pictographic}(?:\\x{FE0F}|\\p{Emoji_Modifier})?"
    u"(?:\\x{200D}\\p{Extended_Pictographic}(?:\\x{FE0F}|\\p{Emoji_Modifier})?)*";

const char16_t kPresentationPattern[] = u"^\\p{Emoji_Presentation}$";

// N - 1 leaves out the literal's closing null. PCRE2_MATCH_INVALID_UTF lets a text with lone
// surrogates be searched instead of ending in an error. The caller owns the result and gives it
// back through release(), which accepts null.
template <std::size_t N>
EmojiPattern::Compiled *compile(const char16_t (&pattern)[N], const char *what)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR16>(pattern), N - 1,
                                     PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR16 message[256];
        pcre2_get_error_message(error, message, 256);
        logLine(QStringLiteral("emoji"), QStringLiteral("compile ") + QLatin1String(what),
                QString::fromUtf16(reinterpret_cast<const char16_t *>(message)));
        return nullptr;
    }
    auto *compiled = new EmojiPattern::Compiled;
    compiled->code = code;
    return compiled;
}

void release(EmojiPattern::Compiled *compiled)
{
    if (!compiled)
        return;
    pcre2_code_free(compiled->code);
    delete compiled;
}

} // namespace

const EmojiPattern &EmojiPattern::instance()
{
    static const EmojiPattern pattern;
    return pattern;
}

EmojiPattern::EmojiPattern()
    : m_sequence(compile(kSequencePattern, "sequence pattern"))
    , m_presentation(compile(kPresentationPattern, "presentation pattern"))
{
}

EmojiPattern::~EmojiPattern()
{
    release(m_sequence);
    release(m_presentation);
}

std::optional<EmojiPattern::Match> EmojiPattern::find(QStringView text, qsizetype from) const
{
    if (!m_sequence || from < 0 || from > text.size())
        return std::nullopt;
    // Match data is per call: the pattern object is shared between threads.
    pcre2_match_data *data = pcre2_match_data_create_from_pattern(m_sequence->code, nullptr);
    // The whole text is passed with a start offset, so the offsets found count from the start of
    // the text in UTF-16 units, not from `from`.
    const int rc = pcre2_match(m_sequence->code, reinterpret_cast<PCRE2_SPTR16>(text.utf16()), text.size(),
                               PCRE2_SIZE(from), 0, data, nullptr);
    std::optional<Match> match;
    // No match and real errors are both negative, so either gives none.
    if (rc > 0) {
        const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data);
        match = Match{qsizetype(ovector[0]), qsizetype(ovector[1] - ovector[0])};
    }
    pcre2_match_data_free(data);
    return match;
}

bool EmojiPattern::hasEmojiPresentation(char32_t codePoint) const
{
    if (!m_presentation)
        return false;
    const QString single = QString::fromUcs4(&codePoint, 1);
    pcre2_match_data *data = pcre2_match_data_create_from_pattern(m_presentation->code, nullptr);
    const int rc = pcre2_match(m_presentation->code, reinterpret_cast<PCRE2_SPTR16>(single.utf16()), single.size(),
                               0, 0, data, nullptr);
    pcre2_match_data_free(data);
    return rc > 0;
}
