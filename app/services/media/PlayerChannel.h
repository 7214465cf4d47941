#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

class MethodChannel;

// The "kestrano/player" channel: the newest video player answers its
// "pipChanged" notice. A player claims it when it starts and releases it
// when it ends; a release by an older player leaves the newer one's claim.
class PlayerChannel {
public:
    PlayerChannel() = delete;

    static MethodChannel &channel();
    static void claim(QObject *owner, std::function<void(bool)> pictureInPicture);
    static void release(QObject *owner);
};
