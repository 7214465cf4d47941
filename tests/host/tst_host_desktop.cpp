/*
 * Runs the autostart entry, the private folder and the drag-out helpers against real files and
 * checks what ends up on disk: exact text, permission bits, links and inode numbers. The first
 * test writes below XDG_CONFIG_HOME, which must be set before the program starts; the others that
 * touch files do so inside a QTemporaryDir of their own, so no test relies on what another left.
 * Tests with a _data partner run once per row. A failed check returns from its test at once, so
 * later steps can rely on earlier ones.
 */
#include "AutostartEntry.h"
#include "DragOut.h"
#include "PrivateFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <functional>

#include <sys/stat.h>

namespace {

// WriteOnly truncates, so existing content is replaced. The QFile closes and flushes as it goes
// out of scope, before the caller uses the path.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Gives the permission bits, or -1 when the path can't be examined, which equals no expected mode.
// lstat describes a link itself, so a link standing where a folder belongs is not mistaken for its
// target.
int modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace

class TestHostDesktop : public QObject {
    Q_OBJECT
private slots:
    void autostartEntryInTheUserConfigFolder();
    void autostartCommandQuotesThePath_data();
    void autostartCommandQuotesThePath();
    void autostartRefusesAPathThatBreaksTheEntry();
    void privateFolderIsCreatedAndTightened();
    void privateFolderRefusesLinksAndFiles();
    void dragOutClearsEarlierDragsWithoutFollowingLinks();
    void dragOutNameNeedsAUsableLastComponent_data();
    void dragOutNameNeedsAUsableLastComponent();
    void dragOutPassesOverATakenFolderName();
};

void TestHostDesktop::autostartEntryInTheUserConfigFolder()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Stops the test before writeEntry could touch the real config folder of whoever runs it.
    QVERIFY2(!config.isEmpty(), "runs inside the test session's private config folder");
    QCOMPARE(AutostartEntry::defaultEntryPath(), config + QStringLiteral("/autostart/kestrano.desktop"));

    const AutostartEntry autostart(QStringLiteral("/usr/lib/kestrano/kestrano"));
    QVERIFY(!autostart.hasEntry());
    QVERIFY(autostart.writeEntry(true));
    QVERIFY(autostart.hasEntry());
    QFile entry(autostart.entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(entry.readAll()),
             QStringLiteral("[Desktop Entry]\nType=Application\nName=Kestrano\n"
                            "Exec=\"/usr/lib/kestrano/kestrano\" --autostart\nTerminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n"));
    entry.close();
    QVERIFY(autostart.writeEntry(true)); // written over
    QVERIFY(autostart.writeEntry(false));
    QVERIFY(!QFileInfo::exists(autostart.entryPath()));
    // Removing an entry that is already gone counts as success.
    QVERIFY(autostart.writeEntry(false));
}

void TestHostDesktop::autostartCommandQuotesThePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("command");
    QTest::newRow("plain") << "/opt/k/kestrano" << "\"/opt/k/kestrano\" --autostart";
    QTest::newRow("blank") << "/opt/My Apps/kestrano" << "\"/opt/My Apps/kestrano\" --autostart";
    // Quote, backquote, dollar and backslash are escaped inside the quotes,
    // and every backslash once more for the entry's string value.
    QTest::newRow("shell characters") << "/o/$HOME`x`\"q" << "\"/o/\\\\$HOME\\\\`x\\\\`\\\\\"q\" --autostart";
    // The path holds one backslash: quoting makes it two, the entry's string value makes it four,
    // and the C++ literal spells those as eight.
    QTest::newRow("backslash") << "/o/a\\b" << "\"/o/a\\\\\\\\b\" --autostart";
    // A lone percent sign starts a field code in an Exec line, so a literal one is doubled.
    QTest::newRow("percent") << "/o/100%/k" << "\"/o/100%%/k\" --autostart";
}

void TestHostDesktop::autostartCommandQuotesThePath()
{
    QFETCH(QString, path);
    QFETCH(QString, command);
    QCOMPARE(AutostartEntry::command(path), command);
}

void TestHostDesktop::autostartRefusesAPathThatBreaksTheEntry()
{
    QTemporaryDir temp;
    // An empty program leaves nothing to start; a line break would end the Exec line and let the
    // rest of the path add a second Exec key.
    for (const QString &program : {QString(), QStringLiteral("/opt/k\nExec=/bin/evil")}) {
        const AutostartEntry autostart(program, temp.filePath(QStringLiteral("kestrano.desktop")));
        QVERIFY(!autostart.writeEntry(true));
        QVERIFY(!autostart.hasEntry());
    }
}

void TestHostDesktop::privateFolderIsCreatedAndTightened()
{
    QTemporaryDir temp;
    // Neither a nor b exists yet, so ensure has to create the parents too.
    const QString nested = temp.filePath(QStringLiteral("a/b/private"));
    QVERIFY(PrivateFolder::ensure(nested));
    QCOMPARE(modeOf(nested), 0700);

    const QString loose = temp.filePath(QStringLiteral("loose"));
    QVERIFY(QDir().mkdir(loose));
    // These flags make mode 0705, so ensure has to take read and execute away from others to reach
    // 0700.
    QVERIFY(QFile::setPermissions(loose, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                             | QFile::ExeOther));
    QVERIFY(PrivateFolder::ensure(loose));
    QCOMPARE(modeOf(loose), 0700);
}

void TestHostDesktop::privateFolderRefusesLinksAndFiles()
{
    QTemporaryDir temp;
    const QString target = temp.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(target));
    const QString link = temp.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(target, link));
    QString error;
    // The link's target is a proper folder, so a check that followed the link would accept it.
    QVERIFY(!PrivateFolder::ensure(link, &error));
    QVERIFY(!error.isEmpty());

    const QString file = temp.filePath(QStringLiteral("file"));
    QVERIFY(writeFile(file, "x"));
    QVERIFY(!PrivateFolder::ensure(file));
    QVERIFY(!PrivateFolder::ensure(QString()));
}

void TestHostDesktop::dragOutClearsEarlierDragsWithoutFollowingLinks()
{
    QTemporaryDir temp;
    const QString source = temp.filePath(QStringLiteral("source.txt"));
    QVERIFY(writeFile(source, "data"));
    const QString keep = temp.filePath(QStringLiteral("keep"));
    QVERIFY(QDir().mkdir(keep));
    QVERIFY(writeFile(keep + QStringLiteral("/precious.txt"), "mine"));

    const DragOut dragOut(temp.filePath(QStringLiteral("drag")));
    const QString first = dragOut.prepare(source, QStringLiteral("a.txt"));
    QVERIFY(!first.isEmpty());
    QCOMPARE(modeOf(dragOut.baseFolder()), 0700);
    // The file sits in a folder of its own below the base folder, and both levels are closed to
    // other users.
    QCOMPARE(modeOf(QFileInfo(first).absolutePath()), 0700);
    // Something placed in the drag folder that points outside it.
    QVERIFY(QFile::link(keep, dragOut.baseFolder() + QStringLiteral("/planted")));

    QTest::qWait(2); // a later drag gets a later folder name
    const QString second = dragOut.prepare(source, QStringLiteral("b.txt"));
    QVERIFY(!second.isEmpty());
    QVERIFY(!QFileInfo::exists(first));
    // Asks about the entry itself; exists() would follow the link and answer for its target.
    QVERIFY(!QFileInfo(dragOut.baseFolder() + QStringLiteral("/planted")).isSymLink());
    QVERIFY(QFileInfo::exists(keep + QStringLiteral("/precious.txt")));
    // What remains is the second drag's folder: the first drag's folder and the planted link are
    // both gone.
    QCOMPARE(QDir(dragOut.baseFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);

    // Same file system: a hard link, not a copy.
    struct stat a {}, b {};
    // Inode numbers identify a file only within one file system; both paths lie in the same
    // temporary folder, so equal numbers mean one file under two names.
    QCOMPARE(::stat(QFile::encodeName(source).constData(), &a), 0);
    QCOMPARE(::stat(QFile::encodeName(second).constData(), &b), 0);
    QCOMPARE(a.st_ino, b.st_ino);
}

void TestHostDesktop::dragOutNameNeedsAUsableLastComponent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "photo.jpg" << "photo.jpg";
    QTest::newRow("folder parts dropped") << "a/b/photo.jpg" << "photo.jpg";
    // Backslash separates parts here too, although Linux allows it in a file name.
    QTest::newRow("backslash parts dropped") << "C:\\Users\\x\\photo.jpg" << "photo.jpg";
    QTest::newRow("parent") << "../.." << "";
    QTest::newRow("current") << "dir/." << "";
    // Nothing follows the slash, and the result does not fall back to "dir".
    QTest::newRow("trailing slash") << "dir/" << "";
}

void TestHostDesktop::dragOutNameNeedsAUsableLastComponent()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(DragOut::finalComponent(name), expected);

    QTemporaryDir temp;
    const QString source = temp.filePath(QStringLiteral("source.txt"));
    QVERIFY(writeFile(source, "data"));
    const QString prepared = DragOut(temp.filePath(QStringLiteral("drag"))).prepare(source, name);
    // An empty path has an empty file name, so this one comparison serves both the usable names
    // and the refused ones.
    QCOMPARE(QFileInfo(prepared).fileName(), expected);
    if (!expected.isEmpty())
        QVERIFY(prepared.startsWith(temp.filePath(QStringLiteral("drag/"))));
}

// The drag folder lives under the shared temporary folder: a name planted
// there first by someone else (a file, a link) does not turn drags off.
void TestHostDesktop::dragOutPassesOverATakenFolderName()
{
    QTemporaryDir temp;
    const QString source = temp.filePath(QStringLiteral("source.txt"));
    QVERIFY(writeFile(source, "data"));
    QVERIFY(QDir().mkdir(temp.filePath(QStringLiteral("elsewhere"))));
    // Each function puts something at the given path and reports success. The second holds temp by
    // reference, so the list must not outlive it.
    const QList<std::function<bool(const QString &)>> plants = {
        [](const QString &at) { return writeFile(at, "planted"); },
        [&](const QString &at) { return QFile::link(temp.filePath(QStringLiteral("elsewhere")), at); },
    };
    for (const auto &plant : plants) {
        const QString taken = temp.filePath(QStringLiteral("drag"));
        QVERIFY(plant(taken));
        const DragOut drag(taken);
        const QString prepared = drag.prepare(source, QStringLiteral("notes.txt"));
        QVERIFY2(prepared.startsWith(taken + QStringLiteral("-")), qPrintable(prepared));
        QCOMPARE(QFileInfo(prepared).fileName(), QStringLiteral("notes.txt"));
        // Going up twice drops notes.txt and then the drag's own folder, so baseFolder() has to
        // report the folder really used, not the taken name.
        QCOMPARE(QFileInfo(QFileInfo(prepared).absolutePath()).absolutePath(), drag.baseFolder());
        // Removes the link and not its target, which frees the name for the next round. It also
        // shows that prepare left the planted entry in place.
        QVERIFY(QFile::remove(taken));
    }
    // Nothing was written through the planted link.
    QVERIFY(QDir(temp.filePath(QStringLiteral("elsewhere"))).isEmpty());
}

// Starts a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestHostDesktop)
#include "tst_host_desktop.moc"
