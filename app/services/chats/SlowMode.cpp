/*
 * Works out how long a group member must wait before writing again. The wait comes either from the
 * user's own latest message in the loaded list or from the server's refusal, and label turns a
 * wait into minutes and seconds. Nothing is stored, and the caller supplies the current time.
 */
#include "services/chats/SlowMode.h"

#include "core/net/ApiException.h"
#include "records/IsoTime.h"

#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

bool SlowMode::applies(const Chat &chat)
{
    return chat->type == u"group" && chat->more().slowModeSeconds.value_or(0) > 0 &&
           chat->myRole == u"member"_s && !chat->isOwner;
}

std::optional<QDateTime> SlowMode::until(const Chat &chat, const QList<Message> &ascending,
                                         const std::optional<QString> &userId, const QDateTime &now)
{
    if (!applies(chat) || !userId)
        return std::nullopt;
    // Walks from the newest message back and decides on the first one by this user. Sent at
    // 12:00:00 with 30 seconds, it gives 12:00:30 until that moment and none from then on.
    for (auto it = ascending.crbegin(); it != ascending.crend(); ++it) {
        if ((*it)->senderId != *userId)
            continue;
        const std::optional<QDateTime> sent = parseIsoTime((*it)->createdAt);
        if (!sent)
            return std::nullopt;
        // The value is present because applies() has required it to be above zero.
        const QDateTime end = sent->addSecs(*chat->more().slowModeSeconds);
        if (end > now)
            return end.toLocalTime();
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> SlowMode::waitFrom(const std::exception_ptr &error,
                                                            std::optional<qint64> fallbackSeconds)
{
    if (!error)
        return std::nullopt;
    try {
        // Rethrowing is how the type behind an exception_ptr is found.
        std::rethrow_exception(error);
    } catch (const ApiException &refusal) {
        if (refusal.code() != u"slow_mode")
            return std::nullopt;
        static const QRegularExpression digits(u"\\d+"_s);
        const QRegularExpressionMatch match = digits.match(refusal.message());
        bool ok = false;
        // The first run of digits is the wait, so "Wait 25 seconds" gives 25. A missing or
        // overflowing number leaves `ok` false and the fallback is used.
        const qint64 seconds = match.hasMatch() ? match.captured().toLongLong(&ok) : 0;
        if (ok)
            return std::chrono::seconds(seconds);
        if (fallbackSeconds)
            return std::chrono::seconds(*fallbackSeconds);
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

QString SlowMode::label(std::chrono::milliseconds wait)
{
    // Rounds up so that 0:00 shows only once the wait is over: 61001 ms gives 62 seconds, "1:02".
    const qint64 seconds = std::max<qint64>(0, (wait.count() + 999) / 1000);
    return u"%1:%2"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
