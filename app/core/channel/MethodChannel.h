#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>

#if defined(KESTRANO_CHANNEL_BUILD)
#define KESTRANO_CHANNEL_EXPORT Q_DECL_EXPORT
#else
#define KESTRANO_CHANNEL_EXPORT Q_DECL_IMPORT
#endif

// The error answer of a channel call: a machine code ("bad_args") and a text.
// A method the other side does not know answers with notImplemented() set.
class KESTRANO_CHANNEL_EXPORT MethodChannelError : public std::exception {
public:
    MethodChannelError(QString code, QString message, bool notImplemented = false);
    static MethodChannelError notImplementedError(const QString &method);

    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    bool notImplemented() const { return m_notImplemented; }
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QString m_message;
    bool m_notImplemented = false;
    QByteArray m_what;
};

// One end of a named channel between the host program and the app library.
// invoke() calls the handler of the other end; setHandler() answers the other
// end's calls. Arguments and answers are copied on each call.
class KESTRANO_CHANNEL_EXPORT MethodChannel : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<QVariant>(QString method, QVariant args)>;

    explicit MethodChannel(QString name, QObject *parent = nullptr);
    ~MethodChannel() override;

    // Connects two ends of the same channel.
    static void link(MethodChannel &a, MethodChannel &b);

    const QString &name() const { return m_name; }
    void setHandler(Handler handler);
    bool hasHandler() const { return static_cast<bool>(m_handler); }

    // Answers a value, or throws MethodChannelError (an error code or
    // "not implemented" when the other end has no handler or no such method).
    QCoro::Task<QVariant> invoke(QString method, QVariant args = {});

private:
    QCoro::Task<QVariant> answer(QString method, QVariant args);

    QString m_name;
    Handler m_handler;
    QPointer<MethodChannel> m_peer;
};
