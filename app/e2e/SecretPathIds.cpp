// The id rule of secret-chat paths, apart from the folders themselves so
// that the payload decoder (and its fuzz target) needs no storage layer.
#include "e2e/SecretPaths.h"

#include <stdexcept>

bool SecretPaths::isAsciiAlnum(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool SecretPaths::isPathSafeId(const QString &id)
{
    if (id.isEmpty())
        return false;
    for (QChar c : id) {
        if (!isAsciiAlnum(c) && c != u'-' && c != u'_')
            return false;
    }
    return true;
}

void SecretPaths::requirePathSafe(const QString &id, const char *what)
{
    if (!isPathSafeId(id))
        throw std::invalid_argument(std::string("unsafe ") + what + " for a path");
}
