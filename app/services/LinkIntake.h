#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

class MethodChannel;

// Takes links and files the host hands to the app: the start-up link it asks
// for, and those a later start of the program passes on. Screens read the
// current link and listen for new ones.
class LinkIntake : public QObject {
    Q_OBJECT
public:
    static LinkIntake &instance();

    // Registers the links channel's handler, offers a video file named on the
    // command line and asks the host for its start-up link. Never fails.
    void start(MethodChannel *links, const QStringList &arguments);

    const QString &currentLink() const { return m_link; }
    // Takes the current link (it is handled once).
    QString takeLink();

signals:
    void linkReceived(const QString &link);
    void videoReceived(const QString &path);

private:
    LinkIntake() = default;
    static QCoro::Task<> askInitial(QPointer<MethodChannel> channel);
    void offerLink(const QString &link);
    // The first video file among the arguments goes to the in-app player.
    void offerVideo(const QStringList &arguments);

    QString m_link;
};
