// The call screen over two real call engines talking through the fake
// server: what it shows from ringing to the end view, its controls, the
// screen share, reactions, and the page going away when the call closes.
#include "CallClient.h"

#include "AppScope.h"
#include "ScreenShot.h"
#include "core/AppLifecycle.h"
#include "core/api/ApiCalls.h"
#include "core/config/AppSettings.h"
#include "core/webrtc/GstMediaTrack.h"
#include "features/calls/CallButton.h"
#include "features/calls/CallLayout.h"
#include "features/calls/CallScreen.h"
#include "features/calls/FloatingReactions.h"
#include "features/calls/ScreenPicker.h"
#include "features/calls/ScreenSourceDelegate.h"
#include "features/calls/VideoView.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/frame/Navigator.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QVariantAnimation>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace {

QString buttonLabel(CallScreen &screen, const char *name)
{
    auto *button = screen.findChild<CallButton *>(QString::fromLatin1(name));
    return button && button->isVisibleTo(&screen) ? button->label() : QString();
}

void press(CallScreen &screen, const char *name)
{
    screen.findChild<CallButton *>(QString::fromLatin1(name))->button()->click();
}

ScreenPicker *openPicker()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *picker = qobject_cast<ScreenPicker *>(widget); picker && picker->isVisible())
            return picker;
    }
    return nullptr;
}

} // namespace

class TestCallScreen : public CallPairTest {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useLoopbackMedia();
        AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
        ActiveCall::timings().closeShort = std::chrono::milliseconds(300);
        ActiveCall::timings().closeLong = std::chrono::milliseconds(400);
    }

    void init() { startPair(QStringLiteral("Bartholomew Featherstonehaugh-Wolfeschlegel 🦊")); }

    void cleanup()
    {
        ScreenSources::setLister({});
        stopPair();
    }

    // The rules the screen places its parts by.
    void layoutRules()
    {
        QVERIFY(CallLayout::compact(QSize(800, 239)));
        QVERIFY(!CallLayout::compact(QSize(800, 240)));
        // A portrait peer video in a landscape window is fitted; a landscape
        // one fills; a turned one counts as portrait; the override wins.
        QVERIFY(CallLayout::containPeer(QSize(480, 640), 0, QSize(1000, 600), std::nullopt));
        QVERIFY(!CallLayout::containPeer(QSize(640, 480), 0, QSize(1000, 600), std::nullopt));
        QVERIFY(CallLayout::containPeer(QSize(640, 480), 90, QSize(1000, 600), std::nullopt));
        QVERIFY(!CallLayout::containPeer(QSize(0, 480), 0, QSize(1000, 600), std::nullopt));
        QVERIFY(!CallLayout::containPeer(QSize(480, 640), 0, QSize(1000, 600), false));
        // The tile's centre picks the corner: just right of the middle is right.
        const QSize screen(1000, 800);
        QCOMPARE(CallLayout::snapCorner(QPoint(500 - 55 + 1, 100), screen), CallLayout::Corner::TopRight);
        QCOMPARE(CallLayout::snapCorner(QPoint(500 - 56, 500), screen), CallLayout::Corner::BottomLeft);
        const QPoint closed = CallLayout::tileOrigin(CallLayout::Corner::BottomRight, screen, 0, 0, false);
        const QPoint open = CallLayout::tileOrigin(CallLayout::Corner::BottomRight, screen, 0, 0, true);
        QCOMPARE(closed, QPoint(1000 - 110 - 16, 800 - 150 - 136));
        QCOMPARE(closed.y() - open.y(), 64);
        QCOMPARE(CallLayout::tileOrigin(CallLayout::Corner::TopLeft, screen, 0, 0, false), QPoint(16, 72));
    }

    void peerFitTakesTheTurn_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QString>("orientation");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<int>("turn");
        QTest::addColumn<bool>("fitted");
        const QSize landscape(320, 240);
        const QSize portrait(240, 320);
        const QSize wide(1000, 600);
        const QSize tall(600, 1000);
        QTest::newRow("landscape, upright, wide box") << landscape << "rotate-0" << wide << 0 << false;
        QTest::newRow("landscape, turned 90, wide box") << landscape << "rotate-90" << wide << 90 << true;
        QTest::newRow("landscape, turned 270, wide box") << landscape << "rotate-270" << wide << 270 << true;
        QTest::newRow("landscape, upside down, wide box")
            << landscape << "rotate-180" << wide << 180 << false;
        QTest::newRow("landscape, mirrored and turned 90")
            << landscape << "flip-rotate-90" << wide << 90 << true;
        QTest::newRow("landscape, turned 90, tall box") << landscape << "rotate-90" << tall << 90 << false;
        QTest::newRow("portrait, upright, tall box") << portrait << "rotate-0" << tall << 0 << false;
        QTest::newRow("portrait, turned 90, tall box") << portrait << "rotate-90" << tall << 90 << true;
        QTest::newRow("portrait, turned 270, wide box") << portrait << "rotate-270" << wide << 270 << false;
    }

    // The peer's picture is fitted or fills by how it stands once turned
    // as its source says: a turned picture swaps its width and height.
    void peerFitTakesTheTurn()
    {
        QFETCH(QSize, picture);
        QFETCH(QString, orientation);
        QFETCH(QSize, box);
        QFETCH(int, turn);
        QFETCH(bool, fitted);
        const auto track = GstMediaTrack::capture(
            MediaKind::Video, QStringLiteral("videotestsrc is-live=true ! "
                                             "video/x-raw,format=I420,width=%1,height=%2,framerate=15/1 ! "
                                             "taginject tags=\"image-orientation=%3\"")
                                  .arg(picture.width())
                                  .arg(picture.height())
                                  .arg(orientation));
        VideoView view;
        QSignalSpy shaped(&view, &VideoView::frameSizeChanged);
        view.setTrack(track);
        QTRY_VERIFY(view.hasFrame());
        QCOMPARE(view.frameSize(), picture);
        QCOMPARE(view.frameRotation(), turn);
        QCOMPARE(shaped.size(), 1);
        QCOMPARE(CallLayout::containPeer(view, box, std::nullopt), fitted);
        // The user's choice still wins.
        QCOMPARE(CallLayout::containPeer(view, box, !fitted), !fitted);
        track->stop();
    }

    // A 21st reaction drops the oldest at once; two alike float apart.
    void reactionsFloatAtMostTwenty()
    {
        FloatingReactions floating;
        floating.resize(400, 600);
        double next = 0;
        floating.setRandom([&next] { return next; });
        floating.show(QStringLiteral("🔥"));
        next = 1.0;
        floating.show(QStringLiteral("🔥"));
        QCOMPARE(floating.records().size(), 2);
        QCOMPARE(floating.records().at(0).fraction, 0.15);
        QCOMPARE(floating.records().at(1).fraction, 0.85);
        for (int i = 2; i < 20; ++i)
            floating.show(QStringLiteral("👍"));
        QCOMPARE(floating.records().size(), 20);
        floating.show(QStringLiteral("🎉"));
        QCOMPARE(floating.records().size(), 20);
        QCOMPARE(floating.records().first().id, 1);
        QCOMPARE(floating.records().last().id, 20);
        // Each ends by itself after its two seconds.
        QTRY_VERIFY_WITH_TIMEOUT(floating.records().isEmpty(), kTestConditionLimitMs);
    }

    // A floating emoji rises while it lives; with reduced motion it stays
    // where it appeared (it still fades in its last second). The frames are
    // taken at set points of the paused animation.
    void reactionsRiseUnlessMotionIsReduced()
    {
        QWidget window;
        window.resize(400, 600);
        const auto frameAt = [](FloatingReactions &floating, int ms) {
            QVariantAnimation *animation = floating.records().first().animation;
            animation->pause();
            animation->setCurrentTime(ms);
            return floating.grab().toImage();
        };
        FloatingReactions moving(&window);
        moving.resize(window.size());
        moving.setRandom([] { return 0.5; });
        moving.show(QStringLiteral("🔥"));
        QVERIFY(frameAt(moving, 100) != frameAt(moving, 700));

        AppSettings settings;
        settings.setReduceAnimations(true);
        AppScope scope(nullptr, nullptr, nullptr, &settings, nullptr);
        scope.attach(&window);
        FloatingReactions still(&window);
        still.resize(window.size());
        still.setRandom([] { return 0.5; });
        still.show(QStringLiteral("🔥"));
        const QImage first = frameAt(still, 100);
        QCOMPARE(frameAt(still, 700), first);
        // It still goes after its two seconds, fading over the last one.
        QVERIFY(frameAt(still, 1500) != first);
    }

    // A name too long for a narrow top bar is cut with an ellipsis; the whole
    // name stays the label's accessible name, and a wider bar shows it all.
    void aLongNameIsCutInTheTopBar()
    {
        ActiveCall::Options options;
        options.type = QStringLiteral("video");
        options.peerNameHint = QStringLiteral("Bartholomew Featherstonehaugh-Wolfeschlegel 🦊");
        auto call = std::make_shared<ActiveCall>(nullptr, nullptr, QStringLiteral("c-long"), true, options);
        CallScreen screen(call);
        screen.resize(400, 640);
        screen.show();
        auto *name = screen.findChild<QLabel *>(QStringLiteral("call-top-name"));
        QVERIFY(name);
        QTRY_VERIFY2(name->text().endsWith(u'…'), qPrintable(name->text()));
        QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->width());
        QCOMPARE(name->accessibleName(), call->peerName());
        screen.resize(900, 640);
        QTRY_COMPARE(name->text(), call->peerName());
    }

    // An outgoing video call from ringing to its end, through the screen.
    void aVideoCallOnTheScreen()
    {
        Navigator navigator;
        navigator.resize(900, 640);
        navigator.push(new QWidget());
        navigator.show();
        auto annCall = place("video");
        auto *screen = new CallScreen(annCall);
        navigator.push(screen);
        QTRY_COMPARE(annCall->attachedScreens(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(annCall->phase(), CallPhase::Ringing, kTestConditionLimitMs);
        QCOMPARE(screen->view(), CallScreen::View::Full);
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("call-cover"))->isVisible());
        // Not connected yet: a turning spinner in the middle of the cover.
        auto *spinner = screen->findChild<QWidget *>(QStringLiteral("call-cover-spinner"));
        QVERIFY(spinner && spinner->isVisible());
        QTRY_VERIFY(qAbs(spinner->geometry().center().x() - spinner->parentWidget()->width() / 2) <= 1);
        const QImage turned = spinner->grab().toImage();
        QTRY_VERIFY(spinner->grab().toImage() != turned);
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("call-top-status"))->text(),
                 QStringLiteral("Ringing…"));
        // No share before the media has started; here it has (ringing).
        QVERIFY(screen->peerView()->covered());

        auto bobCall = m_bob->call(annCall->callId(), false, std::nullopt, "video");
        QTRY_COMPARE_WITH_TIMEOUT(annCall->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QTRY_VERIFY(!screen->findChild<QWidget *>(QStringLiteral("call-cover"))->isVisible());
        // Both pictures reach the screen and are painted.
        QTRY_VERIFY_WITH_TIMEOUT(screen->peerView()->hasFrame(), kTestConditionLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(screen->selfView()->hasFrame(), kTestConditionLimitMs);
        QVERIFY(!screen->peerView()->covered());
        QTRY_VERIFY(screen->peerView()->framesPainted() > 0);

        QCOMPARE(buttonLabel(*screen, "call-mic"), QStringLiteral("Mute"));
        press(*screen, "call-mic");
        QVERIFY(annCall->muted());
        QCOMPARE(buttonLabel(*screen, "call-mic"), QStringLiteral("Unmute"));
        press(*screen, "call-camera");
        QVERIFY(annCall->cameraOff());
        QCOMPARE(buttonLabel(*screen, "call-camera"), QStringLiteral("Start Video"));
        QVERIFY(screen->selfView()->covered());
        QVERIFY(!screen->peerView()->covered());
        QVERIFY(buttonLabel(*screen, "call-flip").isEmpty()); // one camera only

        // A tap on the tile swaps the pictures; the tile's key goes with
        // whichever picture is small, and the main one keeps its own.
        const auto keyed = [&](const char *key) { return screen->findChild<QWidget *>(QLatin1String(key)); };
        const QRect tile = screen->tileGeometry();
        QCOMPARE(keyed("call-small-tile"), screen->selfView());
        QCOMPARE(keyed("call-video-peer"), screen->peerView());
        // The tile's corners are rounded, with the main picture beneath them,
        // and a thin white line runs along its edge.
        {
            const QImage shot = screen->grab().toImage();
            const QPoint corner = tile.topLeft() + QPoint(1, 1);
            const QPoint edge(tile.left(), tile.center().y());
            const QPoint inside = edge + QPoint(8, 0);
            const QImage peer = screen->peerView()->grab().toImage();
            QCOMPARE(shot.pixelColor(corner), peer.pixelColor(screen->peerView()->mapFrom(screen, corner)));
            QVERIFY2(shot.pixelColor(edge).lightness() > shot.pixelColor(inside).lightness() + 20,
                     qPrintable(shot.pixelColor(edge).name() + " " + shot.pixelColor(inside).name()));
        }
        QTest::mouseClick(keyed("call-small-tile"), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(screen->swapped());
        QCOMPARE(screen->peerView()->geometry(), tile);
        QCOMPARE(keyed("call-small-tile"), screen->peerView());
        QCOMPARE(keyed("call-video-self"), screen->selfView());
        QVERIFY(!keyed("call-video-peer"));
        QTest::mouseClick(keyed("call-small-tile"), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!screen->swapped());
        QCOMPARE(keyed("call-small-tile"), screen->selfView());
        // By keyboard too: the tile takes the focus and Enter swaps.
        QTest::keyClick(screen->selfView(), Qt::Key_Return);
        QVERIFY(screen->swapped());
        QCOMPARE(screen->peerView()->focusPolicy(), Qt::TabFocus);
        QCOMPARE(screen->selfView()->focusPolicy(), Qt::NoFocus);
        QTest::keyClick(screen->peerView(), Qt::Key_Return);
        QVERIFY(!screen->swapped());
        // A dropped tile glides to the corner nearest its centre; with
        // reduced motion it is there at once.
        {
            const QPoint nearTopLeft(100, 120);
            screen->dropTile(nearTopLeft);
            QCOMPARE(screen->tileCorner(), CallLayout::Corner::TopLeft);
            QCOMPARE(screen->tileGeometry().topLeft(), nearTopLeft);
            const QPoint topLeft =
                CallLayout::tileOrigin(CallLayout::Corner::TopLeft, screen->size(), 0, 0, false);
            QTRY_COMPARE(screen->tileGeometry().topLeft(), topLeft);
            AppSettings settings;
            settings.setReduceAnimations(true);
            AppScope scope(nullptr, nullptr, nullptr, &settings, nullptr);
            scope.attach(&navigator);
            screen->dropTile(QPoint(screen->width() - 200, screen->height() - 250));
            QCOMPARE(screen->tileCorner(), CallLayout::Corner::BottomRight);
            QCOMPARE(screen->tileGeometry().topLeft(),
                     CallLayout::tileOrigin(CallLayout::Corner::BottomRight, screen->size(), 0, 0, false));
        }

        // Reactions: sent ones float here once, received ones too.
        QSignalSpy received(bobCall.get(), &ActiveCall::reaction);
        screen->findChild<QToolButton *>(QStringLiteral("call-reactions"))->click();
        QVERIFY(screen->reactionsOpen());
        screen->sendReaction(QStringLiteral("🎉"));
        QCOMPARE(screen->reactions()->records().size(), 1);
        QTRY_COMPARE(received.size(), 1);
        bobCall->sendReaction(QStringLiteral("❤️"));
        // Each floats for two seconds: on a busy machine the first may be
        // gone before the answer arrives, so only the answer is waited for.
        const auto floats = [&screen](const QString &emoji) {
            const auto &records = screen->reactions()->records();
            return std::any_of(records.begin(), records.end(),
                               [&emoji](const auto &record) { return record.emoji == emoji; });
        };
        QTRY_VERIFY(floats(QStringLiteral("❤️")));
        QCOMPARE(screen->reactions()->records().last().emoji, QStringLiteral("❤️"));

        // The screen is shared from a test source picked in the picker.
        auto *share = screen->findChild<QToolButton *>(QStringLiteral("call-share-screen"));
        QVERIFY(share->isVisibleTo(screen));
        QCOMPARE(share->accessibleName(), QStringLiteral("Share screen"));
        share->click();
        QTRY_VERIFY(openPicker());
        ScreenPicker *picker = openPicker();
        QTRY_COMPARE_WITH_TIMEOUT(picker->grid()->model()->rowCount(), 1, kTestConditionLimitMs);
        picker->choose(picker->grid()->model()->index(0, 0).data(ScreenSourceDelegate::IdRole).toString());
        QTRY_VERIFY_WITH_TIMEOUT(annCall->screenSharing(), kTestConditionLimitMs);
        QTRY_VERIFY(screen->findChild<QWidget *>(QStringLiteral("screen-share-banner"))->isVisible());
        QCOMPARE(share->accessibleName(), QStringLiteral("Stop sharing"));
        // Live video from the camera and the shared screen.
        QVERIFY(
            saveScreenShot(screen, QStringLiteral("call-screen-video-sharing"), ScreenMotion::KeepsMoving));
        share->click();
        QVERIFY(!annCall->screenSharing());

        // The far end hangs up: the end view, then the page goes by itself,
        // leaving the page above it in place.
        auto *above = new QWidget();
        navigator.push(above);
        bobCall->hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(screen->view(), CallScreen::View::End, kTestConditionLimitMs);
        QCOMPARE(screen->endText(), QStringLiteral("Call ended."));
        QPointer<CallScreen> gone(screen);
        QTRY_VERIFY_WITH_TIMEOUT(!gone, kTestConditionLimitMs);
        QCOMPARE(navigator.top(), above);
        QCOMPARE(navigator.depth(), 2);
        // Nothing stays open once the call and its screen are gone.
        QVERIFY(annCall->localStream() == nullptr);
        QCOMPARE(annCall->attachedScreens(), 0);
    }

    // A failed call says its own reason, or that the connection was lost.
    void aFailedCallSaysWhy()
    {
        auto devices = std::make_shared<TestMediaDevices>();
        devices->refuseMicrophone = true;
        MediaDevices::setCurrent(devices);
        auto annCall = place("audio");
        CallScreen screen(annCall);
        screen.resize(480, 700);
        screen.show();
        QTRY_COMPARE_WITH_TIMEOUT(screen.view(), CallScreen::View::End, kTestConditionLimitMs);
        QCOMPARE(screen.endText(), ActiveCall::kCannotStartText);
        MediaDevices::setCurrent(std::make_shared<TestMediaDevices>());
    }

    // A ringing voice call in both themes, wide, narrow and compact.
    void aVoiceCallRendered_data() { addThemeAndWidthRows(900, 380); }
    void aVoiceCallRendered()
    {
        QFETCH(bool, dark);
        QFETCH(int, width);
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        auto annCall = place("audio");
        CallScreen screen(annCall);
        screen.resize(width, 680);
        screen.show();
        QTRY_COMPARE_WITH_TIMEOUT(annCall->phase(), CallPhase::Ringing, kTestConditionLimitMs);
        QVERIFY(buttonLabel(screen, "call-camera").isEmpty());
        QVERIFY(!screen.findChild<QToolButton *>(QStringLiteral("call-share-screen"))->isVisibleTo(&screen));
        QVERIFY(saveScreenShot(
            &screen, QStringLiteral("call-screen-voice-%1-%2").arg(dark ? "dark" : "light").arg(width)));
        screen.resize(width, 239);
        QCOMPARE(screen.view(), CallScreen::View::Compact);
        QVERIFY(!screen.findChild<QWidget *>(QStringLiteral("call-controls"))->isVisible());
        screen.resize(width, 240);
        QCOMPARE(screen.view(), CallScreen::View::Full);
        screen.resize(width, 680);
        annCall->hangUp();
        QCOMPARE(screen.view(), CallScreen::View::End);
        QVERIFY(saveScreenShot(
            &screen, QStringLiteral("call-screen-ended-%1-%2").arg(dark ? "dark" : "light").arg(width)));
    }

    // The picker's states: a failed list offers a retry that loads again.
    void thePickerRetriesAFailedList()
    {
        int asked = 0;
        ScreenSources::setLister([&asked](QSize) -> QCoro::Task<QList<ScreenSource>> {
            if (++asked == 1)
                throw std::runtime_error("no capturer");
            ScreenSource window{QStringLiteral("window:7"),
                                QStringLiteral("A very long window title that goes on"),
                                ScreenSource::Kind::Window, QImage()};
            co_return QList<ScreenSource>{window};
        });
        ScreenPicker picker;
        picker.show();
        QTRY_VERIFY(picker.states()->state() && picker.states()->state()->findChild<QPushButton *>());
        picker.states()->state()->findChild<QPushButton *>()->click();
        QTRY_COMPARE(picker.grid()->model()->rowCount(), 1);
        QCOMPARE(asked, 2);
        QVERIFY(saveScreenShot(&picker, QStringLiteral("screen-picker-window")));
        picker.findChild<QPushButton *>(QStringLiteral("screen-picker-cancel"))->click();
        QVERIFY(!picker.chosen());

        // A tile is one button for assistive tools, keyed by its source;
        // pressing it picks that source.
        ScreenPicker again;
        again.show();
        QTRY_COMPARE(again.grid()->model()->rowCount(), 1);
        const QModelIndex tile = again.grid()->model()->index(0, 0);
        QVERIFY(PaintedRows::of(again.grid()));
        const QList<RowPart> parts = PaintedRows::of(again.grid())->partsOf(tile);
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts.at(0).key, QStringLiteral("screen-source-window:7"));
        QCOMPARE(parts.at(0).name, QStringLiteral("A very long window title that goes on"));
        QVERIFY(PaintedRows::of(again.grid())->press(tile, 0));
        QCOMPARE(again.chosen(), std::optional<QString>(QStringLiteral("window:7")));
    }

    // Under Wayland the picker says what the one screen it offers shows:
    // the windows of X programs, not the whole desktop.
    void thePickerSaysWhatWaylandShares()
    {
        ScreenSources::setLister([](QSize) -> QCoro::Task<QList<ScreenSource>> {
            co_return QList<ScreenSource>{{QStringLiteral("screen:0"), QStringLiteral("Entire screen"),
                                           ScreenSource::Kind::Screen, QImage()}};
        });
        const QByteArray session = qgetenv("XDG_SESSION_TYPE");
        qputenv("XDG_SESSION_TYPE", "wayland");
        auto restore = qScopeGuard([session] {
            if (session.isEmpty())
                qunsetenv("XDG_SESSION_TYPE");
            else
                qputenv("XDG_SESSION_TYPE", session);
        });
        ScreenPicker picker;
        picker.show();
        auto *note = picker.findChild<QLabel *>(QStringLiteral("screen-picker-portal-note"));
        QVERIFY(note && note->isVisible());
        QCOMPARE(note->text(),
                 QStringLiteral("This desktop doesn't list its screens and windows. \"Entire "
                                "screen\" shares only the windows of X11 apps; windows of other "
                                "apps are not shown."));
        QTRY_COMPARE(picker.grid()->model()->rowCount(), 1);
        QVERIFY(saveScreenShot(&picker, QStringLiteral("screen-picker-wayland")));
    }

    // The tiles fill the picker's width in columns of at most 180, 12 apart
    // both ways, each 1.2 times as wide as high.
    void thePickerTilesFillItsWidth_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void thePickerTilesFillItsWidth()
    {
        QFETCH(bool, dark);
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        auto restore = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
        ScreenSources::setLister([](QSize size) -> QCoro::Task<QList<ScreenSource>> {
            QImage shot(size, QImage::Format_RGB32);
            shot.fill(QColor("#4f46e5"));
            QList<ScreenSource> sources{{QStringLiteral("screen:0"), QStringLiteral("Entire screen"),
                                         ScreenSource::Kind::Screen, shot}};
            for (int i = 1; i <= 6; ++i)
                sources.append({QStringLiteral("window:%1").arg(i),
                                i == 2 ? QStringLiteral("Quarterly report — final draft (3) — Documents 📄")
                                       : QStringLiteral("Window %1").arg(i),
                                ScreenSource::Kind::Window, i % 2 ? shot.scaled(120, 180) : QImage()});
            co_return sources;
        });
        ScreenPicker picker;
        picker.show();
        QListView *grid = picker.grid();
        QTRY_COMPARE(grid->model()->rowCount(), 7);
        QTRY_VERIFY(grid->isVisible());
        auto *delegate = qobject_cast<ScreenSourceDelegate *>(grid->itemDelegate());
        QVERIFY(delegate);
        QCOMPARE(delegate->columns(), 3);
        QList<QRectF> tiles;
        for (int row = 0; row < 7; ++row)
            tiles.append(delegate->tileRect(grid->visualRect(grid->model()->index(row, 0)), row));
        const auto near = [](qreal a, qreal b) { return std::abs(a - b) <= 0.5; };
        for (const QRectF &tile : std::as_const(tiles)) {
            QVERIFY(tile.width() <= 180);
            QVERIFY2(std::abs(tile.width() / tile.height() - 1.2) < 0.01,
                     qPrintable(QString::number(tile.width())));
        }
        QVERIFY(near(tiles[0].left(), 0));
        QVERIFY(near(tiles[1].left() - tiles[0].right(), 12) && near(tiles[2].left() - tiles[1].right(), 12));
        QVERIFY(near(tiles[1].top(), tiles[0].top()) && near(tiles[2].top(), tiles[0].top()));
        // The third column ends at the room the list leaves beside its scroll bar.
        QVERIFY2(tiles[2].right() >= grid->viewport()->width() - 20,
                 qPrintable(QString::number(tiles[2].right())));
        QVERIFY(tiles[2].right() <= grid->viewport()->width());
        QVERIFY(near(tiles[3].left(), tiles[0].left()));
        QVERIFY2(std::abs(tiles[3].top() - tiles[0].bottom() - 12) <= 1,
                 qPrintable(QString::number(tiles[3].top())));
        // The accessible tile is the painted one.
        const QList<RowPart> parts = PaintedRows::of(grid)->partsOf(grid->model()->index(4, 0));
        QCOMPARE(parts.size(), 1);
        QVERIFY(QRectF(parts.at(0).rect).adjusted(-1, -1, 1, 1).contains(tiles[4]));
        QVERIFY(saveScreenShot(&picker, dark ? QStringLiteral("screen-picker-grid-dark")
                                             : QStringLiteral("screen-picker-grid-light")));
    }
};

QTEST_MAIN(TestCallScreen)
#include "tst_call_screen.moc"
