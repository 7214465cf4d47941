/*
 * Reads the help document, converting FAQ entries through FaqEntry and the policy address into a
 * checked QUrl.
 */
#include "records/HelpContent.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

namespace {

std::optional<QUrl> addressOf(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    // Strict mode rejects malformed text that QUrl's default tolerant mode would try to repair.
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace

HelpContent HelpContent::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    return HelpContent{in.listOr(u"faq"_s, &FaqEntry::fromJson),
                       addressOf(in.optString(u"privacy_policy_url"_s))};
}
