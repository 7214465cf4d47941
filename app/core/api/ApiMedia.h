#pragma once

#include "records/Media.h"
#include "records/RemovedFile.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <optional>

class ApiService;

// The endpoints on media objects that already exist on the server. Nothing
// under "/media/" is ever kept offline, so these always ask the server.
class ApiMedia {
public:
    ApiMedia() = delete;

    // Fetches a media object by id (the media index renews download addresses with it).
    using Fetcher = std::function<QCoro::Task<Media>(QString)>;

    // A fresh copy, with a fresh download address.
    static QCoro::Task<Media> getMedia(ApiService &api, QString mediaId);
    // getMedia as a function value; it fails as unreachable once the client is gone.
    static Fetcher mediaFetcher(ApiService &api);
    // The saved playback position in whole seconds; none for an answer that
    // is not an object or holds no number there (only a refusal fails).
    static QCoro::Task<std::optional<qint64>> mediaProgress(ApiService &api, QString mediaId);
    // Sends both as seconds with millisecond precision.
    static QCoro::Task<> putMediaProgress(ApiService &api, QString mediaId,
                                          std::chrono::milliseconds position,
                                          std::chrono::milliseconds duration);
    // mode "allow_requests" (people may ask for it back) or "for_good".
    static QCoro::Task<> deleteMedia(ApiService &api, QString mediaId, QString mode);
    // The owner's removed files that people asked for.
    static QCoro::Task<QList<RemovedFile>> listRemovedFiles(ApiService &api);
    static QCoro::Task<> requestRemovedFile(ApiService &api, QString mediaId);
    static QCoro::Task<> withdrawFileRequest(ApiService &api, QString mediaId);
    static QCoro::Task<> closeFileRequests(ApiService &api, QString mediaId);
    // Puts a removed file back from a new upload; the removed media, available again.
    static QCoro::Task<Media> restoreRemovedFile(ApiService &api, QString mediaId, QString sourceMediaId);
    // A relayed secret-chat file arrived.
    static QCoro::Task<> secretMediaReceived(ApiService &api, QString mediaId);
};
