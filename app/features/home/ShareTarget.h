#pragma once

#include "services/links/SharedContent.h"

#include <QCoro/QCoroTask>

class QWidget;

// Sends what another application shared with this one: says which files
// could not be taken, asks for the chat ("Share to…"), then opens that chat
// with the content, on top of the home page alone. The conversation puts a
// lone text into its composer and offers files in the share preview.
namespace ShareTarget {

QCoro::Task<> openShare(QWidget *context, SharedContent content);
// The snack bar text for skipped files ("video.mp4 is too large to send (and
// 2 more)."); empty when none was skipped.
QString skippedText(const QList<SharedContent::Skipped> &skipped);

} // namespace ShareTarget
