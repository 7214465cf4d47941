// The update check, download and verification against the fake server over
// HTTPS on the web origin, the prompter's timing and the dialog's texts.
#include "FakeServer.h"
#include "TestUtil.h"
#include "core/Async.h"
#include "core/config/AppConfig.h"
#include "core/net/NetworkFactory.h"
#include "features/update/AppUpdateDialog.h"
#include "services/session/UpdatePrompter.h"
#include "services/session/UpdateService.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

// Checks the update code from manifest to dialog. The slots share one HTTPS server, one temporary
// folder and one payload, and initTestCase has to run first, since it makes the server's
// certificate trusted and points the configuration and the download folder at them. Slots about
// the manifest set its route themselves before checking, while the installer's route is set once
// and stays. The prompter and dialog slots need no server: they pass in lambdas or ready offers.
// Tasks that end by themselves go through runSync; an offer that waits for a click runs detached,
// so the slot can act on its dialog.
class TestUpdates : public QObject {
    Q_OBJECT

private:
    FakeServer m_server;
    QTemporaryDir m_folder;
    // Bigger than the 65536-byte chunks used further down, so the chunked reply comes in five
    // pieces (300000 / 65536 is about 4.6) and progress can be seen more than once.
    const QByteArray m_installer = QByteArray(300000, 'k');

    // toHex gives lower-case digits; verifiedDownloadWithProgress passes the upper-case form on
    // purpose.
    QString sha() const
    {
        return QString::fromLatin1(QCryptographicHash::hash(m_installer, QCryptographicHash::Sha256).toHex());
    }
    // The windows entry has version 99 and no address, so a check that read the wrong platform's
    // entry could not return the 9.1.0 that manifestCheck expects.
    void manifest(const QJsonObject &entry, int status = 200)
    {
        m_server.route(
            "GET", "/downloads/version.json",
            FakeResponse::json(QJsonObject{{"linux", entry}, {"windows", QJsonObject{{"version", "99"}}}},
                               status));
    }
    // A checksum of nullopt makes an update without one, which the download must refuse; the path
    // picks the server route and also supplies the end of the saved file's name.
    AppUpdate update(const QString &version, std::optional<QString> checksum,
                     const QString &path = "/dl/kestrano.AppImage")
    {
        return AppUpdate{version, m_server.url(path), checksum};
    }
    QStringList leftFiles() const { return QDir(m_folder.path()).entryList(QDir::Files); }

private slots:
    void initTestCase()
    {
        // Listening comes first: the certificate, the origin and the addresses used below are
        // taken from the running server.
        QVERIFY(m_server.listen(FakeServer::Scheme::Https));
        NetworkFactory::instance().addTrustedCa({m_server.caCertificate()});
        QProcessEnvironment env;
        env.insert("KESTRANO_WEB_ORIGIN", m_server.origin());
        AppConfig::reload(env);
        // The subfolder isn't made by the test, so the permissions read in
        // verifiedDownloadWithProgress are those the service gave it.
        UpdateService::setDownloadFolderForTesting(m_folder.path() + "/updates");
        m_server.route("GET", "/dl/kestrano.AppImage",
                       FakeResponse::raw(200, m_installer, "application/octet-stream"));
    }
    void cleanupTestCase()
    {
        // The configuration and the download folder are set through static calls and would outlive
        // this object, so both are put back.
        AppConfig::reload(QProcessEnvironment());
        UpdateService::setDownloadFolderForTesting({});
    }

    void versionComparison_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<bool>("newer");
        // What follows "+" or "-" is left out of the comparison, so a build or a beta of the
        // installed version is not newer than it.
        QTest::newRow("build suffix equal") << "1.2.3+45"
                                            << "1.2.3" << false;
        QTest::newRow("pre-release equal") << "2.0.0-beta"
                                           << "2.0.0" << false;
        // Parts compare as numbers: 10 is above 9, although as text "1.10" would sort before
        // "1.9".
        QTest::newRow("two digits") << "1.10"
                                    << "1.9" << true;
        QTest::newRow("older") << "1.9"
                               << "1.10" << false;
        QTest::newRow("missing is zero") << "1.2"
                                         << "1.2.0" << false;
        QTest::newRow("longer") << "1.2.0.1"
                                << "1.2" << true;
        // Reads as 1.0.1, which is above 1.0.0 by its last part; a part that isn't a number
        // doesn't stop the comparison.
        QTest::newRow("junk is zero") << "1.x.1"
                                      << "1.0.0" << true;
        QTest::newRow("spaces") << " 1 . 3 "
                                << "1.2" << true;
    }
    void versionComparison()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, installed);
        QFETCH(bool, newer);
        QCOMPARE(UpdateService::isNewer(candidate, installed), newer);
    }

    void manifestCheck()
    {
        const QString address = m_server.url("/dl/kestrano.AppImage").toString();
        manifest(QJsonObject{{"version", "9.1.0"}, {"url", address}, {"sha256", sha()}});
        const auto found = runSync(UpdateService::checkForUpdate(nullptr, QString("9.0")));
        QVERIFY(found);
        QCOMPARE(found->version, "9.1.0");
        QCOMPARE(found->sha256, sha());
        // The installed 9.1.0+7 equals the offered 9.1.0 once its suffix is dropped, so nothing is
        // offered.
        QVERIFY(!runSync(UpdateService::checkForUpdate(nullptr, QString("9.1.0+7"))));

        // Another host, plain http, or wrong types: no update, no failure.
        QString elsewhere = address;
        // Only the host's spelling changes, so the address is refused for not matching the
        // configured origin, wherever the name may lead.
        elsewhere.replace("127.0.0.1", "localhost");
        for (const QJsonValue &url :
             {QJsonValue(elsewhere), QJsonValue(QString(address).replace("https:", "http:")),
              QJsonValue(5)}) {
            manifest(QJsonObject{{"version", "9.1.0"}, {"url", url}, {"sha256", sha()}});
            // The installed 1.0 is far below 9.1.0, so the version alone would give an update;
            // only the address can be the reason for an empty answer.
            QVERIFY(!runSync(UpdateService::checkForUpdate(nullptr, QString("1.0"))));
        }
    }

    void manifestNotAnsweredWith200Fails()
    {
        manifest(QJsonObject{}, 503);
        // Caught by hand, because the message with the status code is compared too and not just
        // the exception's type.
        try {
            runSync(UpdateService::checkForUpdate(nullptr, QString("1.0")));
            QFAIL("no failure");
        } catch (const UpdateError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), "update check failed: 503");
        }
        // Status 200 with an array instead of an object is a failure as well. A bad address inside
        // a proper manifest only means no update, as manifestCheck shows.
        m_server.route("GET", "/downloads/version.json", FakeResponse::raw(200, "[1]"));
        QVERIFY_THROWS_EXCEPTION(UpdateError,
                                 runSync(UpdateService::checkForUpdate(nullptr, QString("1.0"))));
    }

    void verifiedDownloadWithProgress()
    {
        QList<QPair<qint64, qint64>> reports;
        // The checksum is given in upper case and must still match: hex digits are compared
        // without regard to case.
        const QString file = runSync(
            UpdateService::downloadUpdate(update("3.0", sha().toUpper()), [&](qint64 got, qint64 total) {
                reports.append({got, total});
            }));
        // The name is built as "update-", the version, "-" and the last part of the address's
        // path.
        QCOMPARE(QFileInfo(file).fileName(), "update-3.0-kestrano.AppImage");
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), m_installer);
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.last(), qMakePair(qint64(m_installer.size()), qint64(m_installer.size())));
        // These are hex digits of Qt's permission flags, not an octal mode: 0x0070 covers the
        // group and 0x0007 everyone else. Neither may have any access to the folder.
        QCOMPARE(QFileInfo(m_folder.path() + "/updates").permissions() & 0x0077, QFileDevice::Permissions());
        QFile::remove(file);

        // Without a length the total reads 0 after every chunk.
        m_server.route("GET", "/dl/chunked",
                       FakeResponse::raw(200, m_installer, "application/octet-stream")
                           .withFault(FakeFault::chunkedEncoding(65536)));
        // The first download's reports carry a total of 300000 and would fail the loop below.
        reports.clear();
        const QString chunked = runSync(
            UpdateService::downloadUpdate(update("3.0", sha(), "/dl/chunked"), [&](qint64 got, qint64 total) {
                reports.append({got, total});
            }));
        // Checked before the loop, which would pass without comparing anything if no report had
        // come.
        QVERIFY(!reports.isEmpty());
        for (const auto &report : reports)
            QCOMPARE(report.second, 0);
        QFile::remove(chunked);
    }

    void failedDownloadsLeaveNothing()
    {
        // Expects the download to throw UpdateError with exactly this text. A failed comparison
        // leaves only the lambda, so the calls after it still run; the return in the handler keeps
        // a proper failure from reaching QFAIL.
        const auto fails = [this](AppUpdate u, const QString &what) {
            try {
                runSync(UpdateService::downloadUpdate(u, {}));
            } catch (const UpdateError &e) {
                QCOMPARE(QString::fromUtf8(e.what()), what);
                QCOMPARE(leftFiles(), QStringList());
                return;
            }
            QFAIL("no failure");
        };
        const int before = m_server.requestCount("GET", "/dl/kestrano.AppImage");
        // Refused before anything is fetched: the request count must stay as it was.
        fails(update("3.0", std::nullopt), "the update has no checksum");
        QCOMPARE(m_server.requestCount("GET", "/dl/kestrano.AppImage"), before);
        // 64 hex digits are the right length for SHA-256, so the value is well formed and is
        // refused only after the downloaded bytes are hashed.
        fails(update("3.0", QString(64, 'a')), "the download didn't match its checksum");
        m_server.route("GET", "/dl/missing", FakeResponse::error(404, "not_found"));
        fails(update("3.0", sha(), "/dl/missing"), "download failed: 404");
    }

    void versionTextNeverBecomesAPath()
    {
        // Holds parent steps, both kinds of slash and a colon. The file must still land directly
        // in the download folder, under a name without "..".
        const AppUpdate hostile = update("../../../.config/autostart/x\\y:z", sha(), "/dl/kestrano.AppImage");
        const QString path = UpdateService::downloadPath(hostile);
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(m_folder.path() + "/updates").absolutePath());
        QVERIFY(!QFileInfo(path).fileName().contains(".."));
        const QString file = runSync(UpdateService::downloadUpdate(hostile, {}));
        // The download must save where downloadPath says, or the checks on the path above would
        // prove nothing about the real file.
        QCOMPARE(file, path);
        QVERIFY(QFile::remove(file));
        // The path "/" has no last part to use, so "kestrano-update" takes its place in the name.
        QCOMPARE(QFileInfo(UpdateService::downloadPath(update("2.0", sha(), "/"))).fileName(),
                 "update-2.0-kestrano-update");
    }

    void prompterTiming()
    {
        // The prompter's clock in milliseconds. The lambdas capture it, prompt and failRead by
        // reference, so changing a variable here changes what the next call sees.
        qint64 now = 0;
        int reads = 0;
        int checks = 0;
        QJsonObject prompt{{"enabled", true}, {"message", "  Fixes.  "}};
        bool failRead = false;
        UpdatePrompter prompter(
            [&]() -> QCoro::Task<std::optional<QJsonObject>> {
                ++reads;
                if (failRead)
                    throw std::runtime_error("offline");
                // A copy: GCC 12 moves from a by-reference capture in co_return.
                std::optional<QJsonObject> answer = prompt;
                co_return answer;
            },
            [&]() -> QCoro::Task<std::optional<AppUpdate>> {
                ++checks;
                co_return AppUpdate{"5.0", QUrl("https://x/y"), QString("ab")};
            },
            [&] { return now; });
        QList<UpdateOffer> shown;
        prompter.setDialogOpener([&](UpdateOffer offer, QWidget *) -> QCoro::Task<> {
            shown.append(offer);
            co_return;
        });
        QWidget context;
        const auto contextOf = [&] { return &context; };

        failRead = true;
        // The read throws, yet nothing here catches it: maybeShow has to keep the failure to
        // itself.
        runSync(prompter.maybeShow(contextOf));
        failRead = false;
        runSync(prompter.maybeShow(contextOf)); // a failed check is retried at once
        QCOMPARE(reads, 2);
        QCOMPARE(shown.size(), 1);
        // The message is trimmed of its outer spaces, and a prompt that says nothing about being
        // required counts as one that may be put off.
        QCOMPARE(shown.first().message, "Fixes.");
        QVERIFY(!shown.first().required);

        // 3299 seconds after the last good check is too early for another read; the 2 seconds
        // added next make 3301, which is late enough.
        now += 3299 * 1000;
        runSync(prompter.maybeShow(contextOf));
        QCOMPARE(reads, 2);
        now += 2000;
        runSync(prompter.maybeShow(contextOf)); // put off: checked, not shown again
        QCOMPARE(reads, 3);
        QCOMPARE(shown.size(), 1);
        // Clears both the waiting time and the putting off: with the clock unmoved, the next call
        // reads again and shows the offer a second time.
        prompter.reopened();
        runSync(prompter.maybeShow(contextOf));
        QCOMPARE(reads, 4);
        // One less than the reads, because the read that threw never got as far as the manifest.
        QCOMPARE(checks, 3);
        QCOMPARE(shown.size(), 2);

        // Switched off: no manifest, but the time counts.
        prompt = QJsonObject{{"enabled", false}};
        prompter.reopened();
        const int checksBefore = checks;
        runSync(prompter.maybeShow(contextOf));
        runSync(prompter.maybeShow(contextOf));
        QCOMPARE(checks, checksBefore);
        // Two calls but one read more, from 4 to 5: the switched-off answer starts the waiting
        // time like any other.
        QCOMPARE(reads, 5);
    }

    void triggersWhileCheckingDoNotStackPrompts()
    {
        // The hourly timer and a resume fire while the first check still
        // waits for the server: one check and one prompt only.
        int reads = 0;
        UpdatePrompter prompter(
            [&]() -> QCoro::Task<std::optional<QJsonObject>> {
                ++reads;
                // Keeps the first check open long enough for the second call to arrive in the
                // middle of it.
                co_await sleepMs(50);
                co_return QJsonObject{{"enabled", true}};
            },
            []() -> QCoro::Task<std::optional<AppUpdate>> {
                co_return AppUpdate{"5.0", QUrl("https://x/y"), QString("ab")};
            },
            [] { return qint64(0); });
        int shown = 0;
        prompter.setDialogOpener([&](UpdateOffer, QWidget *) -> QCoro::Task<> {
            ++shown;
            co_await sleepMs(50);
        });
        QWidget context;
        const auto contextOf = [&] { return &context; };
        auto all = [&]() -> QCoro::Task<> {
            // QCoro tasks start when called, not when awaited, so both calls are under way before
            // the first co_await.
            auto first = prompter.maybeShow(contextOf);
            auto second = prompter.maybeShow(contextOf);
            co_await std::move(first);
            co_await std::move(second);
        };
        runSync(all());
        QCOMPARE(reads, 1);
        QCOMPARE(shown, 1);
        // Once the opener's task has ended the prompter must be free for a later offer.
        QVERIFY(!prompter.showing());
    }

    void offerEndsWhenItsDialogCloses()
    {
        // The prompter counts as showing until the offer's task ends: a
        // dialog that closed must end it, or no later offer is ever shown.
        QWidget context;
        context.show();
        bool ended = false;
        // The lambda is a named local because its coroutine reads the captures through it after
        // each suspension; a temporary closure would be gone by then.
        auto offer = [&]() -> QCoro::Task<> {
            co_await AppUpdateDialog::showOffer(
                UpdateOffer{AppUpdate{"5.0", QUrl("https://x/y"), QString("ab")}, false, QString()},
                &context);
            ended = true;
        };
        // Detached, since the offer ends only with its dialog: runSync would wait here and the
        // click below would never come.
        runDetached(offer(), "test", "offer");
        AppUpdateDialog *dialog = nullptr;
        // The assignment inside the condition is meant: the search is repeated until the dialog
        // exists, and the pointer is kept.
        QTRY_VERIFY((dialog = context.window()->findChild<AppUpdateDialog *>()));
        QVERIFY(!ended);
        dialog->findChild<QPushButton *>("update-later")->click();
        QTRY_VERIFY(ended);
    }

    void clickBesideDismissesOnlyWhatMayBePutOff_data()
    {
        QTest::addColumn<bool>("required");
        QTest::newRow("may be put off") << false;
        QTest::newRow("required") << true;
    }
    void clickBesideDismissesOnlyWhatMayBePutOff()
    {
        QFETCH(bool, required);
        QWidget context;
        context.resize(600, 400);
        context.show();
        QVERIFY(QTest::qWaitForWindowExposed(&context));
        bool ended = false;
        auto offer = [&]() -> QCoro::Task<> {
            co_await AppUpdateDialog::showOffer(
                UpdateOffer{AppUpdate{"5.0", QUrl("https://x/y"), QString("ab")}, required, QString()},
                &context);
            ended = true;
        };
        runDetached(offer(), "test", "offer");
        // A QPointer turns null when the dialog is deleted, which is how the branch below sees
        // that a dismissed dialog is really gone.
        QPointer<AppUpdateDialog> dialog;
        QTRY_VERIFY((dialog = context.window()->findChild<AppUpdateDialog *>()));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        // Sent to the window behind, near its corner, so that it lands beside the dialog.
        QTest::mouseClick(&context, Qt::LeftButton, {}, QPoint(20, 20));
        if (!required) {
            QTRY_VERIFY(ended);
            QTRY_VERIFY(!dialog);
            return;
        }
        // Nothing is expected to happen, so there is nothing to wait for; one round of events lets
        // a wrongly accepted click take effect before the checks.
        QCoreApplication::processEvents();
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(!ended);
        // Deleting the dialog without an answer must end the offer too, or the detached coroutine
        // would go on waiting with references to this slot's locals.
        delete dialog;
        QTRY_VERIFY(ended);
    }

    void dialogTexts()
    {
        AppUpdateDialog::Services services;
        services.currentVersion = [] { return QString("1.4.2"); };
        services.check = [](QString) -> QCoro::Task<std::optional<AppUpdate>> { co_return std::nullopt; };
        services.download = [](AppUpdate, UpdateService::Progress) -> QCoro::Task<QString> {
            throw UpdateError("the download didn't match its checksum");
            // Never reached, but co_return makes the lambda a coroutine: the exception is then
            // kept in the task and appears where it is awaited, not at the call.
            co_return QString();
        };
        services.install = [](const AppUpdate &, const QString &) { return false; };

        // With no update given the dialog asks services.check itself, and the empty answer leads
        // to the up-to-date stage.
        AppUpdateDialog upToDate(std::nullopt, false, {}, services);
        QTRY_COMPARE(upToDate.stage(), AppUpdateDialog::Stage::UpToDate);
        QCOMPARE(upToDate.windowTitle(), "Check for updates");
        QCOMPARE(upToDate.findChild<QLabel *>("update-current")->text(),
                 "You're on the latest version (1.4.2).");
        // This dialog is never shown, so isVisible would be false for every button; isHidden tells
        // whether the button itself was hidden.
        QVERIFY(!upToDate.findChild<QPushButton *>("update-ok")->isHidden());

        AppUpdateDialog required(AppUpdate{"2.0", QUrl("https://x/y"), QString("ab")}, true, "Security fix.",
                                 services);
        QTRY_COMPARE(required.stage(), AppUpdateDialog::Stage::Available);
        QCOMPARE(required.windowTitle(), "Update available — Kestrano 2.0");
        QCOMPARE(required.text(), "Security fix.\n\nVersion 2.0 is available. You have 1.4.2.");
        QVERIFY(required.findChild<QPushButton *>("update-later")->isHidden());
        // Shown first, as otherwise the visibility check after reject would say nothing. reject is
        // also what Escape calls in a QDialog, so a required offer can't be left that way.
        required.show();
        required.reject();
        QVERIFY(required.isVisible());
        required.findChild<QPushButton *>("update-install")->click();
        QTRY_COMPARE(required.stage(), AppUpdateDialog::Stage::Failed);
        QCOMPARE(required.text(), AppUpdateDialog::failedInstallText());
        // A failed installation doesn't lift the requirement, so no way to close is offered.
        QVERIFY(required.findChild<QPushButton *>("update-close")->isHidden());

        // Without an installer the verified file is saved: its "OK" takes a
        // required offer back to the offer and closes any other.
        services.download = [](AppUpdate, UpdateService::Progress) -> QCoro::Task<QString> {
            co_return QString("/tmp/kestrano-2.0.tar");
        };
        for (const bool mustUpdate : {true, false}) {
            AppUpdateDialog saving(AppUpdate{"2.0", QUrl("https://x/y"), QString("ab")}, mustUpdate, {},
                                   services);
            saving.show();
            QTRY_COMPARE(saving.stage(), AppUpdateDialog::Stage::Available);
            saving.findChild<QPushButton *>("update-install")->click();
            QTRY_COMPARE(saving.stage(), AppUpdateDialog::Stage::Saved);
            QVERIFY(saving.text().contains("/tmp/kestrano-2.0.tar"));
            saving.findChild<QPushButton *>("update-ok")->click();
            // The same click leaves a required dialog open and closes the other, so visibility
            // must equal mustUpdate.
            QCOMPARE(saving.isVisible(), mustUpdate);
            if (mustUpdate)
                QCOMPARE(saving.stage(), AppUpdateDialog::Stage::Available);
        }

        // A total of 0 means the length is unknown, as with the chunked reply, and the amounts are
        // left out.
        QCOMPARE(AppUpdateDialog::downloadingText("2.0", 5, 0), "Downloading 2.0…");
        // A megabyte here is 1048576 bytes, shown with one decimal, so three times that reads 3.0.
        QCOMPARE(AppUpdateDialog::downloadingText("2.0", 1048576, 3 * 1048576),
                 "Downloading 2.0… 1.0 / 3.0 MB");
    }
};

QTEST_MAIN(TestUpdates)
#include "tst_updates.moc"
