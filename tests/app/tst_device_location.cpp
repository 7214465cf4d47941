// The system's position service is opened the first time it is asked for:
// until then no positioning library is in the process.
#include "services/location/DeviceLocation.h"

#include <QtCore/QFile>

namespace {

bool mapped(const QByteArray &name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

} // namespace

class TestDeviceLocation : public QObject {
    Q_OBJECT
private slots:
    void positioningIsOpenedOnFirstUse();
};

void TestDeviceLocation::positioningIsOpenedOnFirstUse()
{
    QVERIFY(!mapped("libQt6Positioning"));
    QVERIFY(!mapped("libkestrano_positioning"));
    const std::shared_ptr<DeviceLocation> location = DeviceLocation::system();
    QVERIFY(location);
    // Whether this machine has a position service is its own business; the
    // question is answered either way, by the module beside the app library.
    location->servicesOn();
    QVERIFY(mapped("libkestrano_positioning"));
    QVERIFY(mapped("libQt6Positioning"));
    QCOMPARE(DeviceLocation::system(), location);
}

QTEST_MAIN(TestDeviceLocation)
#include "tst_device_location.moc"
