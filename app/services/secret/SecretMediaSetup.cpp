/*
 * Plugs the app's media services into the function slots of the shared SecretMediaTools object,
 * where secret chats find them. Services whose signatures fit are assigned directly, while the
 * small functions here adapt the others' types. A static initialiser calls install(), so no other
 * code has to.
 */
#include "services/secret/SecretMediaSetup.h"

#include "e2e/SecretMediaTools.h"
#include "services/media/FilesInUse.h"
#include "services/media/MediaTypes.h"
#include "services/media/MediaUploader.h"
#include "services/media/PhotoCompression.h"

namespace {

QCoro::Task<std::optional<SecretMediaTools::Photo>> encodePhoto(QString path, int maxSide)
{
    const std::optional<PhotoCompression::EncodedPhoto> photo =
        co_await PhotoCompression::encodePhoto(path, maxSide);
    if (!photo)
        co_return std::nullopt;
    co_return SecretMediaTools::Photo{photo->width, photo->height, photo->jpeg};
}

QCoro::Task<QString> upload(ApiService &api, QString path, QString mimeType, QString secretChatId,
                            SecretMediaTools::UploadControl control)
{
    MediaUploader::Options options;
    options.secretChatId = secretChatId;
    options.isCancelled = std::move(control.isCancelled);
    options.onProgress = std::move(control.onProgress);
    // The temporary uploader lives until the full expression ends, so it outlasts the awaited
    // upload. The api is held by reference and must stay alive as long.
    const Media media = co_await MediaUploader(api).upload(path, mimeType, options);
    co_return media.id;
}

std::shared_ptr<void> holdFiles(const QStringList &paths)
{
    // The shared pointer hides the type but keeps the right deleter: the leases are destroyed when
    // its last copy goes.
    return std::make_shared<std::vector<FilesInUse::Lease>>(FilesInUse::holdAll(paths));
}

[[maybe_unused]] const bool installedOnLoad = (SecretMediaSetup::install(), true);

} // namespace

void SecretMediaSetup::install()
{
    SecretMediaTools &tools = SecretMediaTools::installed();
    tools.mimeTypeOf = &MediaTypes::mimeTypeForFilename;
    tools.compressesAsPhoto = &PhotoCompression::compressesAsPhoto;
    tools.encodePhoto = &encodePhoto;
    tools.upload = &upload;
    tools.holdFiles = &holdFiles;
}
