#pragma once

#include "core/channel/MethodChannel.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>

class AutostartEntry;
class HostWindow;

// The two channels between the host and the app library. The host answers
// "kestrano/links" ("initial") and "kestrano/window" ("flash", "dragOut",
// "autostart", "setAutostart", "focus", "setFullScreen") and sends "link",
// "video" and "share" for hand-offs from later starts. It owns both ends of each channel
// and gives the app library its ends.
class HostChannels : public QObject {
    Q_OBJECT
public:
    // pendingLink: the link of this start's own command line (UTF-8, possibly
    // empty), answered once to "initial".
    HostChannels(HostWindow &window, const AutostartEntry &autostart, QByteArray pendingLink,
                 QObject *parent = nullptr);
    ~HostChannels() override;

    MethodChannel *appLinks() { return &m_appLinks; }
    MethodChannel *appWindow() { return &m_appWindow; }

    // Hand-offs from later starts go to the app at once; nothing waits for
    // the app's answer.
    void sendLink(const QString &link);
    void sendVideo(const QString &path);
    void sendShare(const QString &payload);

private:
    QCoro::Task<QVariant> handleLinks(QString method, QVariant args);
    QCoro::Task<QVariant> handleWindow(QString method, QVariant args);
    QVariant answerWindow(const QString &method, const QVariant &args);
    QVariant dragOut(const QVariant &args);
    void send(const QString &method, const QString &text);

    HostWindow &m_window;
    const AutostartEntry &m_autostart;
    QString m_pendingLink;
    MethodChannel m_hostLinks;
    MethodChannel m_appLinks;
    MethodChannel m_hostWindow;
    MethodChannel m_appWindow;
};
