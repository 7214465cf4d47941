/*
 * Turns chat and message state into the English text that secret-chat lists and screens show. The
 * functions keep no state and build on each other: subtitle takes the first word of peerName and
 * passes it to serviceText, which words timer changes with ttlLabel. Durations are cut down to one
 * whole unit, never rounded up.
 */
#include "services/secret/SecretChatTexts.h"

#include "e2e/SecretChat.h"
#include "e2e/SecretMessage.h"

namespace SecretChatTexts {

QString peerName(const SecretChat &chat)
{
    const QJsonObject peer = chat.peer();
    // The order of the keys is the order of preference. A value of blanks alone is passed over
    // like a missing one, but a usable value is returned untrimmed.
    for (const char *key : {"display_name", "username"}) {
        const QString value = peer.value(QLatin1String(key)).toString();
        if (!value.trimmed().isEmpty())
            return value;
    }
    return QStringLiteral("Unnamed account");
}

QString firstName(const QString &name)
{
    const qsizetype blank = name.indexOf(QLatin1Char(' '));
    return blank < 0 ? name : name.left(blank);
}

QString ttlLabel(qint64 seconds)
{
    struct Unit {
        qint64 size;
        const char *word;
    };
    // Largest unit first, because the loop below returns at the first one that fits. 90000 seconds
    // is under a week but over a day, so it gives 90000 / 86400 = 1, "1 day", and the rest is
    // dropped.
    static constexpr Unit kUnits[] = {{604800, "week"}, {86400, "day"}, {3600, "hour"}};
    auto label = [](qint64 n, const char *word) {
        return QString::number(n) + QLatin1Char(' ') + QLatin1String(word) +
               (n == 1 ? QString() : QStringLiteral("s"));
    };
    for (const Unit &unit : kUnits) {
        if (seconds >= unit.size)
            return label(seconds / unit.size, unit.word);
    }
    // Under an hour only seconds and minutes remain: 59 gives "59 seconds", 60 gives "1 minute"
    // and 150 gives "2 minutes".
    return seconds < 60 ? label(seconds, "second") : label(seconds / 60, "minute");
}

QString ttlShort(qint64 seconds)
{
    // For whole seconds, "> 604799" is the same bound as ">= 604800" in ttlLabel, so both
    // functions change unit at the same values. Keep the two in step.
    if (seconds > 604799)
        return QString::number(seconds / 604800) + QLatin1Char('w');
    if (seconds > 86399)
        return QString::number(seconds / 86400) + QLatin1Char('d');
    if (seconds > 3599)
        return QString::number(seconds / 3600) + QLatin1Char('h');
    if (seconds < 60)
        return QString::number(seconds) + QLatin1Char('s');
    return QString::number(seconds / 60) + QLatin1Char('m');
}

QString ttlChoice(qint64 seconds)
{
    return seconds == 0 ? QStringLiteral("Off") : ttlLabel(seconds);
}

QString serviceText(const SecretMessage &message, const QString &name)
{
    const QString kind = message.kind();
    if (kind == QLatin1String("ttl")) {
        // A ttl of 0 means the timer was switched off, so it gets its own sentence instead of "0
        // seconds".
        const qint64 ttl = message.ttl();
        if (message.out())
            return ttl != 0 ? QStringLiteral("You set the self-destruct timer to ") + ttlLabel(ttl)
                            : QStringLiteral("You disabled the self-destruct timer");
        return ttl != 0 ? name + QStringLiteral(" set the self-destruct timer to ") + ttlLabel(ttl)
                        : name + QStringLiteral(" disabled the self-destruct timer");
    }
    if (kind == QLatin1String("screenshot"))
        return message.out() ? QStringLiteral("You took a screenshot!")
                             : name + QStringLiteral(" took a screenshot!");
    if (kind == QLatin1String("key_changed"))
        return name + QStringLiteral("'s encryption key changed. Compare the new key with them before you "
                                     "share anything private.");
    if (kind == QLatin1String("new_device"))
        return QStringLiteral("Messages from ") + name +
               QStringLiteral("'s new device can't be read in this chat. Start a new secret chat with them.");
    // Any kind not handled above ends here, so a new service kind needs its own branch or it will
    // read as a decryption failure.
    return QStringLiteral("Couldn't decrypt this message");
}

Subtitle subtitle(const SecretChat &chat, const std::optional<SecretMessage> &last)
{
    // The order of the checks is the priority: typing hides everything else, and a waiting request
    // comes before the key exchange and the messages.
    if (chat.peerTyping())
        return {QStringLiteral("typing…"), true};
    if (chat.isIncomingRequest())
        return {QStringLiteral("wants to start a secret chat"), true};
    const QString first = firstName(peerName(chat));
    if (!chat.ready()) {
        // Only the side that started the chat waits for an answer; any other chat that is not
        // ready shows the key exchange.
        if (chat.isInitiator() && chat.status() == QLatin1String("pending"))
            return {QStringLiteral("Waiting for ") + first + QStringLiteral(" to accept…")};
        return {QStringLiteral("Exchanging encryption keys…")};
    }
    if (!last)
        return {QStringLiteral("Secret chat started")};
    if (last->isService())
        return {serviceText(*last, first)};
    const QString body = last->body().value_or(QString());
    // Text wins over the kind of media, so a photo with a caption shows the caption and the labels
    // below serve media without text.
    if (!body.isEmpty() || !last->hasMedia())
        return {last->out() ? QStringLiteral("You: ") + body : body};
    const QString mime = last->media().value(QStringLiteral("mime")).toString();
    if (mime.startsWith(QLatin1String("image/")))
        return {QStringLiteral("Photo")};
    if (mime.startsWith(QLatin1String("video/")))
        return {QStringLiteral("Video")};
    if (mime.startsWith(QLatin1String("audio/")))
        return {QStringLiteral("Voice message")};
    return {QStringLiteral("File")};
}

} // namespace SecretChatTexts
