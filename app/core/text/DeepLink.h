#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>
#include <variant>

// The targets of the app's own links ("kestrano:" and the public web pages).

struct InviteDeepLink {
    QString code;
    bool operator==(const InviteDeepLink &) const = default;
};

struct StickerPackDeepLink {
    QString shortName; // lower-cased
    bool operator==(const StickerPackDeepLink &) const = default;
};

struct ShareDeepLink {
    QString code;
    bool operator==(const ShareDeepLink &) const = default;
};

struct NameDeepLink {
    QString name; // as written
    bool operator==(const NameDeepLink &) const = default;
};

struct MessageDeepLink {
    QString chatId;
    std::optional<QString> messageId;
    std::optional<QString> topicId;
    bool operator==(const MessageDeepLink &) const = default;
};

using DeepLink = std::variant<InviteDeepLink, StickerPackDeepLink, ShareDeepLink, NameDeepLink, MessageDeepLink>;

// The link's target inside the app, or none when the link is not the app's own.
std::optional<DeepLink> parseDeepLink(const QUrl &url);

// The hosts of the built-in web origin that count as the app's own: its host
// and the same host under "www.".
QStringList deepLinkOwnHosts();

// True for an id that can stand as one segment of a request path: not empty,
// not "." or "..", and free of "/", "\", "?", "#", "%" and control characters.
bool isSafePathSegment(const QString &id);

// A readable form of a link target for logs and tests.
QString describeDeepLink(const DeepLink &link);
