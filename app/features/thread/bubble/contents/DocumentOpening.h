#pragma once

#include "records/Media.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <optional>

class BubbleMedia;
class QWidget;

// What a tap on a received file does: small text files open in the app's
// own viewer; other files are downloaded on the first tap and handed to
// another application on the next one. Nothing from another person is
// opened without that tap, and a file that can run code is opened only
// after a question that names its type.
namespace DocumentOpening {

// The question asked before a program or script opens, naming its type.
QString runnableQuestion(const QString &path, const QString &fileName);

// True when the file may go to another application: at once for a file that
// cannot run, else after the question (by name or by content) is answered yes.
QCoro::Task<bool> confirmRunnable(QWidget *context, QString path, QString fileName);

// Opens the media's file (tap on the row). `external` skips the text viewer.
QCoro::Task<> open(QPointer<QWidget> context, QPointer<BubbleMedia> media, Media file,
                   std::optional<QString> chatId, bool external = false);
// "OPEN WITH": asks the desktop for the application chooser, handing it
// the open file itself (never a command line); without a chooser the
// default application opens it, after the same question for programs.
QCoro::Task<> openWith(QPointer<QWidget> context, QPointer<BubbleMedia> media, Media file);

// The chooser behind openWith (tests replace it): true when the desktop took
// the file. An empty function restores the desktop portal.
using Chooser = std::function<bool(const QString &path)>;
void setChooser(Chooser chooser);
// The question behind the runnable check (tests replace it); an empty
// function restores the dialog.
using Confirm = std::function<QCoro::Task<bool>(QWidget *context, QString text)>;
void setConfirm(Confirm confirm);

} // namespace DocumentOpening
