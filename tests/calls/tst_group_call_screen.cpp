// The group call screen over real group calls in the test media room: the
// grid by its column rules, the spotlight, tiles with names, mutes, speakers
// and the pictures the room brings, the compact layout, "End for everyone",
// the end view, and the rendered pages.
#include "GroupCallFixture.h"

#include "ScreenShot.h"
#include "features/calls/GroupCallControls.h"
#include "features/calls/GroupCallScreen.h"
#include "features/calls/ParticipantGrid.h"
#include "features/calls/ParticipantTile.h"
#include "features/calls/VideoView.h"
#include "features/viewers/ViewerSpinner.h"
#include "services/chats/ChatsStore.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPointingDevice>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace {

QDialog *openDialog(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(widget);
            dialog && dialog->isVisible() && dialog->objectName() == name)
            return dialog;
    }
    return nullptr;
}

// Wheel notches (120 each, negative to zoom out) over a tile.
void wheel(QWidget *widget, const QPointF &at, int notches)
{
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

void pinch(QWidget *widget, const QPointF &at, qreal value)
{
    QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                              widget->mapToGlobal(at), value, QPointF());
    QApplication::sendEvent(widget, &event);
}

// A press, moves in a few steps with the button held, and the release.
void drag(QWidget *widget, const QPointF &from, const QPointF &to)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, from.toPoint());
    for (int step = 1; step <= 4; ++step) {
        const QPointF at = from + (to - from) * step / 4;
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to.toPoint());
}

// Where a view point falls in a picture box, 0..1 on each axis.
QPointF inBox(const QRectF &box, const QPointF &at)
{
    return QPointF((at.x() - box.left()) / box.width(), (at.y() - box.top()) / box.height());
}

bool near(const QPointF &a, const QPointF &b)
{
    return (a - b).manhattanLength() < 1e-3;
}

} // namespace

class TestGroupCallScreen : public GroupCallFixture {
    Q_OBJECT

private:
    std::unique_ptr<ChatsStore> m_store;

    // The store holds the group chat, with or without the right to manage calls.
    void storeChat(bool manageCalls)
    {
        m_store = std::make_unique<ChatsStore>(m_ann->api.get(), m_ann->ws.get(), nullptr);
        QJsonObject json{{"id", m_chat},       {"type", "group"},   {"name", QString::fromUtf8(kChatTitle)},
                         {"last_sequence", 1}, {"unread_count", 0}, {"created_at", "2026-01-01T00:00:00Z"}};
        if (manageCalls)
            json.insert("my_rights", QJsonObject{{"manage_calls", true}});
        m_store->upsertChat(Chat::fromJson(JsonValue::fromQt(json)));
    }

    // The apps' microphones send a test tone, so they speak until muted:
    // muted, only the speakers a test chooses speak.
    static std::shared_ptr<GroupCall> quiet(std::shared_ptr<GroupCall> call)
    {
        call->toggleMute(); // applied by the join
        return call;
    }

    std::shared_ptr<GroupCall> bobJoins(const QString &callId)
    {
        return groupCall(*m_bob, callId, false, std::nullopt, "video");
    }

    // Ann's running call with Bob, Cora (camera) and Dmitri (muted) in the
    // room; nobody speaks.
    std::shared_ptr<GroupCall> callOfFour()
    {
        auto ann = quiet(annStarts("video"));
        quiet(bobJoins(ann->callId()));
        [&] { QTRY_COMPARE_WITH_TIMEOUT(int(ann->participants().size()), 2, kTestConditionLimitMs); }();
        visitorJoins(ann->callId(), "u3", {.microphone = true, .camera = true});
        visitorJoins(ann->callId(), "u4", {.muted = true});
        [&] { QTRY_COMPARE_WITH_TIMEOUT(int(ann->participants().size()), 4, kTestConditionLimitMs); }();
        return ann;
    }

    // The share of a widget's pixels that show this colour (give or take
    // what the video codec does to it).
    static double shareOf(QWidget *widget, const QColor &colour)
    {
        const QImage image = widget->grab().toImage();
        qint64 hits = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                hits += std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                            std::abs(pixel.blue() - colour.blue()) <
                        48;
            }
        }
        return image.isNull() ? 0 : double(hits) / (qint64(image.width()) * image.height());
    }

private slots:
    void initTestCase()
    {
        ActiveCall::timings().closeShort = std::chrono::milliseconds(300);
        ActiveCall::timings().closeLong = std::chrono::milliseconds(400);
    }

    void init() { startGroup(); }
    void cleanup()
    {
        m_store.reset();
        stopGroup();
        AppTheme::instance().apply(Brightness::Light);
    }

    void gridRules_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QSize>("tile");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("alone") << 1 << QSize(900, 600) << 1 << 1 << QSize(900, 600) << false;
        QTest::newRow("two, wide") << 2 << QSize(900, 600) << 2 << 1 << QSize(450, 600) << false;
        QTest::newRow("two, tall") << 2 << QSize(600, 900) << 1 << 2 << QSize(600, 450) << false;
        QTest::newRow("two, square") << 2 << QSize(600, 600) << 1 << 2 << QSize(600, 300) << false;
        QTest::newRow("three") << 3 << QSize(900, 600) << 2 << 2 << QSize(450, 300) << false;
        QTest::newRow("five") << 5 << QSize(900, 600) << 3 << 2 << QSize(300, 300) << false;
        QTest::newRow("nine") << 9 << QSize(900, 600) << 3 << 3 << QSize(300, 200) << false;
        QTest::newRow("ten") << 10 << QSize(900, 600) << 3 << 4 << QSize(300, 400) << true;
    }

    void gridRules()
    {
        QFETCH(int, count);
        QFETCH(QSize, area);
        const ParticipantGrid::Metrics metrics = ParticipantGrid::metrics(count, area.width(), area.height());
        QTEST(metrics.columns, "columns");
        QTEST(metrics.rows, "rows");
        QTEST(metrics.tile, "tile");
        QTEST(metrics.scrolls, "scrolls");
        QCOMPARE(metrics.height, metrics.scrolls ? metrics.rows * metrics.tile.height() : area.height());
    }

    // The screen follows people coming and going, taps and the window's shape.
    void screenFollowsTheCall()
    {
        Navigator navigator;
        navigator.resize(900, 700);
        navigator.push(new QWidget());
        navigator.show();
        auto ann = quiet(annStarts("video"));
        auto *screen = new GroupCallScreen(ann, nullptr);
        navigator.push(screen);
        QTRY_COMPARE(ann->attachedScreens(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(int(ann->participants().size()), 1, kTestConditionLimitMs);
        auto *waiting = screen->findChild<QLabel *>(QStringLiteral("group-waiting"));
        QTRY_VERIFY(waiting->isVisible());
        QCOMPARE(screen->grid()->current().columns, 1);
        QCOMPARE(screen->tile("u1")->name(), QStringLiteral("You"));
        QVERIFY(!screen->findChild<QToolButton *>(QStringLiteral("end-for-all"))->isVisibleTo(screen));
        // "Minimise" shows a down arrow.
        const QIcon down = Icons::icon(QStringLiteral("expand-more"), Qt::white, 24);
        QCOMPARE(
            screen->findChild<QToolButton *>(QStringLiteral("call-minimise"))->icon().pixmap(24).toImage(),
            down.pixmap(24).toImage());

        // Alone, a tap remembers the choice but shows no spotlight.
        QTest::mouseClick(screen->tile("u1"), Qt::LeftButton);
        QCOMPARE(screen->spotlightId().value_or(QString()), QStringLiteral("u1"));
        QVERIFY(!screen->spotlit());

        auto bob = quiet(bobJoins(ann->callId()));
        // Ann sees Bob once he is in the room, before his own join has
        // published his camera: his call is connected only then.
        QTRY_COMPARE_WITH_TIMEOUT(bob->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(screen->spotlit().value_or(QString()), QStringLiteral("u1"),
                                  kTestConditionLimitMs);
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("spotlight"))->isVisible());
        QVERIFY(!waiting->isVisible());
        QCOMPARE(screen->tile("u2")->height(), 112);
        QCOMPARE(screen->tile("u2")->name(),
                 QStringLiteral("Bartholomew Featherstonehaugh-Wolfeschlegel 🦊"));
        // Tapping the spotlit tile again returns to the grid: two side by side.
        QTest::mouseClick(screen->tile("u1"), Qt::LeftButton);
        QVERIFY(!screen->spotlightId());
        QVERIFY(screen->grid()->isVisible());
        QCOMPARE(screen->grid()->current().columns, 2);
        navigator.resize(480, 900);
        QTRY_COMPARE(screen->grid()->current().columns, 1);
        navigator.resize(900, 700);

        visitorJoins(ann->callId(), "u3", {.microphone = true, .camera = true});
        visitorJoins(ann->callId(), "u4", {.muted = true});
        QTRY_VERIFY_WITH_TIMEOUT(screen->tile("u4"), kTestConditionLimitMs);
        QCOMPARE(screen->grid()->current().rows, 2);
        QCOMPARE(screen->grid()->current().columns, 2);
        QCOMPARE(screen->tile("u3")->name(), QStringLiteral("cora_k"));
        QCOMPARE(screen->tile("u4")->name(), QStringLiteral("Member"));
        QVERIFY(screen->tile("u4")->showsMuted());
        QVERIFY(!screen->tile("u3")->showsMuted());
        QVERIFY(m_room->setSpeaking(ann->callId(), "u3", true));
        QTRY_VERIFY_WITH_TIMEOUT(screen->tile("u3")->participant().speaking, kTestConditionLimitMs);
        QVERIFY(!screen->tile("u2")->participant().speaking);
        QVERIFY(!screen->tile("u1")->participant().speaking);

        // Nine fill the area; the tenth makes portrait tiles that scroll.
        for (int i = 5; i <= 9; ++i)
            visitorJoins(ann->callId(), QStringLiteral("u%1").arg(i));
        QTRY_COMPARE_WITH_TIMEOUT(screen->grid()->current().rows, 3, kTestConditionLimitMs);
        QCOMPARE(screen->grid()->current().columns, 3);
        QVERIFY(!screen->grid()->current().scrolls);
        visitorJoins(ann->callId(), QStringLiteral("u10"));
        QTRY_VERIFY_WITH_TIMEOUT(screen->grid()->current().scrolls, kTestConditionLimitMs);
        QCOMPARE(screen->grid()->current().columns, 3);
        const QSize tile = screen->grid()->current().tile;
        QCOMPARE(tile.height(), tile.width() * 4 / 3);
        QVERIFY(screen->grid()->height() >
                screen->findChild<QWidget *>(QStringLiteral("participant-scroll"))->height());
        // Someone leaving takes the tile away.
        QVERIFY(m_room->removeParticipant(ann->callId(), "u7"));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->tile("u7"), kTestConditionLimitMs);

        // "Leave" ends the call for Ann and the page goes at once.
        QPointer<GroupCallScreen> alive(screen);
        screen->controls()->leave()->click();
        QCOMPARE(ann->phase(), CallPhase::Ended);
        QTRY_VERIFY(!alive);
        QTRY_COMPARE(requests(ann->callId(), "leave"), 1);
        QCOMPARE(bob->phase(), CallPhase::Connected);
    }

    // Under 240 pixels only the speaker's tile shows.
    void compactShowsTheSpeaker()
    {
        auto ann = callOfFour();
        GroupCallScreen screen(ann, nullptr);
        screen.resize(420, 200);
        screen.show();
        QTRY_COMPARE(screen.view(), GroupCallScreen::View::Compact);
        QCOMPARE(screen.compactIdentity().value_or(QString()),
                 QStringLiteral("u2")); // the first who is not Ann
        QVERIFY(m_room->setSpeaking(ann->callId(), "u3", true));
        QTRY_COMPARE_WITH_TIMEOUT(screen.compactIdentity().value_or(QString()), QStringLiteral("u3"),
                                  kTestConditionLimitMs);
        QVERIFY(screen.tile("u3")->isVisible());
        QCOMPARE(screen.tile("u3")->geometry(), screen.rect());
        QVERIFY(!screen.controls()->isVisible());
        // Ann speaks up and Cora falls silent: Ann's own tile.
        ann->toggleMute();
        QVERIFY(m_room->setSpeaking(ann->callId(), "u3", false));
        QTRY_COMPARE_WITH_TIMEOUT(screen.compactIdentity().value_or(QString()), QStringLiteral("u1"),
                                  kTestConditionLimitMs);
        QVERIFY(saveScreenShot(&screen, QStringLiteral("group-call-compact")));
        screen.resize(420, 240);
        QTRY_COMPARE(screen.view(), GroupCallScreen::View::Full);
    }

    // The spotlit picture zooms around the pointer up to four times, pans as
    // far as its edges, and is put back when the spotlight moves on.
    void spotlightZoomsAndPans()
    {
        auto ann = annStarts("video");
        auto bob = bobJoins(ann->callId());
        QTRY_COMPARE_WITH_TIMEOUT(int(ann->participants().size()), 2, 10000);
        GroupCallScreen screen(ann, nullptr);
        screen.resize(900, 700);
        screen.show();
        QTRY_VERIFY(screen.tile("u2") && screen.tile("u2")->video()->hasFrame());
        ParticipantTile *tile = screen.tile("u2");
        VideoView *video = tile->video();
        // Everything lands on the tap target, which covers the whole tile.
        auto *tap = screen.findChild<QWidget *>(QStringLiteral("spotlight-tap-u2"));
        QVERIFY(tap && tile->objectName() == QStringLiteral("tile-u2"));
        QCOMPARE(tap->parentWidget(), tile);
        QCOMPARE(tap->geometry(), tile->rect());
        QCOMPARE(QApplication::widgetAt(tile->mapToGlobal(QPoint(4, 4))), tap);
        const QPointF middle = QRectF(tile->rect()).center();

        // A grid tile does not zoom.
        wheel(tap, middle, 2);
        QCOMPARE(video->zoom().scale(), 1.0);
        QTest::mouseClick(tap, Qt::LeftButton);
        QCOMPARE(screen.spotlit().value_or(QString()), QStringLiteral("u2"));
        QVERIFY(tile->zoomable());
        QVERIFY(!screen.tile("u1")->zoomable());
        const QRectF placed = video->pictureBox();
        QVERIFY(placed.contains(QRectF(video->rect())));

        // The point under the pointer stays under it.
        const QPointF at = middle + QPointF(120, 60);
        const QPointF atInVideo = at - QPointF(video->pos());
        const QPointF pointed = inBox(placed, atInVideo);
        wheel(tap, at, 1);
        QCOMPARE(video->zoom().scale(), 1.25);
        QVERIFY(near(inBox(video->pictureBox(), atInVideo), pointed));
        const quint64 painted = video->framesPainted();
        QTRY_VERIFY(video->framesPainted() > painted);
        // No further than four times, and never below the placed picture.
        wheel(tap, at, 30);
        QCOMPARE(video->zoom().scale(), VideoZoom::kMax);
        QCOMPARE(video->pictureBox().size(), placed.size() * 4);
        QVERIFY(video->pictureBox().contains(QRectF(video->rect())));
        wheel(tap, at, -40);
        QCOMPARE(video->zoom().scale(), 1.0);
        QCOMPARE(video->pictureBox(), placed);

        // A pinch zooms too; a drag pans as far as the picture's edges and
        // is no tap.
        pinch(tap, middle, 1.0);
        QCOMPARE(video->zoom().scale(), 2.0);
        drag(tap, middle, middle + QPointF(3000, 3000));
        QCOMPARE(screen.spotlit().value_or(QString()), QStringLiteral("u2"));
        QCOMPARE(video->pictureBox().topLeft(), QPointF(0, 0));
        drag(tap, middle, middle - QPointF(3000, 3000));
        QCOMPARE(video->pictureBox().bottomRight(), QRectF(video->rect()).bottomRight());

        // Keys: +, -, arrows and 0.
        tap->setFocus();
        QTest::keyClick(tap, Qt::Key_Minus);
        QCOMPARE(video->zoom().scale(), 1.6);
        QVERIFY(video->pictureBox().contains(QRectF(video->rect())));
        const QRectF before = video->pictureBox();
        QTest::keyClick(tap, Qt::Key_Left);
        QVERIFY(video->pictureBox().left() > before.left());
        QTest::keyClick(tap, Qt::Key_0);
        QCOMPARE(video->pictureBox(), placed);
        QTest::keyClick(tap, Qt::Key_Plus);
        QCOMPARE(video->zoom().scale(), 1.25);

        // The spotlight moving to someone else puts Bob's picture back.
        QTest::mouseClick(screen.tile("u1")->tapTarget(), Qt::LeftButton);
        QCOMPARE(screen.spotlit().value_or(QString()), QStringLiteral("u1"));
        QVERIFY(!tile->zoomable());
        QCOMPARE(video->zoom().scale(), 1.0);
        // So does leaving the spotlight.
        QTest::mouseClick(screen.tile("u1")->tapTarget(), Qt::LeftButton);
        QTest::mouseClick(tap, Qt::LeftButton);
        wheel(tap, middle, 2);
        QVERIFY(video->zoom().zoomed());
        QTest::mouseClick(tap, Qt::LeftButton);
        QVERIFY(!screen.spotlit());
        QCOMPARE(video->zoom().scale(), 1.0);
    }

    // Pictures the room brings are painted in their sender's tile, in place
    // of the avatar; someone without a camera keeps the avatar.
    void tilesPaintTheRoomsPictures()
    {
        auto ann = quiet(annStarts("video"));
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        const QColor cora = visitorJoins(ann->callId(), "u3", {.microphone = true, .camera = true});
        visitorJoins(ann->callId(), "u4");
        GroupCallScreen screen(ann, nullptr);
        screen.resize(900, 700);
        screen.show();
        QTRY_VERIFY_WITH_TIMEOUT(screen.tile("u3") && screen.tile("u4"), kTestConditionLimitMs);
        ParticipantTile *tile = screen.tile("u3");
        QTRY_VERIFY_WITH_TIMEOUT(tile->video()->framesPainted() > 0, kTestConditionLimitMs);
        QTRY_VERIFY2(shareOf(tile->video(), cora) > 0.8,
                     qPrintable(QString::number(shareOf(tile->video(), cora))));
        QVERIFY(shareOf(screen.tile("u4"), cora) < 0.01);
        // Later pictures keep coming to the same tile.
        const quint64 painted = tile->video()->framesPainted();
        QTRY_VERIFY(tile->video()->framesPainted() > painted + 5);
        QVERIFY(!tile->video()->mirrored());
    }

    void endForEveryone_data()
    {
        QTest::addColumn<bool>("inStore");
        QTest::addColumn<bool>("manageCalls");
        QTest::newRow("may manage calls") << true << true;
        QTest::newRow("member") << true << false;
        QTest::newRow("chat not in the store") << false << false;
    }

    // Only members who may manage calls get the button; "End" ends it for all.
    void endForEveryone()
    {
        QFETCH(bool, inStore);
        QFETCH(bool, manageCalls);
        if (inStore)
            storeChat(manageCalls);
        auto ann = annStarts();
        auto bob = groupCall(*m_bob, ann->callId(), false, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(bob->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QWidget window;
        window.resize(800, 640);
        new SnackBarHost(&window);
        auto *screen = new GroupCallScreen(ann, m_store.get(), &window);
        screen->resize(window.size());
        window.show();
        auto *button = screen->findChild<QToolButton *>(QStringLiteral("end-for-all"));
        QCOMPARE(button->isVisible(), manageCalls);
        if (!manageCalls)
            return;

        // Cancelled: nothing is sent.
        button->click();
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog(QStringLiteral("group-end-for-all"))));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirm-title"))->text(),
                 QStringLiteral("End the voice chat for everyone?"));
        dialog->reject();
        QTRY_VERIFY(!openDialog(QStringLiteral("group-end-for-all")));
        QCOMPARE(requests(ann->callId(), "end"), 0);

        // Refused: the server's words in a snack bar, the call goes on.
        m_calls->refuseEndWith = QStringLiteral("You can't end this voice chat.");
        button->click();
        QTRY_VERIFY((dialog = openDialog(QStringLiteral("group-end-for-all"))));
        dialog->findChild<QPushButton *>(QStringLiteral("confirm-action"))->click();
        QTRY_COMPARE(window.findChild<SnackBarHost *>()->currentText(),
                     QStringLiteral("You can't end this voice chat."));
        QCOMPARE(requests(ann->callId(), "end"), 1);
        QCOMPARE(ann->phase(), CallPhase::Connected);

        // Ended: the server's "call.ended" ends it for both, without a leave.
        m_calls->refuseEndWith.clear();
        button->click();
        QTRY_VERIFY((dialog = openDialog(QStringLiteral("group-end-for-all"))));
        dialog->findChild<QPushButton *>(QStringLiteral("confirm-action"))->click();
        QTRY_COMPARE(ann->phase(), CallPhase::Ended);
        QTRY_COMPARE(bob->phase(), CallPhase::Ended);
        QCOMPARE(screen->view(), GroupCallScreen::View::End);
        QCOMPARE(requests(ann->callId(), "leave"), 0);
    }

    // Ended for everyone: both screens show the end view, then close.
    void endViewAfterTheServerEnds()
    {
        auto ann = annStarts();
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        Navigator navigator;
        navigator.resize(700, 600);
        navigator.push(new QWidget());
        auto *screen = new GroupCallScreen(ann, nullptr);
        navigator.push(screen);
        navigator.show();
        QPointer<GroupCallScreen> alive(screen);
        runSync(ApiCalls::endCallForAll(*m_bob->api, ann->callId()));
        QTRY_COMPARE(ann->phase(), CallPhase::Ended);
        QVERIFY(alive);
        QCOMPARE(screen->view(), GroupCallScreen::View::End);
        QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("call-end-text"))->text(),
                 QStringLiteral("Call ended."));
        QTRY_VERIFY(!alive); // closed with the call
    }

    // Until the room gives its first list a ring turns where the grid goes.
    void joiningShowsASpinner()
    {
        auto ann = annStarts();
        GroupCallScreen screen(ann, nullptr);
        screen.resize(700, 600);
        screen.show();
        auto *spinner = screen.findChild<ViewerSpinner *>(QStringLiteral("group-joining"));
        QVERIFY(spinner && spinner->isVisible());
        QVERIFY(qAbs(spinner->geometry().center().x() - screen.rect().center().x()) <= 1);
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Connected, kTestConditionLimitMs);
        QTRY_VERIFY(!spinner->isVisible());
    }

    void failedJoinSaysWhyInFull_data() { addThemeAndWidthRows(1000, 360); }

    // A join that fails says why in full: the text takes the lines it needs
    // (three on a narrow page) and "Close" is a round button of 36 pixels.
    void failedJoinSaysWhyInFull()
    {
        QFETCH(bool, dark);
        QFETCH(int, width);
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        ActiveCall::timings().closeLong = std::chrono::minutes(1); // the page stays up to be looked at
        auto restore = qScopeGuard([] { ActiveCall::timings().closeLong = std::chrono::milliseconds(400); });
        m_calls->roomUrl = QStringLiteral("ws://127.0.0.1:1");
        auto ann = groupCall(*m_ann, m_calls->addCall(m_chat, "u2", "audio", "active"), false, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(ann->phase(), CallPhase::Failed, kTestConditionLimitMs);
        GroupCallScreen screen(ann, nullptr);
        screen.resize(width, 640);
        screen.show();
        QTRY_COMPARE(screen.view(), GroupCallScreen::View::End);
        auto *text = screen.findChild<QLabel *>(QStringLiteral("call-end-text"));
        QCOMPARE(
            text->text(),
            QStringLiteral("Couldn't join the group call. Check your connection and microphone access."));
        const int needed = text->heightForWidth(text->width());
        if (width < 400)
            QVERIFY(needed >= 3 * text->fontMetrics().lineSpacing());
        QVERIFY2(text->height() >= needed,
                 qPrintable(QStringLiteral("%1 < %2").arg(text->height()).arg(needed)));
        QVERIFY(screen.rect().contains(text->geometry()));
        auto *close = screen.findChild<QPushButton *>(QStringLiteral("call-end-close"));
        QCOMPARE(close->height(), 36);
        QVERIFY(close->geometry().top() >= text->geometry().bottom());
        QVERIFY(saveScreenShot(&screen, QStringLiteral("group-call-failed-") + QTest::currentDataTag()));
    }

    void renders_data() { addThemeAndWidthRows(1000, 480); }

    // The page drawn with realistic people, in both themes, wide and narrow.
    // Their cameras' video keeps moving.
    void renders()
    {
        constexpr ScreenMotion kLiveVideo = ScreenMotion::KeepsMoving;
        QFETCH(bool, dark);
        QFETCH(int, width);
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        auto ann = callOfFour();
        QVERIFY(m_room->setSpeaking(ann->callId(), "u3", true));
        QTRY_VERIFY_WITH_TIMEOUT(participant(*ann, "u3")->speaking, kTestConditionLimitMs);
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        QWidget window;
        window.resize(width, 720);
        auto *screen = new GroupCallScreen(ann, nullptr, &window);
        screen->resize(window.size());
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(screen->tile("u3") && screen->tile("u3")->video()->hasFrame(),
                                 kTestConditionLimitMs);
        QVERIFY(saveScreenShot(&window, QStringLiteral("group-call-grid-") + row, kLiveVideo));
        QTest::mouseClick(screen->tile("u3"), Qt::LeftButton);
        QTRY_COMPARE(screen->spotlit().value_or(QString()), QStringLiteral("u3"));
        QTRY_VERIFY_WITH_TIMEOUT(screen->tile("u3") && screen->tile("u3")->video()->hasFrame(),
                                 kTestConditionLimitMs);
        QVERIFY(saveScreenShot(&window, QStringLiteral("group-call-spotlight-") + row, kLiveVideo));
        ParticipantTile *spotlit = screen->tile("u3");
        wheel(spotlit, QRectF(spotlit->rect()).center() - QPointF(80, 40), 4);
        QVERIFY(spotlit->video()->zoom().zoomed());
        QVERIFY(saveScreenShot(&window, QStringLiteral("group-call-spotlight-zoomed-") + row, kLiveVideo));
        for (int i = 5; i <= 11; ++i)
            visitorJoins(ann->callId(), QStringLiteral("u%1").arg(i),
                         {.camera = i % 2 == 0, .muted = i % 3 == 0});
        QTest::mouseClick(screen->tile("u3"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(screen->grid()->current().scrolls, kTestConditionLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(screen->tile("u10") && screen->tile("u10")->video()->hasFrame(),
                                 kTestConditionLimitMs);
        QVERIFY(saveScreenShot(&window, QStringLiteral("group-call-eleven-") + row, kLiveVideo));
        ann->hangUp();
        if (row == QLatin1String("dark-wide")) {
            GroupCallScreen ended(ann, nullptr);
            ended.resize(width, 720);
            ended.show();
            QVERIFY(saveScreenShot(&ended, QStringLiteral("group-call-ended")));
        }
    }
};

QTEST_MAIN(TestGroupCallScreen)
#include "tst_group_call_screen.moc"
