#pragma once

#include <QtCore/QString>

#include <optional>

class SecretChat;
class SecretMessage;

// The words a secret chat is shown with: its peer's name, timer labels, the
// line of a service message and a row's second line.
namespace SecretChatTexts {

// The peer's display name, else the username, else "Unnamed account".
QString peerName(const SecretChat &chat);
// The name up to its first blank.
QString firstName(const QString &name);
// "1 second", "2 minutes", "1 week": the largest unit that fits, whole.
QString ttlLabel(qint64 seconds);
// "45s", "1m", "2h", "1d", "1w": the same units, one letter each.
QString ttlShort(qint64 seconds);
// A timer as a person reads it: "Off" for none, else ttlLabel.
QString ttlChoice(qint64 seconds);
// A service message (timer change, screenshot, undecryptable) as a line.
QString serviceText(const SecretMessage &message, const QString &name);

struct Subtitle {
    QString text;
    // Typing or an incoming request: drawn in the accent colour.
    bool accent = false;
};
// A row's second line from the chat's state and its newest message.
Subtitle subtitle(const SecretChat &chat, const std::optional<SecretMessage> &last);

} // namespace SecretChatTexts
