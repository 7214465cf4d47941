// Feeds arbitrary text to the deep-link parser, both as typed text and as an
// encoded address, and checks that whatever it accepts is safe to use: names
// and codes keep their patterns, and every id that goes into a request path is
// one safe segment.
#include "core/text/DeepLink.h"

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool isNameText(const QString &text)
{
    if (text.size() < 5 || text.size() > 32 || !text.front().isLetter() || text.front().unicode() > 0x7f)
        return false;
    for (QChar c : text) {
        if (c.unicode() > 0x7f || !(c.isLetterOrNumber() || c == QLatin1Char('_')))
            return false;
    }
    return true;
}

struct CheckLink {
    void operator()(const InviteDeepLink &link) const { require(isSafePathSegment(link.code)); }
    void operator()(const StickerPackDeepLink &link) const
    {
        require(isNameText(link.shortName) && link.shortName == link.shortName.toLower());
    }
    void operator()(const ShareDeepLink &link) const
    {
        require(link.code.size() == 22 && isSafePathSegment(link.code));
    }
    void operator()(const NameDeepLink &link) const { require(isNameText(link.name)); }
    void operator()(const MessageDeepLink &link) const
    {
        require(isSafePathSegment(link.chatId));
        require(!link.messageId || isSafePathSegment(*link.messageId));
        require(!link.topicId || isSafePathSegment(*link.topicId));
    }
};

void check(const QUrl &url)
{
    if (const std::optional<DeepLink> link = parseDeepLink(url))
        std::visit(CheckLink{}, *link);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    check(QUrl(QString::fromUtf8(bytes)));
    check(QUrl::fromEncoded(bytes));
    check(QUrl(QString::fromUtf8(bytes), QUrl::StrictMode));
    return 0;
}
