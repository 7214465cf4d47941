/*
 * Gathers links and video files from the command line, the host's answer to "initial" and later
 * calls on the channel. Links are stored and announced, waiting in m_link until taken; videos are
 * announced and opened at once without being stored. A new link replaces one not yet taken.
 */
#include "services/LinkIntake.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/channel/MethodChannel.h"
#include "services/media/ExternalVideo.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

LinkIntake &LinkIntake::instance()
{
    // Allocated and never deleted, so the object stays valid while other statics are torn down at
    // exit.
    static LinkIntake *intake = new LinkIntake();
    return *intake;
}

void LinkIntake::start(MethodChannel *links, const QStringList &arguments)
{
    offerVideo(arguments);
    if (!links)
        return;
    links->setHandler([](QString method, QVariant args) -> QCoro::Task<QVariant> {
        if (method == QLatin1String("link") && args.typeId() == QMetaType::QString) {
            LinkIntake::instance().offerLink(args.toString());
            co_return true;
        }
        if (method == QLatin1String("video") && args.typeId() == QMetaType::QString) {
            LinkIntake::instance().offerVideo({args.toString()});
            co_return true;
        }
        throw MethodChannelError::notImplementedError(method);
    });
    runDetached(askInitial(links), QStringLiteral("links"),
                QStringLiteral("could not read the start-up link"));
}

QCoro::Task<> LinkIntake::askInitial(QPointer<MethodChannel> channel)
{
    // The QPointer is null if the channel has already been destroyed.
    if (!channel)
        co_return;
    const QVariant answer = co_await channel->invoke(QStringLiteral("initial"));
    if (answer.typeId() == QMetaType::QString && !answer.toString().isEmpty())
        instance().offerLink(answer.toString());
}

void LinkIntake::offerVideo(const QStringList &arguments)
{
    const std::optional<ExternalVideo> video = ExternalVideo::fromArgs(arguments);
    if (!video)
        return;
    emit videoReceived(video->uri);
    ExternalVideo::open(*video);
}

QString LinkIntake::takeLink()
{
    return std::exchange(m_link, QString());
}

void LinkIntake::offerLink(const QString &link)
{
    // Stored before the signal, so a listener can call takeLink() straight from its slot.
    m_link = link;
    emit linkReceived(link);
}
