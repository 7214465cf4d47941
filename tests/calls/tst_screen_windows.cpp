// The windows an X11 desktop offers for sharing: a private X server with one
// titled window (this program again, showing it), listed by its title and
// captured by its id.
#include "TestUtil.h"
#include "core/webrtc/MediaDevices.h"
#include "core/webrtc/MediaTrack.h"
#include "core/webrtc/SystemMediaDevices.h"
#include "services/calls/ScreenSources.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <chrono>
#include <cstdio>

namespace {

const char *const kShowWindow = "--show-window";
const QString kTitle = QStringLiteral("Trip budget 🧾 — shared sheet");

} // namespace

class TestScreenWindows : public QObject {
    Q_OBJECT

private:
    QProcess m_server;
    QProcess m_window;
    QString m_display;
    QByteArray m_oldDisplay;

private slots:
    void initTestCase()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            QSKIP("no Xvfb on this machine");
        // Xvfb picks a free display itself and writes its number on the
        // first line: two servers started at once never share one.
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        QVERIFY(m_server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_server.canReadLine(), 60000);
        m_display = QStringLiteral(":") + QString::fromUtf8(m_server.readLine().trimmed());
        QVERIFY(m_display.size() > 1);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_window.setProcessEnvironment(environment);
        m_window.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kShowWindow)});
        QVERIFY(m_window.waitForStarted());
        // The window says when it is on the display.
        QTRY_VERIFY_WITH_TIMEOUT(m_window.canReadLine(), 60000);
        QCOMPARE(m_window.readLine().trimmed(), QByteArray("shown"));
        m_oldDisplay = qgetenv("DISPLAY");
        qputenv("DISPLAY", m_display.toUtf8());
        MediaDevices::setCurrent(std::make_shared<SystemMediaDevices>());
        // A loaded machine may take longer than the picker's second to start
        // a capture; the picture is what is tested here.
        ScreenSources::thumbnailWait() = std::chrono::seconds(60);
    }

    void cleanupTestCase()
    {
        for (QProcess *process : {&m_window, &m_server}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(5000);
            }
        }
        qputenv("DISPLAY", m_oldDisplay);
    }

    // The window is offered beside the whole screen, and its capture shows it.
    void listsAndCapturesAWindow()
    {
        auto windowOf = [] {
            for (const CaptureDevice &device : MediaDevices::current().screens()) {
                if (device.label == kTitle)
                    return device.id;
            }
            return QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!windowOf().isEmpty(), 60000);
        const QList<CaptureDevice> sources = MediaDevices::current().screens();
        QCOMPARE(sources.first().id, QStringLiteral("screen:0"));
        QVERIFY(windowOf().startsWith(QStringLiteral("window:")));

        auto stream = MediaDevices::current().getDisplayMedia(windowOf());
        const auto track = stream->tracksOf(MediaKind::Video).value(0);
        QVERIFY(track);
        QImage picture;
        connect(track.get(), &MediaTrack::image, this, [&picture](const QImage &frame) { picture = frame; });
        track->setImagesWanted(true);
        // The capture is the window's own 300 × 200, not the 640 × 480 screen.
        QTRY_VERIFY_WITH_TIMEOUT(picture.size() == QSize(300, 200), 60000);
        stream->release();

        // The picker's list marks it as a window, with a picture.
        const QList<ScreenSource> listed = runSync(ScreenSources::list(QSize(160, 100)));
        const auto it = std::find_if(listed.begin(), listed.end(),
                                     [](const ScreenSource &source) { return source.name == kTitle; });
        QVERIFY(it != listed.end());
        QCOMPARE(it->kind, ScreenSource::Kind::Window);
        QVERIFY(!it->thumbnail.isNull());
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kShowWindow) == 0) {
        // The window to share, in a process of its own on the private display.
        QApplication app(argc, argv);
        QWidget window;
        window.setWindowTitle(kTitle);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::red);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.setFixedSize(300, 200);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 1;
        std::puts("shown");
        std::fflush(stdout);
        return app.exec();
    }
    QApplication app(argc, argv);
    TestScreenWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_windows.moc"
