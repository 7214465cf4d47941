#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QStringList>

#include <functional>

class QWidget;

// The one way the app asks the system's open-file dialog (the desktop portal
// where the platform has one) for files: several at once, images and videos
// only for the gallery, or the given extensions. A cancelled dialog answers
// an empty list.
namespace FilePicking {

struct Request {
    bool gallery = false;
    // When not empty, only these extensions (without dots).
    QStringList extensions;
    bool single = false;
};

QCoro::Task<QStringList> pick(QWidget *context, Request request);
inline QCoro::Task<QStringList> pickWithFilePicker(QWidget *context, bool gallery)
{
    return pick(context, Request{gallery, {}, false});
}

// Replaces the system dialog (tests); an empty function restores it.
using Picker = std::function<QCoro::Task<QStringList>(Request)>;
void setPicker(Picker picker);

} // namespace FilePicking
