/*
 * Stands in for a group room that cannot work: connect() fails with the stored reason and the
 * other actions complete at once.
 */
#include "services/calls/UnavailableGroupRoom.h"

#include "core/webrtc/RtcTypes.h"

QCoro::Task<> UnavailableGroupRoom::connect(QString, QString, bool)
{
    throw RtcError(QStringLiteral("room client unavailable: ") + m_reason);
    // Never reached, but it makes this a coroutine, so the error is raised on await.
    co_return;
}

QCoro::Task<> UnavailableGroupRoom::disconnect()
{
    co_return;
}

QCoro::Task<> UnavailableGroupRoom::setMicrophone(bool)
{
    co_return;
}

QCoro::Task<> UnavailableGroupRoom::setCamera(bool)
{
    co_return;
}

QCoro::Task<> UnavailableGroupRoom::setSpeaker(bool)
{
    co_return;
}

QCoro::Task<> UnavailableGroupRoom::setScreenShare(bool, QString)
{
    co_return;
}

QCoro::Task<> UnavailableGroupRoom::switchCamera()
{
    co_return;
}
