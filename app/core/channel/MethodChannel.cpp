/*
 * Carries asynchronous calls between two linked channel ends. invoke on one end passes method and
 * arguments to answer on the other, which runs the handler set there; the result or exception
 * travels back through the awaited task. Both link and setHandler must come before a call, or it
 * fails as not implemented.
 */
#include "core/channel/MethodChannel.h"

// m_what is built from toString, so it must stay declared after the members that reads.
MethodChannelError::MethodChannelError(QString code, QString message, bool notImplemented)
    : m_code(std::move(code)), m_message(std::move(message)), m_notImplemented(notImplemented),
      m_what(toString().toUtf8())
{
}

MethodChannelError MethodChannelError::notImplementedError(const QString &method)
{
    return MethodChannelError(QStringLiteral("not_implemented"), method, true);
}

QString MethodChannelError::toString() const
{
    if (m_notImplemented)
        return QStringLiteral("MethodChannelError(not implemented: %1)").arg(m_message);
    return QStringLiteral("MethodChannelError(%1, %2)").arg(m_code, m_message);
}

MethodChannel::MethodChannel(QString name, QObject *parent) : QObject(parent), m_name(std::move(name)) {}

MethodChannel::~MethodChannel() = default;

void MethodChannel::link(MethodChannel &a, MethodChannel &b)
{
    a.m_peer = &b;
    b.m_peer = &a;
}

void MethodChannel::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

QCoro::Task<QVariant> MethodChannel::invoke(QString method, QVariant args)
{
    // The QPointer turns null when the other end is destroyed, so a late call gets an error
    // instead of a dangling pointer.
    QPointer<MethodChannel> peer = m_peer;
    if (!peer)
        throw MethodChannelError::notImplementedError(method);
    co_return co_await peer->answer(std::move(method), std::move(args));
}

QCoro::Task<QVariant> MethodChannel::answer(QString method, QVariant args)
{
    if (!m_handler)
        throw MethodChannelError::notImplementedError(method);
    // Copy the handler: it may be replaced while the call is suspended.
    Handler handler = m_handler;
    co_return co_await handler(std::move(method), std::move(args));
}
