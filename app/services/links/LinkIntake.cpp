#include "services/links/LinkIntake.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/channel/MethodChannel.h"
#include "services/links/ShareIntake.h"
#include "services/media/ExternalVideo.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

LinkIntake &LinkIntake::instance()
{
    static LinkIntake *intake = new LinkIntake();
    return *intake;
}

void LinkIntake::listen(MethodChannel *links)
{
    m_channel = links;
    if (!links)
        return;
    links->setHandler([](QString method, QVariant args) -> QCoro::Task<QVariant> {
        const bool text = args.typeId() == QMetaType::QString;
        // Every hand-over is taken in; one that is not a text (another
        // platform's map form of a video) has nothing to open here.
        if (method == QLatin1String("link") || method == QLatin1String("video")) {
            if (text)
                LinkIntake::instance().take({method == QLatin1String("video"), args.toString()});
            co_return true;
        }
        // Files and text a later start shares ("--share"): they wait in the
        // share intake for the home shell.
        if (text && method == QLatin1String("share")) {
            std::optional<SharedContent> shared = ShareIntake::fromHandOff(args.toString());
            if (!shared)
                throw MethodChannelError(QStringLiteral("bad_args"), QStringLiteral("not a share"));
            ShareIntake::instance().offer(std::move(*shared));
            co_return true;
        }
        throw MethodChannelError::notImplementedError(method);
    });
}

void LinkIntake::start(MethodChannel *links, const QStringList &arguments)
{
    if (links != m_channel)
        listen(links);
    // What follows "--share" is shared content, not a video to open.
    const qsizetype share = arguments.indexOf(QStringLiteral("--share"));
    if (const std::optional<ExternalVideo> video =
            ExternalVideo::fromArgs(share < 0 ? arguments : arguments.mid(0, share)))
        pass({true, video->uri});
    runDetached(askInitial(links), QStringLiteral("links"),
                QStringLiteral("could not read the start-up link"));
}

QCoro::Task<> LinkIntake::askInitial(QPointer<MethodChannel> channel)
{
    QVariant answer;
    try {
        if (channel)
            answer = co_await channel->invoke(QStringLiteral("initial"));
    } catch (...) {
        logLine(QStringLiteral("links"), QStringLiteral("could not read the start-up link"),
                currentExceptionText());
    }
    if (answer.typeId() == QMetaType::QString && !answer.toString().isEmpty())
        pass({false, answer.toString()});
    // The start-up link first, then what the host handed over meanwhile.
    m_started = true;
    flush();
}

QString LinkIntake::takeLink()
{
    return std::exchange(m_link, QString());
}

void LinkIntake::take(Handed handed)
{
    if (!m_started) {
        m_waiting.append(std::move(handed));
        return;
    }
    pass(handed);
}

void LinkIntake::flush()
{
    for (const Handed &handed : std::exchange(m_waiting, {}))
        pass(handed);
}

void LinkIntake::pass(const Handed &handed)
{
    if (handed.video) {
        emit videoReceived(handed.text);
        // The in-app player takes files it can play; the opener waits for it.
        if (const std::optional<ExternalVideo> video = ExternalVideo::fromArgs({handed.text}))
            ExternalVideo::open(*video);
        return;
    }
    // Only an address is kept; the link held already is not told again.
    if (!isAddress(handed.text) || handed.text == m_link)
        return;
    m_link = handed.text;
    emit linkReceived(handed.text);
}

bool LinkIntake::isAddress(const QString &text)
{
    return !text.trimmed().isEmpty() && QUrl(text, QUrl::StrictMode).isValid();
}
