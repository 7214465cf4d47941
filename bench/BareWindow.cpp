// The bare baseline of the warm-start benchmark: a Qt Widgets window of a
// list and a label, in a program that links nothing else. Prints "painted",
// its resident KiB and the shared libraries it has mapped once its first
// frame has been drawn, then quits. With KESTRANO_BENCH_SMAPS=<file> it also
// writes its /proc/self/smaps there at that frame, as the app's runs do.
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>

#include <unistd.h>

#include <cstdio>

namespace {

long long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) / 1024 : 0;
}

int mappedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return 0;
    QSet<QByteArray> paths;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0 && line.indexOf(".so", slash) > 0)
            paths.insert(line.mid(slash));
    }
    return int(paths.size());
}

class FirstFrame : public QObject {
public:
    explicit FirstFrame(QWidget *window) : m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Paint && watched == m_window) {
            m_done = true;
            QTimer::singleShot(0, qApp, [] {
                if (const QString keep = qEnvironmentVariable("KESTRANO_BENCH_SMAPS"); !keep.isEmpty()) {
                    QFile maps(QStringLiteral("/proc/self/smaps"));
                    QFile out(keep);
                    if (maps.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
                        out.write(maps.readAll());
                }
                std::printf("painted %lld %d\n", residentKiB(), mappedLibraries());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    QWidget *m_window;
    bool m_done = false;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *list = new QListWidget(&window);
    for (int i = 0; i < 20; ++i)
        list->addItem(QStringLiteral("Row %1").arg(i));
    layout->addWidget(list);
    layout->addWidget(new QLabel(QStringLiteral("A bare window"), &window));
    FirstFrame frame(&window);
    app.installEventFilter(&frame);
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
