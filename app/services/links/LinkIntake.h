#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QList>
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

    // Registers the links channel's handler at once, as soon as the app is
    // entered: what the host hands over from then on is kept, in order,
    // until start().
    void listen(MethodChannel *links);
    // Offers a video file named on the command line, asks the host for its
    // start-up link, then passes on what arrived meanwhile. Never fails.
    void start(MethodChannel *links, const QStringList &arguments);

    const QString &currentLink() const { return m_link; }
    // Takes the current link (it is handled once).
    QString takeLink();
    // Whether a handed-over text reads as an address at all.
    static bool isAddress(const QString &text);

signals:
    void linkReceived(const QString &link);
    void videoReceived(const QString &path);

private:
    struct Handed {
        bool video = false;
        QString text;
    };

    LinkIntake() = default;
    QCoro::Task<> askInitial(QPointer<MethodChannel> channel);
    void take(Handed handed);
    void pass(const Handed &handed);
    void flush();

    QPointer<MethodChannel> m_channel;
    bool m_started = false;
    QList<Handed> m_waiting;
    QString m_link;
};
