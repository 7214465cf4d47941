/*
 * Keeps one process-wide record of the player that last claimed the channel and puts that player's
 * handler on it; a claim replaces both, and a release clears the handler only when no other living
 * player holds the claim.
 */
#include "services/media/PlayerChannel.h"

#include "core/channel/MethodChannel.h"

namespace PlayerChannelState {
QPointer<QObject> &owner()
{
    static QPointer<QObject> current;
    return current;
}
} // namespace PlayerChannelState

MethodChannel &PlayerChannel::channel()
{
    static MethodChannel channel(QStringLiteral("kestrano/player"));
    return channel;
}

void PlayerChannel::claim(QObject *owner, std::function<void(bool)> pictureInPicture)
{
    PlayerChannelState::owner() = owner;
    QPointer<QObject> guard(owner);
    channel().setHandler([guard, pictureInPicture](QString method, QVariant args) -> QCoro::Task<QVariant> {
        if (method != QLatin1String("pipChanged"))
            throw MethodChannelError::notImplementedError(method);
        if (guard)
            pictureInPicture(args.toBool());
        co_return QVariant();
    });
}

void PlayerChannel::release(QObject *owner)
{
    QPointer<QObject> &current = PlayerChannelState::owner();
    // A null current means the last claimant is already destroyed, so whoever releases may clear
    // the handler.
    if (current == owner || !current)
        channel().setHandler({});
}
