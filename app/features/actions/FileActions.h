#pragma once

#include "records/Media.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>

#include <exception>
#include <functional>
#include <optional>

class QWidget;

// What the message menu does with a message's file beyond saving it to disk:
// copying a photo to the clipboard, adding the file to the user's cloud
// storage (with the storage-full dialog when there is no room). Every outcome is told in snack bars of the
// window that was current when the action started; nothing is raised.
namespace FileActions {

// The first frame of an encoded image as PNG bytes; empty when the bytes do
// not decode.
QByteArray asPng(const QByteArray &encoded);

// Puts the media's picture on the clipboard ("Image copied"), downloading it
// for the chat first when there is no local copy; any failure shows
// "Couldn't copy the image.".
QCoro::Task<> copyImage(QPointer<QWidget> context, Media media, std::optional<QString> chatId);

// Adds the media to the user's cloud storage and tells the outcome.
QCoro::Task<> saveToCloud(QPointer<QWidget> context, Media media);
// The snack-bar text for a failed save to the cloud; none when the failure is
// a full storage (the dialog tells it instead).
std::optional<QString> saveToCloudFailure(const std::exception_ptr &error);

// The body of the storage-full dialog from the refusal's "used" and "limit".
QString storageFullText(const std::optional<QJsonObject> &details);
// "Your storage is full" with "Not now", and "Manage storage" (which runs
// onManage after closing) when onManage is given; completes when it closes.
QCoro::Task<> showStorageFullDialog(QWidget *context, std::optional<QJsonObject> details,
                                    std::function<void()> onManage = {});

} // namespace FileActions
