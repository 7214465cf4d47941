#pragma once

#include "records/Media.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <chrono>
#include <optional>

class ApiService;

// One player's position keeping: where to resume (this device's entry,
// else the server's for server media) and saving a position (sent to the
// server for server media, then stored on this device with whether the
// server took it). Without a resume key nothing is kept.
class VideoProgressSync {
public:
    using us = std::chrono::microseconds;

    VideoProgressSync(std::optional<QString> resumeKey, std::optional<QString> mediaId, ApiService *api);

    // Never fails: a failed server write leaves the entry unsynced.
    QCoro::Task<> save(us position, us duration) const;
    // The position to offer; none on any failure.
    QCoro::Task<std::optional<us>> resumePosition() const;

private:
    static QCoro::Task<> saveNow(std::optional<QString> key, std::optional<QString> mediaId,
                                 QPointer<ApiService> api, us position, us duration);
    static QCoro::Task<std::optional<us>> resumeNow(std::optional<QString> key,
                                                    std::optional<QString> mediaId, QPointer<ApiService> api);

    std::optional<QString> m_key;
    std::optional<QString> m_mediaId;
    QPointer<ApiService> m_api;
};
