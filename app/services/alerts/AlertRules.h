#pragma once

#include "records/Chat.h"
#include "records/Message.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

// The in-app banner's record: which chat, and the one line it shows. A
// concealed banner (the passcode lock is on) names neither chat nor text.
struct InAppBanner {
    QString chatId;
    QString chatTitle;
    std::optional<QString> senderName;
    QString preview;
    bool concealed = false;

    // The sender, ": " and the preview, or the preview alone.
    QString line() const;
    bool operator==(const InAppBanner &) const = default;
};

// What a new message triggers besides the banner.
enum class DesktopAlert { None, Sound, Notification };

// The rules that decide whether a message alerts at all and whether it gets
// the in-app banner, and the texts the alerts show.
namespace AlertRules {

// The title that replaces every readable text while the passcode lock is on.
inline QString concealedTitle()
{
    return QStringLiteral("New message");
}

// False for own messages, answered calls and muted chats; else the
// account's switch for the chat's type (true without a user record).
bool alertsInApp(const Chat &chat, const std::optional<QJsonObject> &me, const Message &message);
bool bannersInApp(const Chat &chat, const std::optional<QJsonObject> &me, const Message &message,
                  bool previewOn, const std::optional<QString> &chatOnScreen);
DesktopAlert choose(bool allowed, bool foreground, bool onScreen, bool toastsOn);

// The one-line preview of a message; for a notification a captionless file
// shows its file name instead of "File".
QString preview(const Message &message, bool mine, bool fileName);

} // namespace AlertRules
