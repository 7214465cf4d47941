/*
 * Uploads a file and then schedules a message that refers to it by the media id the upload
 * returned, so the upload has to finish first; a failure in either step ends the task with its
 * exception.
 */
#include "services/media/ScheduledMediaUpload.h"

#include "core/api/ApiMessages.h"
#include "core/net/ApiException.h"
#include "services/media/MediaTypes.h"
#include "services/media/MediaUploader.h"

QCoro::Task<ScheduledMessage> ScheduledMediaUpload::run(ApiService &api, Request request)
{
    MediaUploader::Options upload;
    upload.asFile = request.category == MediaCategory::Document;
    if (request.category == MediaCategory::Audio)
        upload.audioKind = QStringLiteral("music");
    const Media media = co_await MediaUploader(api).upload(request.path, request.mimeType, upload);
    ScheduleOptions schedule;
    schedule.mediaId = media.id;
    schedule.silent = request.silent;
    schedule.topicId = request.topicId;
    schedule.type = MediaTypes::categoryName(request.category);
    // Entities mark up the caption's text, so without a caption they are not sent.
    if (request.caption)
        schedule.entities = request.entities;
    co_return co_await ApiMessages::scheduleMessage(api, request.chatId, request.caption, request.sendAt,
                                                    schedule);
}

// Gives "clip.mp4: " and the reason. The error must not be null, because it is rethrown here to
// find its type.
QString ScheduledMediaUpload::failureText(const QString &name, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &refusal) {
        return name + QStringLiteral(": ") + refusal.message();
    } catch (...) {
        return name + QStringLiteral(": couldn't schedule it.");
    }
}
