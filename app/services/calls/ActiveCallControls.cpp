// The controls of a running call: microphone, camera, camera switching,
// screen sharing, attached screens and reactions.
#include "services/calls/ActiveCall.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/net/WebSocketService.h"
#include "services/calls/CallEngine.h"
#include "services/calls/CallMedia.h"
#include "services/calls/CallMediaSession.h"

#include <QtCore/QTimer>

#include <utility>

// Searches from the newest stream to the oldest, because switchCamera appends the new stream and
// leaves the old one in the list. After a switch the new camera is therefore found first. Streams
// without video are passed over, and null means no local stream has a video track. A shared screen
// is held in m_screenStream, so it is not found here.
std::shared_ptr<MediaTrack> ActiveCall::videoTrack() const
{
    for (auto it = m_localStreams.crbegin(); it != m_localStreams.crend(); ++it) {
        const auto tracks = (*it)->tracksOf(MediaKind::Video);
        if (!tracks.isEmpty())
            return tracks.first();
    }
    return nullptr;
}

void ActiveCall::toggleMute()
{
    m_muted = !m_muted;
    // Tracks are disabled rather than stopped, so unmuting needs no new capture. Setting them from
    // the flag, instead of flipping each one, keeps several audio tracks in step.
    for (const auto &stream : std::as_const(m_localStreams)) {
        for (const auto &track : stream->tracksOf(MediaKind::Audio))
            track->setEnabled(!m_muted);
    }
    emit changed();
}

void ActiveCall::toggleCamera()
{
    const auto camera = videoTrack();
    if (!camera)
        return;
    // The flag changes only when there is a track to apply it to. switchCamera reads it later, so
    // a camera turned off stays off across a switch.
    m_cameraOff = !m_cameraOff;
    camera->setEnabled(!m_cameraOff);
    emit changed();
}

QCoro::Task<> ActiveCall::listCameras()
{
    auto self = shared_from_this();
    const QList<CaptureDevice> cameras = CallEngine::get().videoInputs();
    if (m_finished)
        co_return;
    const auto camera = videoTrack();
    // Stays 0 when there is no camera track or its device is not in the list, so the next switch
    // then counts from the first camera.
    int index = 0;
    for (int i = 0; camera && i < cameras.size(); ++i) {
        if (cameras.at(i).id == camera->deviceId())
            index = i;
    }
    m_cameras = cameras;
    m_cameraIndex = index;
    emit changed();
}

QCoro::Task<bool> ActiveCall::switchCamera()
{
    auto self = shared_from_this();
    const auto oldTrack = videoTrack();
    // Having no camera, or a switch already under way, is answered as true: false is kept for a
    // switch that was tried and failed.
    if (!oldTrack || m_switchingCamera)
        co_return true;
    m_switchingCamera = true;
    try {
        if (m_cameras.isEmpty())
            throw RtcError(QStringLiteral("no cameras"));
        // Wraps around the list: with three cameras, index 2 gives (2 + 1) % 3 = 0. A single
        // camera gives 0 again and is reopened. The check for an empty list also keeps the divisor
        // from being zero.
        const int next = (m_cameraIndex + 1) % int(m_cameras.size());
        // Asks for video alone, so the microphone and its mute state are untouched, and
        // getLocalMedia throws instead of falling back to audio. The old camera is still running
        // at this point, so a failure to open the next one leaves the picture as it was.
        auto stream = CallMedia::getLocalMedia(true, false, m_cameras.at(next).id);
        if (m_finished) {
            CallMedia::releaseLocalMedia(stream);
            m_switchingCamera = false;
            co_return true;
        }
        m_localStreams.append(stream);
        const auto newTrack = stream->tracksOf(MediaKind::Video).value(0);
        if (newTrack) {
            newTrack->setEnabled(!m_cameraOff);
            // During a share the sender carries the screen, so the new camera must not replace it.
            // unpublishScreen picks this camera up through videoTrack when the share ends.
            if (!m_screenSharing && m_session)
                m_session->replaceVideoTrack(newTrack);
        }
        oldTrack->stop();
        m_cameraIndex = next;
        emit changed();
        m_switchingCamera = false;
        co_return true;
    } catch (...) {
        m_switchingCamera = false;
        co_return false;
    }
}

bool ActiveCall::mayShareScreen() const
{
    return m_screenCapture && m_mediaReady && !m_finished && video();
}

// Three flags steer a start: m_startingScreenShare spans all of it, m_publishingScreen just the
// publishing step, and m_screenShareStopped records a stop that arrives in between. No text is
// returned when the share succeeds, is refused or is stopped; text means a failure to show the
// user.
QCoro::Task<std::optional<QString>> ActiveCall::startScreenShare(QString sourceId)
{
    // Keeps the call alive across the waits below, which may outlast the last outside reference to
    // it.
    auto self = shared_from_this();
    if (!mayShareScreen() || m_screenSharing || m_startingScreenShare)
        co_return std::nullopt;
    m_startingScreenShare = true;
    // Cleared for each attempt, or a stop from an earlier start would cancel this one.
    m_screenShareStopped = false;
    emit changed();
    try {
        const bool granted = co_await screenConsent()();
        // The call may have ended or the user may have pressed stop while consent was being asked,
        // so both are tested again before anything is captured.
        if (granted && !m_finished && !m_screenShareStopped) {
            m_publishingScreen = true;
            co_await publishScreen(sourceId);
            m_publishingScreen = false;
            if (m_finished) {
                m_startingScreenShare = false;
                co_return std::nullopt;
            }
            // A stop while publishing took back what had been published by
            // then; anything published after it goes the same way.
            if (m_screenShareStopped)
                unpublishScreen();
            else
                m_screenSharing = true;
            m_startingScreenShare = false;
            emit changed();
            co_return std::nullopt;
        }
        m_startingScreenShare = false;
        if (!m_finished)
            emit changed();
        co_return std::nullopt;
    } catch (...) {
        logLine(QStringLiteral("call: could not share the screen: ") + currentExceptionText());
        // Both flags must be reset on failure too: a start flag left set would make each later
        // attempt return at the first check.
        m_publishingScreen = false;
        m_startingScreenShare = false;
        if (!m_finished)
            emit changed();
        // A share the user stopped meanwhile has no failure to show.
        if (m_screenShareStopped)
            co_return std::nullopt;
        co_return QStringLiteral("Couldn't share your screen.");
    }
}

QCoro::Task<> ActiveCall::publishScreen(QString sourceId)
{
    auto stream = CallEngine::get().displayMedia(sourceId);
    const auto track = stream->tracksOf(MediaKind::Video).value(0);
    // The stream is not yet in m_screenStream here, so unpublishScreen could not release it and it
    // is released on the spot. A missing track is raised as an error, while a finished call just
    // ends quietly.
    if (!track || m_finished) {
        CallMedia::releaseLocalMedia(stream);
        if (!track)
            throw RtcError(QStringLiteral("no screen track"));
        co_return;
    }
    // Stored before the sender is switched, so a stop can find the stream and release it.
    m_screenStream = stream;
    if (m_session)
        m_session->replaceVideoTrack(track, true);
}

void ActiveCall::stopScreenShare()
{
    // Before publishing begins, setting the flag is enough, as startScreenShare tests it after
    // consent. A second stop finds the flag already true and does nothing more.
    if (m_startingScreenShare) {
        // A stop during the start wins: the start ends unshared. A publish
        // under way is taken back now, so the screen is captured and sent
        // no longer than it takes to answer.
        if (!std::exchange(m_screenShareStopped, true) && m_publishingScreen)
            unpublishScreen();
        return;
    }
    if (!m_screenSharing)
        return;
    m_screenSharing = false;
    emit changed();
    unpublishScreen();
}

void ActiveCall::unpublishScreen()
{
    // Emptying the member first makes a repeated call harmless to the stream: a stop during
    // publishing and the end of startScreenShare can both come here, and the later one finds null
    // unless a new stream was stored in between.
    auto screen = std::exchange(m_screenStream, nullptr);
    const auto camera = videoTrack();
    if (camera && !m_finished && m_session) {
        try {
            m_session->replaceVideoTrack(camera);
        } catch (...) {
            // The camera stays off the sender.
        }
    }
    CallMedia::releaseLocalMedia(screen);
}

void ActiveCall::attachScreen()
{
    ++m_screens;
    notifySoon();
}

void ActiveCall::detachScreen()
{
    // Held at zero, so a detach without a matching attach does not make the count negative and
    // swallow the next attach.
    m_screens = std::max(0, m_screens - 1);
    notifySoon();
}

void ActiveCall::notifySoon()
{
    // The signal is emitted from the event loop, after the attaching or detaching code has
    // returned. With the call as context, the timer does nothing once the call is destroyed, and
    // m_closed is read when it fires, not when it is set.
    QTimer::singleShot(0, this, [this] {
        if (!m_closed)
            emit changed();
    });
}

void ActiveCall::sendReaction(const QString &emoji)
{
    // Without a socket the reaction is dropped; it is not queued for later.
    if (m_socket)
        m_socket->send(QStringLiteral("call.reaction"),
                       {{QStringLiteral("call_id"), m_callId}, {QStringLiteral("emoji"), emoji}});
}
