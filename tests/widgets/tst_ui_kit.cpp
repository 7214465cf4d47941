#include "PaintedRegions.h"
#include "ScreenShot.h"
#include "core/Async.h"
#include "core/TextCounting.h"
#include "features/calls/CallReactionBar.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/avatar/ReceiptTick.h"
#include "widgets/frame/AppBar.h"
#include "widgets/frame/PageTabBar.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/media/ImageBlur.h"
#include "widgets/popup/KeyedMenu.h"
#include "widgets/settings/AppBarCheck.h"
#include "widgets/settings/CodePointLimit.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsChoiceRow.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSwitchRow.h"
#include "widgets/settings/SwitchBox.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/OfflineState.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/state/Spinner.h"
#include "widgets/state/SpinnerTicker.h"
#include "widgets/text/LineElider.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/Drawings.h"

#include <QtCore/QScopeGuard>

#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <cmath>

namespace {

// Stands in for the account's event socket: only its "opened" signal matters.
class FakeSocket : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// The colour of the first fully opaque pixel of a label's picture.
QRgb inkOf(const QLabel *label)
{
    const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                return QColor(image.pixel(x, y)).rgb() & RGB_MASK;
    return QRgb(0);
}

QString repeatEmoji(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QString::fromUcs4(U"\U0001F600");
    return s;
}

// A window with its snack-bar host, shown.
struct SnackWindow {
    QWidget window;
    SnackBarHost host{&window};
    SnackWindow()
    {
        window.resize(520, 300);
        window.setAutoFillBackground(true);
        window.show();
    }
};

} // namespace

using namespace Qt::StringLiterals;

class TestUiKit : public QObject {
    Q_OBJECT
private slots:
    void colourTables();
    void gaussianBlurSpreadsBySigma();
    void toastPlacement_data();
    void toastPlacement();
    void offlineMessages_data();
    void offlineMessages();
    void errorStateShowsRetryOnlyWithAction();
    void loadingStateIsALiveRegionThatMayStandStill();
    void longTextIsCutToItsLines();
    void offlineStripRetriesOnEveryReconnect();
    void codePointLimit_data();
    void codePointLimit();
    void remainingLabel_data();
    void remainingLabel();
    void avatarInitials_data();
    void avatarInitials();
    void receiptTickColours();
    void fieldCapsPastedText();
    void sectionFooter();
    void rowParts();
    void switchRowWithoutActionIgnoresTaps();
    void outsideTextIsNeverMarkup();
    void drawingsTakeTheThemeColour();
    void lineIconsDrawWhatIsAsked();
    void keyedMenuAnswersThroughACopy();
    void snackBarProgressSlot_data();
    void snackBarProgressSlot();
    void snackBarBriefConfirmation_data();
    void snackBarBriefConfirmation();
    void snackBarFollowsTheTheme();
    void settingsRowLooks_data();
    void settingsRowLooks();
    void switchRowIsOneCheckableControl();
    void switchRowGrowsWithAWrappingLine();
    void disabledSwitchStillReadsOnOrOff();
    void reactionBarTakesAnUprightWheel();
    void tabBarInAPageLeavesTheWheelToThePage();
    void progressStandsStillWhenMotionIsReduced();
    void paintedSpinnerTurnsWhereItStands();
    void picturesFollowTheTheme();
    void appBarCheckParts();
    void rowValueIsCutInItsOwnFont();
};

void TestUiKit::colourTables()
{
    QCOMPARE(*wallpaperColor(QStringLiteral("plain"), Brightness::Light), QColor(Qt::white));
    QCOMPARE(*wallpaperColor(QStringLiteral("plain"), Brightness::Dark), QColor::fromRgba(0xFF181818));
    QVERIFY(!wallpaperColor(std::nullopt, Brightness::Light));
    QVERIFY(!wallpaperColor(QStringLiteral("marble"), Brightness::Dark));
    const QColor fallback = AppColors::light().accent;
    QCOMPARE(nameColorFor(QStringLiteral("violet"), fallback), QColor::fromRgba(0xFF8B5CF6));
    QCOMPARE(nameColorFor(std::nullopt, fallback), fallback);
    QCOMPARE(nameColorFor(QStringLiteral("gold"), fallback), fallback);
    QVERIFY(AppColors::light().lerp(AppColors::dark(), 0) == AppColors::light());
    QVERIFY(AppColors::light().lerp(AppColors::dark(), 1) == AppColors::dark());
    const QColor mid = AppColors::light().lerp(AppColors::dark(), 0.5).background;
    QCOMPARE(mid, QColor(0x8C, 0x8C, 0x8C));
    QCOMPARE(AppColors::dark().surface, QColor::fromRgba(0xFF212121));
    QCOMPARE(AppColors::dark().bubbleOutMeta.alpha(), 184);
}

void TestUiKit::toastPlacement_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("bottom");
    QTest::newRow("narrow") << QSize(300, 800) << 276 << 240;
    QTest::newRow("wide") << QSize(1920, 1080) << 360 << 324;
    QTest::newRow("tiny") << QSize(10, 10) << 0 << 3;
}

void TestUiKit::toastPlacement()
{
    QFETCH(QSize, screen);
    const auto placement = AppTheme::toastPlacement(screen);
    QTEST(placement.width, "width");
    QTEST(placement.bottomOffset, "bottom");
}

void TestUiKit::offlineMessages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("offline");
    QTest::newRow("request core") << "Can't reach the server. Check your connection and try again." << true;
    QTest::newRow("screens") << "Could not reach the server." << true;
    QTest::newRow("capitals") << "YOU'RE OFFLINE right now" << true;
    QTest::newRow("app name") << "Couldn't reach Kestrano" << true;
    QTest::newRow("other") << "That username is taken." << false;
    QTest::newRow("empty") << "" << false;
}

void TestUiKit::offlineMessages()
{
    QFETCH(QString, text);
    QTEST(ErrorStateView::isOfflineMessage(text), "offline");
}

// The loading label is the view's accessible name (announced as a live
// region when it shows); with animations off the skeleton stands still.
void TestUiKit::loadingStateIsALiveRegionThatMayStandStill()
{
    for (const bool still : {false, true}) {
        SkeletonList::setAnimationsDisabled(still);
        LoadingState state(QStringLiteral("Loading calls…"));
        state.resize(360, 480);
        state.show();
        QCOMPARE(state.accessibleName(), QStringLiteral("Loading calls…"));
        auto *skeleton = state.findChild<SkeletonList *>(QStringLiteral("skeleton"));
        QVERIFY(skeleton);
        QCOMPARE(skeleton->animating(), !still);
        if (!still) {
            // Reduced while it sweeps, it stands still.
            SkeletonList::setAnimationsDisabled(true);
            QTRY_VERIFY(!skeleton->animating());
        }
    }
    SkeletonList::setAnimationsDisabled(false);
}

// A text longer than its lines ends in an ellipsis on the last one kept; a
// shorter one stays as it is.
void TestUiKit::longTextIsCutToItsLines()
{
    const QFont font = AppTheme::font(14);
    const QString brief = QStringLiteral("A club for weekend hikers 🥾");
    QCOMPARE(LineElider::elide(brief, font, 300, 6), brief);
    QString full;
    for (int i = 0; i < 40; ++i)
        full += QStringLiteral("Weekend hikes, trail maps and photos 🏔️ ");
    const QString cut = LineElider::elide(full, font, 300, 6);
    QVERIFY(cut.endsWith(QChar(0x2026)));
    QVERIFY(cut.size() < full.size() / 2);
    // Laid out at that width, the cut text takes six lines.
    QTextLayout layout(cut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(300);
        ++lines;
    }
    layout.endLayout();
    QCOMPARE(lines, 6);
}

void TestUiKit::errorStateShowsRetryOnlyWithAction()
{
    int retries = 0;
    ErrorStateView withRetry(QStringLiteral("Something broke"), [&] { ++retries; });
    auto *button = withRetry.findChild<QPushButton *>(QStringLiteral("error-state-retry"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Try again"));
    button->click();
    QCOMPARE(retries, 1);
    QCOMPARE(withRetry.objectName(), QStringLiteral("error-state"));
    // The icons are the kit's own, in the theme's colours: an error outline of
    // 40 in danger, a cloud crossed out of 18 in the muted text colour.
    auto *icon = withRetry.findChild<QLabel *>(QStringLiteral("error-state-icon"));
    QVERIFY(icon);
    QCOMPARE(icon->pixmap().deviceIndependentSize(), QSizeF(40, 40));
    QCOMPARE(inkOf(icon), colors().danger.rgb() & RGB_MASK);

    ErrorStateView without(QStringLiteral("Something broke"));
    QVERIFY(!without.findChild<QPushButton *>());

    ErrorStateView offline(QStringLiteral("Can't reach the server. Check your connection and try again."));
    QVERIFY(offline.findChild<OfflineState *>(QStringLiteral("offline-state")));
    auto *cloud = offline.findChild<QLabel *>(QStringLiteral("offline-icon"));
    QVERIFY(cloud);
    QCOMPARE(cloud->pixmap().deviceIndependentSize(), QSizeF(18, 18));
    QCOMPARE(inkOf(cloud), colors().textMuted.rgb() & RGB_MASK);
    QVERIFY(!offline.findChild<QPushButton *>(QStringLiteral("offline-retry")));
    bool messageShown = false;
    for (auto *label : offline.findChildren<QLabel *>())
        messageShown |= label->text().contains(QLatin1String("reach the server"));
    QVERIFY(!messageShown);
}

void TestUiKit::offlineStripRetriesOnEveryReconnect()
{
    FakeSocket socket;
    QWidget root;
    root.setProperty(OfflineState::socketProperty(), QVariant::fromValue<QObject *>(&socket));
    int retries = 0;
    auto *view = new ErrorStateView(
        QStringLiteral("You're offline"), [&] { ++retries; }, &root);
    root.show();
    auto *strip = view->findChild<OfflineState *>();
    QVERIFY(strip && strip->subscribed());
    emit socket.opened();
    emit socket.opened();
    QCOMPARE(retries, 2);
    view->findChild<QPushButton *>(QStringLiteral("offline-retry"))->click();
    QCOMPARE(retries, 3);

    // Without a retry action there is no subscription at all.
    auto *quiet = new ErrorStateView(QStringLiteral("You're offline"), {}, &root);
    quiet->show();
    QVERIFY(!quiet->findChild<OfflineState *>()->subscribed());
}

void TestUiKit::codePointLimit_data()
{
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("cursor");
    const QString a255(255, QLatin1Char('a'));
    QTest::newRow("fits") << "ab"
                          << "abc" << 5 << "abc" << 3;
    QTest::newRow("paste cut") << "" << QString(300, QLatin1Char('b')) << 255
                               << QString(255, QLatin1Char('b')) << 255;
    QTest::newRow("full stays") << a255 << a255 + "x" << 255 << a255 << 0;
    QTest::newRow("surrogates kept whole") << "" << repeatEmoji(4) << 3 << repeatEmoji(3) << 6;
}

void TestUiKit::codePointLimit()
{
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(int, max);
    QFETCH(QString, expected);
    QFETCH(int, cursor);
    const auto result = CodePointLimit(max).formatEditUpdate({oldText, 0}, {newText, newText.size()});
    QCOMPARE(result.text, expected);
    if (expected != oldText || oldText.isEmpty())
        QCOMPARE(result.cursor, cursor);
}

void TestUiKit::remainingLabel_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("label");
    QTest::newRow("21 left") << 43 << "";
    QTest::newRow("20 left") << 44 << "20";
    QTest::newRow("none left") << 64 << "0";
}

void TestUiKit::remainingLabel()
{
    QFETCH(int, length);
    const QString text(length, QLatin1Char('x'));
    QTEST(SectionTextField::remainingLabel(text, 64, true, true), "label");
    QCOMPARE(SectionTextField::remainingLabel(text, 64, true, false), QString());
    QCOMPARE(SectionTextField::remainingLabel(text, std::nullopt, true, true), QString());
}

void TestUiKit::fieldCapsPastedText()
{
    // A family emoji: several code points, one user-perceived character.
    const QString family = QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467");
    QCOMPARE(TextCounting::codePoints(family), 5);
    QCOMPARE(TextCounting::graphemes(family), 1);

    SectionTextField field({.maxLength = 255, .countCodePoints = true, .showRemaining = true});
    field.show();
    field.input()->setFocus();
    field.input()->insert(QString(300, QLatin1Char('z')));
    QCOMPARE(field.text().size(), 255);
    QCOMPARE(field.input()->cursorPosition(), 255);
    QCOMPARE(field.remainingText(), QStringLiteral("0"));
    QTest::keyClick(field.input(), Qt::Key_Q);
    QCOMPARE(field.text(), QString(255, QLatin1Char('z')));

    // Counted in characters: a paste in the middle that goes over keeps the
    // characters that fit, the text around it stays, and the caret follows
    // what was kept; at the limit a paste changes nothing.
    SectionTextField chars({.maxLength = 8, .showRemaining = true});
    chars.show();
    chars.input()->setFocus();
    chars.input()->insert(u"ab"_s + family + u"c"_s);
    chars.input()->setCursorPosition(2);
    chars.input()->insert(u"12"_s + family + u"3456"_s);
    const QString kept = u"ab12"_s + family + u"3"_s + family + u"c"_s;
    QCOMPARE(chars.text(), kept);
    QCOMPARE(chars.input()->cursorPosition(), 4 + family.size() + 1);
    QCOMPARE(chars.remainingText(), u"0"_s);
    chars.input()->insert(u"xyz"_s);
    QCOMPARE(chars.text(), kept);
}

void TestUiKit::sectionFooter()
{
    bool linked = false;
    SettingsSection withError(
        {.footer = QStringLiteral("Footer"),
         .footerLink = SettingsSection::FooterLink{QStringLiteral("More"), [&] { linked = true; }},
         .error = QStringLiteral("Could not save.")},
        {});
    QCOMPARE(withError.footerText(), QStringLiteral("Could not save."));
    SettingsSection onlyLink({.footerLink = SettingsSection::FooterLink{QStringLiteral("Learn more"), {}}},
                             {});
    QCOMPARE(onlyLink.footerText(), QStringLiteral("Learn more"));
    SettingsSection both({.footer = QStringLiteral("Visible to all."),
                          .footerLink = SettingsSection::FooterLink{QStringLiteral("Change"), {}}},
                         {});
    QCOMPARE(both.footerText(), QStringLiteral("Visible to all. Change"));
    SettingsSection none({}, {});
    QCOMPARE(none.footerText(), QString());
    QVERIFY(!linked);
}

void TestUiKit::rowParts()
{
    SettingsRow busy(
        {.title = QStringLiteral("Storage"), .value = QStringLiteral("1.2 GB"), .busy = true, .onTap = [] {
         }});
    QVERIFY(busy.findChild<QWidget *>(QStringLiteral("settings-row-spinner")));
    QVERIFY(!busy.findChild<QLabel *>(QStringLiteral("settings-row-value")));
    QVERIFY(busy.findChild<QLabel *>(QStringLiteral("settings-row-chevron")));

    SettingsRow noTap({.title = QStringLiteral("Version"), .value = QStringLiteral("1.0"), .chevron = true});
    QVERIFY(!noTap.findChild<QLabel *>(QStringLiteral("settings-row-chevron")));
    QCOMPARE(noTap.findChild<QLabel *>(QStringLiteral("settings-row-value"))->text(), QStringLiteral("1.0"));
    QVERIFY(!noTap.findChild<QLabel *>(QStringLiteral("settings-row-badge")));

    SettingsRow badge({.title = QStringLiteral("Requests"), .badgeCount = 3});
    QCOMPARE(badge.findChild<QLabel *>(QStringLiteral("settings-row-badge"))->text(), QStringLiteral("3"));

    int taps = 0;
    SettingsRow tappable({.title = QStringLiteral("Open"), .onTap = [&] { ++taps; }});
    tappable.resize(300, 48);
    QTest::mouseClick(&tappable, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(taps, 1);
}

void TestUiKit::switchRowWithoutActionIgnoresTaps()
{
    SettingsSwitchRow inert({.title = QStringLiteral("Sounds"), .value = true});
    inert.resize(300, 48);
    QTest::mouseClick(&inert, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!inert.isEnabled());

    QList<bool> asked;
    SettingsSwitchRow live(
        {.title = QStringLiteral("Sounds"), .value = true, .onChanged = [&](bool v) { asked << v; }});
    live.resize(300, 48);
    QTest::mouseClick(&live, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(asked, QList<bool>{false});
}

void TestUiKit::outsideTextIsNeverMarkup()
{
    // A name or title someone else typed, shown by every part of the kit
    // that takes text: it must read as typed, never as markup.
    const QString typed = QStringLiteral("<b>Eve</b> <img src=\"x\"> <a href=\"y\">z</a>");
    QWidget host;
    new AppBar(typed, &host);
    new EmptyStateView(typed, nullptr, &host);
    new ErrorStateView(typed, {}, &host);
    new SettingsRow({.title = typed, .subtitle = typed, .value = typed}, &host);
    new SettingsSection({.title = typed}, {}, &host);
    int shown = 0;
    for (QLabel *label : host.findChildren<QLabel *>()) {
        if (!label->text().contains(QStringLiteral("<b>")))
            continue;
        ++shown;
        QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
    }
    QCOMPARE(shown, 7);
}

void TestUiKit::drawingsTakeTheThemeColour()
{
    // The logo keeps its own colours; a line drawing takes the one asked for.
    const QImage logo = Drawings::pixmap(Drawings::kLogo, 64).toImage();
    QVERIFY(!logo.isNull());
    QCOMPARE(logo.size(), QSize(64, 64));
    QCOMPARE(QColor(logo.pixel(32, 2)).name(), QStringLiteral("#ffffff"));
    QCOMPARE(qAlpha(logo.pixel(0, 0)), 0); // round, not square
    for (const QString &drawing :
         {Drawings::kShieldCross, Drawings::kPersonAdd, Drawings::kBack, Drawings::kDot}) {
        const QImage image = Drawings::pixmap(drawing, 48, QColor(0xEF, 0x44, 0x44), 2.0).toImage();
        QCOMPARE(image.size(), QSize(96, 96));
        int tinted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                tinted +=
                    qAlpha(image.pixel(x, y)) == 255 && QColor(image.pixel(x, y)) == QColor(0xEF, 0x44, 0x44);
        QVERIFY2(tinted > 20, qPrintable(drawing));
    }
    QVERIFY(Drawings::pixmap(QStringLiteral(":/kestrano/missing.svg"), 48).isNull());
    QVERIFY(!Drawings::icon(Drawings::kLogo).availableSizes().isEmpty());
}

namespace {

// The highest alpha in the image and whether it holds the colour there (to
// within the rounding of a premultiplied pixel).
std::pair<int, bool> strongestPixel(const QImage &drawn, const QColor &colour)
{
    const QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
    int alpha = 0;
    bool coloured = false;
    const auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) > alpha) {
                alpha = qAlpha(pixel);
                coloured = near(qRed(pixel), colour.red()) && near(qGreen(pixel), colour.green()) &&
                           near(qBlue(pixel), colour.blue());
            }
        }
    }
    return {alpha, coloured};
}

} // namespace

void TestUiKit::lineIconsDrawWhatIsAsked()
{
    const QColor red(0xEF, 0x44, 0x44);
    const QIcon icon = Icons::icon(QStringLiteral("check"), red, 24);

    const QPixmap normal = icon.pixmap(QSize(24, 24), 1.0);
    QCOMPARE(normal.size(), QSize(24, 24));
    QCOMPARE(strongestPixel(normal.toImage(), red), std::pair(255, true));
    const QPixmap sharp = icon.pixmap(QSize(24, 24), 2.0);
    QCOMPARE(sharp.size(), QSize(48, 48));
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
    // As an icon of a 1× and a 2× pixmap: never drawn larger than twice its size.
    QCOMPARE(icon.pixmap(QSize(96, 96), 1.0).size(), QSize(48, 48));

    const auto [dimAlpha, dimColoured] =
        strongestPixel(icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled).toImage(), red);
    QVERIFY2(dimAlpha > 90 && dimAlpha < 115, qPrintable(QString::number(dimAlpha)));
    QVERIFY(dimColoured);
    QVERIFY(!icon.pixmap(QSize(24, 24), 1.0, QIcon::Selected).isNull());

    // Painted into a box, it fills the box's square.
    QImage canvas(40, 32, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        icon.paint(&painter, canvas.rect());
    }
    QCOMPARE(strongestPixel(canvas, red), std::pair(255, true));
    QCOMPARE(qAlpha(canvas.pixel(1, 16)), 0); // centred: the side strips stay empty
}

void TestUiKit::snackBarProgressSlot_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// A snack bar's progress slot: a bar filled to its fraction under the text,
// a bar that moves by itself while the amount is unknown, a spinner beside
// the text; a plain snack bar after them has none.
void TestUiKit::snackBarProgressSlot()
{
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    const auto restore = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    SnackWindow shown;
    QWidget &window = shown.window;
    SnackBarHost &host = shown.host;
    const QString theme = dark ? u"-dark"_s : u"-light"_s;

    host.showProgress(u"save-download-progress"_s, u"Downloading… 1.2 MB of 3 MB 🚀"_s,
                      {ProgressIndicator::State::Kind::Bar, 0.4}, 60000,
                      SnackBarHost::Action{u"Cancel"_s, [] {}});
    QCOMPARE(host.currentKey(), u"save-download-progress"_s);
    const ProgressIndicator *bar = host.currentProgress();
    QVERIFY(bar && bar->objectName() == u"save-download-progress"_s);
    QVERIFY(!bar->isIndeterminate());
    // Filled in the accent colour up to 40 %, the rail beyond it.
    const QImage filled = const_cast<ProgressIndicator *>(bar)->grab().toImage();
    const int mid = filled.height() / 2;
    QCOMPARE(filled.pixelColor(int(filled.width() * 0.2), mid).rgb(), colors().accent.rgb());
    QVERIFY(filled.pixelColor(int(filled.width() * 0.7), mid).rgb() != colors().accent.rgb());
    QVERIFY(saveScreenShot(&window, u"snack-bar-download-progress"_s + theme));

    host.showProgress(u"save-download-progress"_s, u"Downloading…"_s,
                      {ProgressIndicator::State::Kind::Bar, {}}, 60000);
    QVERIFY(host.currentProgress()->isIndeterminate());
    host.showProgress(u"save-progress"_s, u"Saving to Downloads/Kestrano…"_s,
                      {ProgressIndicator::State::Kind::Spinner, {}}, 60000);
    const ProgressIndicator *spinner = host.currentProgress();
    QVERIFY(spinner && spinner->objectName() == u"save-progress"_s);
    QCOMPARE(spinner->state().kind, ProgressIndicator::State::Kind::Spinner);
    QVERIFY(spinner->x() < host.findChild<QLabel *>(u"snack-bar-text"_s)->x());
    // The spinner never holds still: a screenshot that waits for rest says so,
    // and its picture is taken as it stands.
    QVERIFY(!settledPicture(&window, 500));
    QVERIFY(saveScreenShot(&window, u"snack-bar-saving"_s + theme, ScreenMotion::KeepsMoving));

    host.show(u"Saved to Downloads/Kestrano"_s);
    QVERIFY(!host.currentProgress());
    QVERIFY(host.currentKey().isEmpty());
}

void TestUiKit::snackBarBriefConfirmation_data()
{
    snackBarProgressSlot_data();
}

// A copy confirms in a narrow bar with its text centred, taking the place of
// whatever showed; the next ordinary snack bar is full width again.
void TestUiKit::snackBarBriefConfirmation()
{
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    const auto restore = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    SnackWindow shown;
    QWidget &window = shown.window;
    SnackBarHost &host = shown.host;
    host.show(u"Saved to Downloads/Kestrano"_s, 60000);
    const int wide = host.width();
    host.showBrief(u"Link copied"_s);
    QCOMPARE(host.currentText(), u"Link copied"_s);
    QCOMPARE(host.width(), SnackBarHost::kBriefWidth);
    QCOMPARE(host.x(), (window.width() - SnackBarHost::kBriefWidth) / 2);
    auto *text = host.findChild<QLabel *>(u"snack-bar-text"_s);
    QCOMPARE(text->alignment(), Qt::AlignCenter);
    QVERIFY(qAbs(text->geometry().center().x() - host.width() / 2) <= 1);
    QCOMPARE(host.layout()->contentsMargins().top(), 10);
    QCOMPARE(host.layout()->contentsMargins().bottom(), 10);
    QCOMPARE(host.findChild<QTimer *>()->interval(), SnackBarHost::kBriefMs);
    QVERIFY(saveScreenShot(&window, u"snack-bar-brief"_s + (dark ? u"-dark"_s : u"-light"_s)));
    host.show(u"Saved to Downloads/Kestrano"_s, 60000);
    QCOMPARE(host.width(), wide);
    QVERIFY(text->alignment() & Qt::AlignLeft);
}

// A snack bar takes the colours of the theme in force when it shows, also
// after the theme changed under a host made before.
void TestUiKit::snackBarFollowsTheTheme()
{
    AppTheme::instance().apply(Brightness::Light);
    const auto restore = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    SnackWindow shown;
    SnackBarHost &host = shown.host;
    const auto fill = [&host](const QString &name) {
        host.show(u"Saved to Downloads/Kestrano"_s, 60000);
        const QImage picture = host.grab().toImage();
        return std::pair(picture.pixelColor(picture.width() - 4, picture.height() / 2).rgb(),
                         saveScreenShot(host.window(), name));
    };
    const std::pair<QRgb, bool> light{QColor(0x0F, 0x17, 0x2A).rgb(), true};
    const std::pair<QRgb, bool> dark{QColor(0x2C, 0x2C, 0x2C).rgb(), true};
    QCOMPARE(fill(u"snack-bar-theme-light"_s), light);
    AppTheme::instance().apply(Brightness::Dark);
    QCOMPARE(fill(u"snack-bar-theme-dark"_s), dark);
    QCOMPARE(host.findChild<QLabel *>(u"snack-bar-text"_s)->palette().color(QPalette::WindowText),
             QColor(Qt::white));
    AppTheme::instance().apply(Brightness::Light);
    QCOMPARE(fill(u"snack-bar-theme-light-again"_s), light);
}

void TestUiKit::settingsRowLooks_data()
{
    snackBarProgressSlot_data();
}

// A tappable row washes under a press; its busy spinner is muted, not the
// accent; a chosen option carries the 20 px check mark.
void TestUiKit::settingsRowLooks()
{
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    const auto restore = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    const QString theme = dark ? u"-dark"_s : u"-light"_s;
    QWidget page;
    page.setAutoFillBackground(true);
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *tappable = new SettingsRow({.title = u"Data and storage"_s, .onTap = [] {}}, &page);
    auto *busy = new SettingsRow({.title = u"Cloud storage"_s, .busy = true, .onTap = [] {}}, &page);
    auto *chosen = new SettingsChoiceRow({.title = u"Dark"_s, .selected = true}, &page);
    auto *other = new SettingsChoiceRow({.title = u"Light"_s}, &page);
    for (QWidget *row : {static_cast<QWidget *>(tappable), static_cast<QWidget *>(busy),
                         static_cast<QWidget *>(chosen), static_cast<QWidget *>(other)})
        column->addWidget(row);
    page.resize(360, column->sizeHint().height());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    const QPoint spot(tappable->width() - 40, tappable->height() / 2);
    const QColor idle = tappable->grab().toImage().pixelColor(spot);
    const qreal hover = tappable->inkStrength();
    QTest::mousePress(tappable, Qt::LeftButton, {}, spot);
    QVERIFY(tappable->inkStrength() > hover);
    QVERIFY(tappable->grab().toImage().pixelColor(spot) != idle);
    QTest::mouseRelease(tappable, Qt::LeftButton, {}, spot);
    QCOMPARE(tappable->grab().toImage().pixelColor(spot), idle);
    QCOMPARE(SettingsRow({.title = u"Version"_s}).inkStrength(), 0.0);

    auto *spinner = busy->findChild<ProgressIndicator *>(u"settings-row-spinner"_s);
    QVERIFY(spinner);
    QCOMPARE(spinner->size(), QSize(14, 14));
    const QImage ring = movingPicture(spinner);
    const auto near = [&ring](const QColor &colour) {
        for (int y = 0; y < ring.height(); ++y)
            for (int x = 0; x < ring.width(); ++x) {
                const QColor c = ring.pixelColor(x, y);
                if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) +
                            qAbs(c.blue() - colour.blue()) <
                        24 &&
                    c != colors().background)
                    return true;
            }
        return false;
    };
    QVERIFY(near(colors().textMuted));
    QVERIFY(!near(colors().accent));

    auto *mark = chosen->findChild<QLabel *>(u"settings-choice-check"_s);
    QVERIFY(!mark->pixmap().isNull());
    QCOMPARE(mark->pixmap().deviceIndependentSize(), QSizeF(20, 20));
    QVERIFY(mark->text().isEmpty());
    auto *empty = other->findChild<QLabel *>(u"settings-choice-check"_s);
    QVERIFY(empty->pixmap().isNull());
    QCOMPARE(empty->width(), 20);
    QCOMPARE(empty->x(), mark->x());
    QVERIFY(saveScreenShot(&page, u"settings-rows"_s + theme, ScreenMotion::KeepsMoving));
}

// A switch row is one check box to assistive tools: named by its title,
// checked with its value, and a tool's toggle or press asks for the change as
// a click does, leaving the shown value to the screen.
void TestUiKit::switchRowIsOneCheckableControl()
{
    QList<bool> asked;
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    auto *row = new SettingsSwitchRow(
        {.title = u"Sounds"_s, .value = true, .onChanged = [&](bool v) { asked << v; }}, &page);
    column->addWidget(row);
    page.show();
    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(row);
    QVERIFY(access);
    QCOMPARE(access->role(), QAccessible::CheckBox);
    QCOMPARE(access->text(QAccessible::Name), u"Sounds"_s);
    QVERIFY(access->state().checkable && access->state().checked && access->state().focusable);
    // Nothing under it is a control of its own.
    QVERIFY(row->findChildren<QAbstractButton *>().isEmpty());
    QAccessibleActionInterface *actions = access->actionInterface();
    QVERIFY(actions);
    for (const QString &action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
        asked.clear();
        actions->doAction(action);
        QTRY_COMPARE(asked, QList<bool>{false});
        QVERIFY(access->state().checked);
    }
    asked.clear();
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Return);
    QTest::keyClick(row, Qt::Key_Space);
    QCOMPARE(asked, (QList<bool>{false, false}));

    SettingsSwitchRow inert({.title = u"Sounds"_s, .value = false});
    QAccessibleInterface *still = QAccessible::queryAccessibleInterface(&inert);
    QVERIFY(still->state().disabled && !still->state().checked);
}

namespace {

// The relative luminance of a colour, as eyes weigh its channels.
double luminance(const QColor &colour)
{
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

} // namespace

// A disabled switch still shows which way it stands: in either theme an "on"
// track stands out from its row further than an "off" one does, even an
// enabled one, and it still looks unlike an enabled switch.
void TestUiKit::disabledSwitchStillReadsOnOrOff()
{
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        AppTheme::instance().apply(brightness);
        const QByteArray theme = brightness == Brightness::Dark ? "dark" : "light";
        const auto drawn = [](bool on, bool enabled) {
            QImage image(SwitchBox::size(), QImage::Format_ARGB32);
            image.fill(colors().surface);
            QPainter painter(&image);
            SwitchBox::paint(painter, QRectF(image.rect()), on, enabled);
            painter.end();
            return image;
        };
        // A point of the track clear of the knob, which stands at the other end.
        const auto track = [&](bool on, bool enabled) {
            const QImage image = drawn(on, enabled);
            return image.pixelColor(on ? 8 : image.width() - 8, image.height() / 2);
        };
        const auto standsOut = [](const QColor &colour) {
            return std::abs(luminance(colour) - luminance(colors().surface));
        };
        QVERIFY2(standsOut(track(true, false)) > standsOut(track(false, true)), theme);
        QVERIFY2(standsOut(track(true, false)) > standsOut(track(false, false)), theme);
        QVERIFY2(drawn(true, false) != drawn(true, true), theme);
        QVERIFY2(drawn(false, false) != drawn(false, true), theme);
    }
    AppTheme::instance().apply(Brightness::Light);
}

// The call's reaction bar, narrower than its emoji, moves sideways under a
// plain wheel turned over them; with room for all it leaves the wheel alone.
void TestUiKit::reactionBarTakesAnUprightWheel()
{
    CallReactionBar bar;
    bar.resize(200, 56);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QScrollBar *sideways = bar.horizontalScrollBar();
    QTRY_VERIFY(sideways->maximum() > 120);
    // Over an emoji: a wheel the button leaves goes on to the strip's viewport.
    QWidget *viewport = bar.viewport();
    auto *button = bar.widget()->findChild<QToolButton *>();
    const auto turn = [viewport, button](int dy) {
        const QPointF at = button->mapTo(viewport, QPointF(button->rect().center()));
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        return wheel.isAccepted();
    };
    QVERIFY(turn(-120));
    QCOMPARE(sideways->value(), 120);
    QVERIFY(turn(120));
    QCOMPARE(sideways->value(), 0);
    bar.resize(800, 56);
    QTRY_COMPARE(sideways->maximum(), 0);
    QVERIFY(!turn(-120));
}

// A switch row whose line wraps grows to hold it whole, however narrow the page.
void TestUiKit::switchRowGrowsWithAWrappingLine()
{
    for (const int width : {700, 420, 300}) {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        auto *row = new SettingsSwitchRow(
            {.title = u"Restrict saving content"_s,
             .subtitle = u"Members can't copy, forward, save or share messages from this group. Admins and "
                         u"moderators still can."_s,
             .value = false,
             .onChanged = [](bool) {}},
            &page);
        column->addWidget(row);
        column->addStretch(1);
        page.resize(width, 400);
        page.show();
        auto *line = row->findChild<QLabel *>(u"settings-row-subtitle"_s);
        QVERIFY(line);
        QTRY_VERIFY(line->width() > 0);
        QTRY_COMPARE(line->height(), line->heightForWidth(line->width()));
        QVERIFY(line->geometry().bottom() < row->height());
    }
}

// The wheel over a tab bar inside a scrolling page leaves the tab as it was
// and goes on to the page (unclaimed, the application hands it to the
// parents the pointer is over).
void TestUiKit::tabBarInAPageLeavesTheWheelToThePage()
{
    QScrollArea page;
    page.resize(320, 300);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->addSpacing(200);
    auto *tabs = new PageTabBar(content);
    for (const QString &name : {u"Members"_s, u"Media"_s, u"Files"_s})
        tabs->addTab(name);
    column->addWidget(tabs);
    column->addSpacing(1200);
    page.setWidget(content);
    page.setWidgetResizable(true);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QPoint at = tabs->rect().center();
    for (const QPoint delta : {QPoint(0, -120), QPoint(0, 120), QPoint(-120, 0)}) {
        QWheelEvent wheel(at, tabs->mapToGlobal(at), {}, delta, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(tabs, &wheel);
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(!wheel.isAccepted());
    }
}

// An indeterminate mark turns while shown; with motion reduced it stands
// still in a place that still shows it (a ring, the bar's part mid-track).
void TestUiKit::progressStandsStillWhenMotionIsReduced()
{
    const auto restore = qScopeGuard([] { SkeletonList::setAnimationsDisabled(false); });
    for (const auto kind : {ProgressIndicator::State::Kind::Spinner, ProgressIndicator::State::Kind::Bar}) {
        for (const bool reduced : {false, true}) {
            SkeletonList::setAnimationsDisabled(reduced);
            QWidget page;
            page.setAutoFillBackground(true);
            auto *column = new QVBoxLayout(&page);
            auto *mark = new ProgressIndicator(&page);
            mark->setState({kind, std::nullopt});
            column->addWidget(mark);
            page.resize(200, 60);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            QCOMPARE(mark->turning(), !reduced);
            const QImage first = mark->grab().toImage();
            if (reduced) {
                QTest::qWait(3 * ProgressIndicator::kFrameMs);
                QCOMPARE(mark->grab().toImage(), first);
                // Still, the bar's part is on the track where it can be seen.
                if (kind == ProgressIndicator::State::Kind::Bar) {
                    const QImage bar = mark->grab().toImage();
                    QCOMPARE(bar.pixelColor(bar.width() / 2, bar.height() / 2).rgb(), colors().accent.rgb());
                }
            } else {
                QTRY_VERIFY(mark->grab().toImage() != first);
                // Reduced while it turns, it comes to a stop.
                SkeletonList::setAnimationsDisabled(true);
                QTRY_VERIFY(!mark->turning());
            }
        }
    }
}

// The app's one spinner painted into a view with no timer of its own (a row,
// a bubble) turns: the ticker repaints the spot it stands in, frame after
// frame, and nothing else. A kit spinner seen through a graphics effect
// (painted into the effect's picture) turns all the same. With motion
// reduced both stand still and no frame is asked for.
void TestUiKit::paintedSpinnerTurnsWhereItStands()
{
    struct Canvas : QWidget {
        QRectF spot{80, 40, 24, 24};
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            Spinner::paint(&painter, spot, colors().accent, 3);
        }
    };
    const auto restore = qScopeGuard([] { SkeletonList::setAnimationsDisabled(false); });
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    auto *canvas = new Canvas;
    canvas->setFixedSize(200, 120);
    auto *faded = new QWidget;
    faded->setFixedSize(40, 40);
    faded->setGraphicsEffect(new QGraphicsOpacityEffect(faded));
    auto *mark = ProgressIndicator::spinner(18, faded);
    PaintedRegions painted;
    PaintedRegions markPaints;
    canvas->installEventFilter(&painted);
    mark->installEventFilter(&markPaints);
    column->addWidget(canvas);
    column->addWidget(faded);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QRect spot = canvas->spot.toAlignedRect().adjusted(-3, -3, 3, 3);
    QTRY_VERIFY(painted.within(spot) >= 3);
    const QImage first = canvas->grab(spot).toImage();
    QTRY_VERIFY(canvas->grab(spot).toImage() != first);
    const qsizetype seen = markPaints.regions.size();
    QTRY_VERIFY(markPaints.regions.size() >= seen + 3);

    SkeletonList::setAnimationsDisabled(true);
    canvas->update();
    mark->update();
    QTRY_VERIFY(!SpinnerTicker::instance().running());
    // The ticker's last frame may have asked for one more paint (at the
    // still angle) before it stopped; that one lands before the count.
    QTest::qWait(SpinnerTicker::kFrameMs);
    const QImage still = canvas->grab(spot).toImage();
    const qsizetype stillPaints = painted.regions.size();
    QTest::qWait(3 * SpinnerTicker::kFrameMs);
    QCOMPARE(painted.regions.size(), stillPaints);
    QCOMPARE(canvas->grab(spot).toImage(), still);
    QVERIFY(!mark->turning());
}

// Pictures drawn in the theme's colours (chevron, check, icon tile, the state
// views' icons, a row's spinner) take the new set when the theme changes.
void TestUiKit::picturesFollowTheTheme()
{
    AppTheme::instance().apply(Brightness::Light);
    const auto restore = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    auto *row = new SettingsRow(
        {.icon = Icons::icon(u"bell"_s, Qt::white), .title = u"Notifications"_s, .onTap = [] {}}, &page);
    auto *choice = new SettingsChoiceRow({.title = u"Dark"_s, .selected = true}, &page);
    auto *error = new ErrorStateView(u"Something broke"_s, {}, &page);
    auto *offline = new ErrorStateView(u"You're offline"_s, {}, &page);
    for (QWidget *w : {static_cast<QWidget *>(row), static_cast<QWidget *>(choice),
                       static_cast<QWidget *>(error), static_cast<QWidget *>(offline)})
        column->addWidget(w);
    const auto ink = [&page](const QString &name) { return inkOf(page.findChild<QLabel *>(name)); };
    const auto rgb = [](const QColor &c) { return c.rgb() & RGB_MASK; };
    for (const Brightness brightness : {Brightness::Dark, Brightness::Light}) {
        AppTheme::instance().apply(brightness);
        QCOMPARE(ink(u"settings-row-chevron"_s), rgb(colors().textMuted));
        QCOMPARE(ink(u"settings-choice-check"_s), rgb(colors().accent));
        QCOMPARE(ink(u"settings-icon"_s), rgb(colors().accent));
        QCOMPARE(ink(u"error-state-icon"_s), rgb(colors().danger));
        QCOMPARE(ink(u"offline-icon"_s), rgb(colors().textMuted));
    }
    QCOMPARE(page.findChild<QLabel *>(u"settings-row-chevron"_s)->pixmap().deviceIndependentSize(),
             QSizeF(20, 20));
}

// The save check: a 20 px spinner with 16 px around it while busy, else a
// check icon button named by its tooltip, disabled without an action.
void TestUiKit::appBarCheckParts()
{
    AppBarCheck busy(
        true, [] {}, u"Create poll"_s);
    auto *spinner = busy.findChild<ProgressIndicator *>(u"app-bar-check-spinner"_s);
    QVERIFY(spinner);
    QCOMPARE(spinner->state().kind, ProgressIndicator::State::Kind::Spinner);
    QCOMPARE(spinner->size(), QSize(20, 20));
    QCOMPARE(busy.layout()->contentsMargins(), QMargins(16, 16, 16, 16));

    int saves = 0;
    AppBarCheck ready(
        false, [&] { ++saves; }, u"Create poll"_s);
    auto *button = ready.findChild<QToolButton *>(u"app-bar-check"_s);
    QVERIFY(button);
    QVERIFY(button->text().isEmpty());
    QVERIFY(!button->icon().isNull());
    QCOMPARE(button->toolTip(), u"Create poll"_s);
    QCOMPARE(button->accessibleName(), u"Create poll"_s);
    button->click();
    QCOMPARE(saves, 1);
    AppBarCheck inert(false, {}, u"Save"_s);
    QVERIFY(!inert.findChild<QToolButton *>(u"app-bar-check"_s)->isEnabled());
}

// A long value is cut to 160 px in the 15 px font it is drawn in, so the
// ellipsis shows; readers get the whole value.
void TestUiKit::rowValueIsCutInItsOwnFont()
{
    const QString whole = u"A value far too long to fit beside the title of its row"_s;
    SettingsRow row({.title = u"Storage"_s, .value = whole});
    auto *value = row.findChild<QLabel *>(u"settings-row-value"_s);
    QVERIFY(value);
    QVERIFY(value->text().endsWith(QChar(0x2026)));
    QVERIFY(value->fontMetrics().horizontalAdvance(value->text()) <= 160);
    QCOMPARE(value->font().pixelSize(), AppTheme::scaledPixels(15));
    QCOMPARE(value->accessibleName(), whole);
}

QTEST_MAIN(TestUiKit)
void TestUiKit::avatarInitials_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initials");
    QTest::newRow("two words") << "Jonathan Archibald Worthington"
                               << "JW";
    QTest::newRow("one word") << "priya"
                              << "P";
    QTest::newRow("accents and marks") << "émile Zola"
                                       << "ÉZ";
    QTest::newRow("emoji word after") << QStringLiteral("Amélie 🌸") << QStringLiteral("A🌸");
    QTest::newRow("emoji word before") << QStringLiteral("🚀 Design Review") << QStringLiteral("🚀R");
    QTest::newRow("emoji stuck to a word") << QStringLiteral("Design🚀") << "D";
    QTest::newRow("brackets") << QStringLiteral("Priya (work) 💼") << QStringLiteral("P💼");
    QTest::newRow("emoji alone") << QStringLiteral("🌸") << QStringLiteral("🌸");
    QTest::newRow("hyphenated") << "jean-luc picard"
                                << "JP";
    QTest::newRow("blank") << "   "
                           << "?";
    QTest::newRow("empty") << ""
                           << "?";
    QTest::newRow("letters beyond the first plane") << "𝔸lpha 𝔹eta"
                                                    << "𝔸𝔹";
    // Every kind of white space parts words, Unicode spaces included.
    QTest::newRow("tab, line breaks and vertical tab part words") << "anna\tbe\r\nCarl\vdora"
                                                                  << "AD";
    QTest::newRow("no-break space parts") << QStringLiteral("Anna\u00A0Berg") << "AB";
    QTest::newRow("em space parts") << QStringLiteral("Kim\u2003Lee Park") << "KP";
    QTest::newRow("unicode spaces at the ends") << QStringLiteral("\u3000\u00A0Kim Lee\u2028\u0085") << "KL";
    QTest::newRow("blanks between blanks") << " \t Zoe \f\f  Young \n"
                                           << "ZY";
}

void TestUiKit::avatarInitials()
{
    QFETCH(QString, name);
    QFETCH(QString, initials);
    QCOMPARE(::avatarInitials(name), initials);
}

void TestUiKit::receiptTickColours()
{
    const AppColors &c = colors();
    struct Case {
        Receipt receipt;
        bool outgoing;
        bool overMedia;
        QColor colour;
    };
    const QList<Case> cases{
        {Receipt::Read, true, true, c.readTick},
        {Receipt::Read, false, false, c.readTick},
        {Receipt::Delivered, true, true, Qt::white},
        {Receipt::Sent, false, true, Qt::white},
        {Receipt::Delivered, true, false, c.bubbleOutMeta},
        {Receipt::Sent, false, false, c.textMuted},
    };
    for (const Case &k : cases)
        QCOMPARE(ReceiptTick::colorFor(k.receipt, k.outgoing, k.overMedia), k.colour);
}

// Screens build the menu, then hand a copy to the coroutine that waits for
// the choice; the original is gone by the time an item is picked.
void TestUiKit::keyedMenuAnswersThroughACopy()
{
    QWidget host;
    host.resize(300, 200);
    host.show();
    std::optional<QString> answer;
    bool answered = false;
    {
        KeyedMenu menu(&host, QStringLiteral("kit-menu"));
        menu.add(QStringLiteral("mute"), QStringLiteral("Mute"), QStringLiteral("bell"));
        menu.add(QStringLiteral("leave"), QStringLiteral("Leave"), QStringLiteral("close"), true);
        auto wait = [](KeyedMenu copy, std::optional<QString> *into, bool *done) -> QCoro::Task<> {
            *into = co_await copy.choose(QPoint(10, 10));
            *done = true;
        };
        runDetached(wait(std::move(menu), &answer, &answered), QStringLiteral("test"),
                    QStringLiteral("menu"));
    }
    QMenu *shown = host.findChild<QMenu *>(QStringLiteral("kit-menu"));
    QVERIFY(shown);
    QAction *leave = shown->findChild<QAction *>(QStringLiteral("kit-menu-leave"));
    QVERIFY(leave);
    QAction *mute = shown->findChild<QAction *>(QStringLiteral("kit-menu-mute"));
    QTRY_VERIFY(shown->isVisible());
    // Rows are 40 high; the destructive label is in the danger colour too,
    // past the 16 px inset, the 18 px icon and the 12 px gap.
    const auto dangerInLabel = [shown](QAction *action) {
        const QImage picture = shown->grab().toImage();
        const QRect row = shown->actionGeometry(action);
        int count = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left() + 16 + 18 + 12; x <= row.right(); ++x) {
                const QColor at = picture.pixelColor(x, y);
                const QColor danger = colors().danger;
                if (std::abs(at.red() - danger.red()) + std::abs(at.green() - danger.green()) +
                        std::abs(at.blue() - danger.blue()) <
                    60)
                    ++count;
            }
        return count;
    };
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        for (QAction *action : {mute, leave})
            QCOMPARE(shown->actionGeometry(action).height(), 40);
        QVERIFY(dangerInLabel(leave) > 10);
        QCOMPARE(dangerInLabel(mute), 0);
        QVERIFY(saveScreenShot(shown, dark ? u"keyed-menu-dark"_s : u"keyed-menu-light"_s));
    }
    AppTheme::instance().apply(Brightness::Light);
    leave->trigger();
    QTRY_VERIFY(answered);
    QCOMPARE(answer, std::optional<QString>(QStringLiteral("leave")));
}

// A dark half beside a light half: across the edge a Gaussian of sigma s
// reaches half way at the edge, about 84 % one sigma in and 98 % at two.
void TestUiKit::gaussianBlurSpreadsBySigma()
{
    QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 100; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    const QImage blurred = ImageBlur::gaussian(image, 12);
    QCOMPARE(blurred.size(), image.size());
    const auto share = [&](int x) { return qRed(blurred.pixel(x, 20)) / 255.0; };
    QVERIFY2(std::abs(share(100) - 0.5) < 0.06, qPrintable(QString::number(share(100))));
    QVERIFY2(std::abs(share(112) - 0.84) < 0.05, qPrintable(QString::number(share(112))));
    QVERIFY2(std::abs(share(88) - 0.16) < 0.05, qPrintable(QString::number(share(88))));
    QVERIFY2(share(124) > 0.95 && share(124) < 0.995, qPrintable(QString::number(share(124))));
    // Far from the edge, and at the picture's own edges, colours stay.
    QCOMPARE(qRed(blurred.pixel(0, 0)), 0);
    QCOMPARE(qRed(blurred.pixel(199, 39)), 255);
    QCOMPARE(ImageBlur::gaussian(image, 0), image);
}

#include "tst_ui_kit.moc"
