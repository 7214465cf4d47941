// The call engine (GStreamer, libnice) is opened the first time a call or a
// direct transfer needs media: until then none of it is in the process, and
// once opened it works through the app's interface alone.
#include "services/calls/CallEngine.h"

#include <QtCore/QFile>

namespace {

bool mapped(const QByteArray &name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

} // namespace

class TestCallEngine : public QObject {
    Q_OBJECT
private slots:
    void engineIsOpenedOnFirstUse();
};

void TestCallEngine::engineIsOpenedOnFirstUse()
{
    for (const QByteArray name : {"libkestrano_calls", "libgstreamer-1.0", "libgstwebrtc-1.0", "libnice"})
        QVERIFY2(!mapped(name), name.constData());
    // The app's own SQLite is SQLCipher's; plain SQLite comes only with the
    // engine (its UPnP support brings an HTTP library that links it).
    QVERIFY(mapped("libsqlcipher"));
    QVERIFY(!mapped("libsqlite3"));

    CallEngine &engine = CallEngine::get();
    QCOMPARE(&CallEngine::get(), &engine);
    QList<QJsonObject> sent;
    std::unique_ptr<DirectLink> link =
        engine.newDirectLink(true, {}, [&sent](const QJsonObject &signal) { sent.append(signal); });
    QVERIFY(link);
    // The offer of the link's data channel comes out of the opened engine
    // (its ICE candidates follow).
    QTRY_VERIFY_WITH_TIMEOUT(!sent.isEmpty(), kTestConditionLimitMs);
    QCOMPARE(sent.first().value(QStringLiteral("type")).toString(), QStringLiteral("offer"));
    QVERIFY(
        sent.first().value(QStringLiteral("sdp")).toString().contains(QStringLiteral("webrtc-datachannel")));
    link->close();

    for (const QByteArray name : {"libkestrano_calls", "libgstreamer-1.0", "libgstwebrtc-1.0", "libnice"})
        QVERIFY2(mapped(name), name.constData());
}

QTEST_MAIN(TestCallEngine)
#include "tst_call_engine.moc"
