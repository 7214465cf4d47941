/*
 * Decides from a message, its chat and the user record whether to alert, and builds the preview
 * text. alertsInApp is the base rule: bannersInApp adds the conditions of the banner to it, and
 * choose takes its result as allowed. Nothing here keeps state.
 */
#include "services/alerts/AlertRules.h"

#include "records/MessageTexts.h"

using namespace Qt::StringLiterals;

QString InAppBanner::line() const
{
    return senderName ? *senderName + u": "_s + preview : preview;
}

namespace AlertRules {

bool alertsInApp(const Chat &chat, const std::optional<QJsonObject> &me, const Message &message)
{
    if (me && message->senderId == me->value(u"id"_s).toString())
        return false;
    if (message->type == u"call") {
        // A call without a call record is treated like an answered one and stays silent.
        const std::optional<MessageCall> &call = message.extra().call;
        if (!call || (call->outcome != u"missed" && call->outcome != u"cancelled"))
            return false;
    }
    if (chat->isMuted)
        return false;
    if (!me)
        return true;
    // A missing or non-boolean switch counts as on.
    auto switchOn = [&](const QString &key) { return me->value(key).toBool(true); };
    if (chat->type == u"direct")
        return switchOn(u"notify_direct"_s);
    if (chat->type == u"group")
        return switchOn(u"notify_groups"_s);
    if (chat->type == u"channel")
        return switchOn(u"notify_channels"_s);
    return true;
}

bool bannersInApp(const Chat &chat, const std::optional<QJsonObject> &me, const Message &message,
                  bool previewOn, const std::optional<QString> &chatOnScreen)
{
    // With no chat on screen the optional is empty and differs from any chat id, so the banner may
    // show.
    return previewOn && chatOnScreen != message->chatId && alertsInApp(chat, me, message);
}

DesktopAlert choose(bool allowed, bool foreground, bool onScreen, bool toastsOn)
{
    // The open chat silences the alert only in the foreground: allowed, in the background, on
    // screen and with toasts on still gives Notification.
    if (!allowed || (foreground && onScreen))
        return DesktopAlert::None;
    if (foreground || !toastsOn)
        return DesktopAlert::Sound;
    return DesktopAlert::Notification;
}

QString preview(const Message &message, bool mine, bool fileName)
{
    const Media *media = message->media.get();
    // A body of nothing but spaces counts as no caption.
    if (fileName && message->type == u"document" && media && media->fileName &&
        message->body.value_or(QString()).trimmed().isEmpty())
        return *media->fileName;
    PreviewFacts facts;
    facts.call = message.extra().call;
    facts.mine = mine;
    if (media) {
        facts.audioKind = media->audioKind;
        if (media->isMusic())
            facts.audioTitle = media->trackTitle();
        facts.mimeType = media->mimeType;
        facts.videoKind = media->videoKind;
    }
    if (message->sticker)
        facts.stickerEmoji = message->sticker->emoji;
    return messagePreview(message->type, message->body, facts);
}

} // namespace AlertRules
