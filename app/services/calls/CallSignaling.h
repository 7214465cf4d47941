#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QString>

// How a one-to-one media session talks to the peer: offers, answers and ICE
// candidates, as named events with a data object ("call.offer", …).
class CallSignaling : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void send(const QString &event, const QJsonObject &data) = 0;

signals:
    // One signal from the peer (or any event of the carrier; the session filters).
    void received(const QString &event, const QJsonObject &data);
};
