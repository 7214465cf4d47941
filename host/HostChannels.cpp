/*
 * Carries calls between the window and the app over two channels, each a linked pair of ends.
 * Calls from the app reach the handlers set on the host ends: the links handler gives out the
 * starting link, the window handler passes its work to a plain function that calls the window or
 * the autostart entry. Calls to the app go the other way through one coroutine that nobody awaits,
 * so its failures end in the log.
 */
#include "HostChannels.h"

#include "AutostartEntry.h"
#include "HostLog.h"
#include "HostWindow.h"

#include <QtCore/QVariantHash>
#include <QtCore/QVariantMap>

#include <utility>

namespace {

const QString kLinksChannel = QStringLiteral("kestrano/links");
const QString kWindowChannel = QStringLiteral("kestrano/window");
const QString kBadArgs = QStringLiteral("bad_args");

// Strict on purpose: toBool() would also accept a number or a text, so 1 or "yes" is refused here
// instead of converted.
bool isBool(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool;
}

// A text argument under key, or empty when args is not a map, the key is
// missing or its value is not a text.
QString textArgument(const QVariant &args, const QString &key)
{
    QVariant value;
    if (args.typeId() == QMetaType::QVariantMap)
        value = args.toMap().value(key);
    else if (args.typeId() == QMetaType::QVariantHash)
        value = args.toHash().value(key);
    // The type is tested first because toString() would turn a number such as 5 into the text "5".
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Sends one call to the app without awaiting it where it is started; a
// failure (no handler yet, an error answer) is only logged. QCoro tasks start
// eagerly and free themselves when done.
QCoro::Task<> deliver(QPointer<MethodChannel> channel, QString method, QVariant argument)
{
    // No caller awaits this task, so an exception that left it would go unnoticed. The parameters
    // are values, so they outlive the return of send() while the call is suspended.
    try {
        if (channel)
            co_await channel->invoke(method, std::move(argument));
    } catch (const MethodChannelError &error) {
        hostLog(QStringLiteral("\"%1\" not delivered").arg(method), error.toString());
    } catch (const std::exception &error) {
        hostLog(QStringLiteral("\"%1\" not delivered").arg(method), QString::fromUtf8(error.what()));
    }
}

} // namespace

HostChannels::HostChannels(HostWindow &window, const AutostartEntry &autostart, QByteArray pendingLink,
                           QObject *parent)
    : QObject(parent), m_window(window), m_autostart(autostart),
      m_pendingLink(QString::fromUtf8(pendingLink)), m_hostLinks(kLinksChannel), m_appLinks(kLinksChannel),
      m_hostWindow(kWindowChannel), m_appWindow(kWindowChannel)
{
    MethodChannel::link(m_hostLinks, m_appLinks);
    MethodChannel::link(m_hostWindow, m_appWindow);
    m_hostLinks.setHandler(
        [this](QString method, QVariant args) { return handleLinks(std::move(method), std::move(args)); });
    m_hostWindow.setHandler(
        [this](QString method, QVariant args) { return handleWindow(std::move(method), std::move(args)); });
}

HostChannels::~HostChannels()
{
    // Calls that arrive once the window is going are not handled.
    m_hostLinks.setHandler({});
    // Both handlers capture this, so they are emptied while all members still exist.
    m_hostWindow.setHandler({});
}

void HostChannels::sendLink(const QString &link)
{
    send(QStringLiteral("link"), link);
}

void HostChannels::sendVideo(const QString &path)
{
    send(QStringLiteral("video"), path);
}

void HostChannels::sendShare(const QString &payload)
{
    send(QStringLiteral("share"), payload);
}

void HostChannels::send(const QString &method, const QString &text)
{
    deliver(QPointer<MethodChannel>(&m_hostLinks), method, QVariant(text));
}

QCoro::Task<QVariant> HostChannels::handleLinks(QString method, QVariant args)
{
    Q_UNUSED(args);
    // In a coroutine the exception is kept in the task and thrown where the task is awaited, not
    // at the call itself.
    if (method != QLatin1String("initial"))
        throw MethodChannelError::notImplementedError(method);
    if (m_pendingLink.isEmpty())
        co_return QVariant();
    // Taking the link also empties the member, so a second "initial" gets the same null value as a
    // start without a link.
    co_return QVariant(std::exchange(m_pendingLink, QString()));
}

QCoro::Task<QVariant> HostChannels::handleWindow(QString method, QVariant args)
{
    co_return answerWindow(method, args);
}

// Runs without suspending. For "dragOut" with the window's built-in starter, that means the answer
// comes only after the drop or the cancel.
QVariant HostChannels::answerWindow(const QString &method, const QVariant &args)
{
    if (method == QLatin1String("flash")) {
        m_window.flash();
        return {};
    }
    if (method == QLatin1String("dragOut"))
        return dragOut(args);
    if (method == QLatin1String("autostart"))
        return m_autostart.hasEntry();
    if (method == QLatin1String("setAutostart")) {
        if (!isBool(args))
            throw MethodChannelError(kBadArgs, QStringLiteral("a bool is required"));
        return m_autostart.writeEntry(args.toBool());
    }
    if (method == QLatin1String("focus")) {
        m_window.showAndFocus();
        return {};
    }
    // An argument that is not a bool fails this test and ends in the not-implemented error below,
    // whereas "setAutostart" answers bad_args.
    if (method == QLatin1String("setFullScreen") && isBool(args)) {
        m_window.applyFullScreen(args.toBool());
        return {};
    }
    throw MethodChannelError::notImplementedError(method);
}

QVariant HostChannels::dragOut(const QVariant &args)
{
    const QString path = textArgument(args, QStringLiteral("path"));
    const QString name = textArgument(args, QStringLiteral("name"));
    // One test covers a missing key, a wrong type and an empty text, since textArgument() gives an
    // empty text for each. A file that cannot be prepared is no error but the answer false.
    if (path.isEmpty() || name.isEmpty())
        throw MethodChannelError(kBadArgs, QStringLiteral("path and name are required"));
    return m_window.startFileDrag(path, name);
}
