#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

class ApiService;

// What secret chats take from the app's media services, which sit in the
// layer above the engine: the one table of types, the re-encoding of photos
// and the media upload client, so that a secret chat sends pictures and
// files exactly as every other chat does. The services hand them in when
// the app library loads (services/secret/SecretMediaSetup.cpp).
class SecretMediaTools {
public:
    struct Photo {
        int width = 0;
        int height = 0;
        QByteArray jpeg;
    };
    struct UploadControl {
        std::function<bool()> isCancelled;
        std::function<void(double)> onProgress;
    };

    // The MIME type of a file name.
    std::function<QString(const QString &name)> mimeTypeOf;
    // Whether a file of that type is re-encoded before it is sent.
    std::function<bool(const QString &mimeType)> compressesAsPhoto;
    // The photo as JPEG at most maxSide on its longer side, flattened onto
    // white, encoded off the UI thread; none when it cannot be decoded.
    std::function<QCoro::Task<std::optional<Photo>>(QString path, int maxSide)> encodePhoto;
    // Uploads a file, streamed and in resumable parts when large; answers
    // the media id.
    std::function<QCoro::Task<QString>(ApiService &api, QString path, QString mimeType, QString secretChatId,
                                       UploadControl control)>
        upload;
    // Holds files against "Clear cache" until the handle is let go.
    std::function<std::shared_ptr<void>(const QStringList &paths)> holdFiles;

    static SecretMediaTools &installed();
};
