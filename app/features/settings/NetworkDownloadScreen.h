#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

class AppSettings;
class DeviceStorage;

// What loads by itself on one network ("wifi" or "mobile"): a switch per
// kind of media and, under each switched-on kind with a cap, the size above
// which it waits for a tap.
class NetworkDownloadScreen : public HomePage {
    Q_OBJECT
public:
    NetworkDownloadScreen(QString network, const QString &label, QWidget *parent = nullptr);

    QCoro::Task<> chooseCap(QString kind);

    static const QList<qint64> &capChoices();

private:
    void rebuild();
    AppSettings *device() const;
    DeviceStorage storage() const;

    QString m_network;
    QString m_label;
};
