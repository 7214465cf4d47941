/*
 * Aborts a reply that makes no progress: watch() gives it a single-shot timer, and stalled() reads
 * the mark left on the reply when that timer fires.
 */
#include "core/net/ReplyStall.h"

#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>

namespace ReplyStall {

namespace {

constexpr const char *kStalled = "kestranoReplyStalled";

} // namespace

void watch(QNetworkReply *reply, std::chrono::milliseconds limit)
{
    if (reply->isFinished())
        return;
    // A child of the reply: it goes with it, and stops when the reply ends.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        if (!reply->isRunning())
            return;
        // The mark must precede abort(), which emits finished() itself, so handlers of that signal
        // can ask stalled().
        reply->setProperty(kStalled, true);
        reply->abort();
    });
    // Starting a running timer begins the full limit again, so it bounds each silent gap, not the
    // whole transfer.
    const auto progress = [timer, limit] { timer->start(limit); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, progress);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, progress);
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start(limit);
}

bool stalled(const QNetworkReply *reply)
{
    return reply->property(kStalled).toBool();
}

} // namespace ReplyStall
