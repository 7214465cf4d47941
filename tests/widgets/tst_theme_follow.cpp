#include "features/profile/ProfileBlocks.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/DesktopColorScheme.h"
#include "widgets/theme/DesktopMotion.h"
#include "widgets/theme/ThemeRepolish.h"

#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVariant>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <QtWidgets/QToolButton>
#include <atomic>

// The desktop's settings portal as far as the theme reads it: one
// appearance value that a test changes and announces.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Read on the portal's own thread.
    std::atomic<uint> scheme{0};
    // The desktop's accessibility switch: animations are off from the start.
    std::atomic<bool> animations{false};

    void announceAnimations(bool on)
    {
        animations = on;
        emit SettingChanged(QStringLiteral("org.gnome.desktop.interface"),
                            QStringLiteral("enable-animations"), QDBusVariant(QVariant::fromValue(on)));
    }

    void announce(uint value)
    {
        scheme = value;
        emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                            QDBusVariant(QVariant::fromValue(value)));
    }

public slots:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group == QLatin1String("org.gnome.desktop.interface") &&
            key == QLatin1String("enable-animations"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(animations.load()))));
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme.load()))));
    }

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

class TestThemeFollow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void builtPagesTakeTheNewColours();
    void sheetColoursMoveByRole_data();
    void sheetColoursMoveByRole();
    void namedIconColoursStay();
    void systemFollowsTheDesktop();
    void skeletonFollowsTheDesktopsAnimations();
    void cleanupTestCase();

private:
    // The portal answers on a thread of its own, as another process would,
    // while the app waits for its answer.
    QThread m_portalThread;
    FakeSettingsPortal m_portal;
};

namespace {

// The colour of the first solid pixel an icon draws.
QRgb inkOf(const QIcon &icon)
{
    const QImage image = icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255)
                return image.pixel(x, y) & RGB_MASK;
        }
    }
    return 0;
}

QRgb rgbOf(const QColor &color)
{
    return color.rgb() & RGB_MASK;
}

} // namespace

void TestThemeFollow::initTestCase()
{
    qRegisterMetaType<QDBusVariant>();
    m_portal.moveToThread(&m_portalThread);
    m_portalThread.start();
    // The portal runs on a connection of its own, as the desktop's would.
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    QVERIFY(bus.isConnected());
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &m_portal,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
}

void TestThemeFollow::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    m_portalThread.quit();
    m_portalThread.wait();
}

// A page built in light and still open when the theme turns dark shows the
// dark colours: the quick-action tiles' sheet and their icons.
void TestThemeFollow::builtPagesTakeTheNewColours()
{
    AppTheme::instance().apply(Brightness::Light);
    ProfileQuickActions actions(
        {{QStringLiteral("bell"), QStringLiteral("Mute"), QStringLiteral("mute"), {}}});
    auto *tile = actions.findChild<QToolButton *>(QStringLiteral("mute"));
    QVERIFY(tile);
    const QString lightSurface = AppColors::light().surface.name();
    QVERIFY(tile->styleSheet().contains(lightSurface));
    QCOMPARE(inkOf(tile->icon()), rgbOf(AppColors::light().accent));

    AppTheme::instance().apply(Brightness::Dark);
    QVERIFY2(!tile->styleSheet().contains(lightSurface), qPrintable(tile->styleSheet()));
    QVERIFY(tile->styleSheet().contains(AppColors::dark().surface.name()));
    QVERIFY(tile->styleSheet().contains(AppColors::dark().accent.name()));
    QCOMPARE(inkOf(tile->icon()), rgbOf(AppColors::dark().accent));

    AppTheme::instance().apply(Brightness::Light);
    QVERIFY(tile->styleSheet().contains(lightSurface));
    QCOMPARE(inkOf(tile->icon()), rgbOf(AppColors::light().accent));
}

void TestThemeFollow::sheetColoursMoveByRole_data()
{
    QTest::addColumn<QString>("light");
    QTest::addColumn<QString>("dark");
    const AppColors &l = AppColors::light();
    const AppColors &d = AppColors::dark();
    // White is the light background and the dark text: each moves by the
    // role it has in its own set.
    QTest::newRow("background") << QStringLiteral("QDialog { background: %1; }").arg(l.background.name())
                                << QStringLiteral("QDialog { background: %1; }").arg(d.background.name());
    QTest::newRow("text") << QStringLiteral("color: %1;").arg(l.text.name())
                          << QStringLiteral("color: %1;").arg(d.text.name());
    QColor lightHalf = l.accent, darkHalf = d.accent;
    lightHalf.setAlpha(128);
    darkHalf.setAlpha(128);
    QTest::newRow("alpha kept")
        << QStringLiteral("border: 1px solid %1;").arg(lightHalf.name(QColor::HexArgb))
        << QStringLiteral("border: 1px solid %1;").arg(darkHalf.name(QColor::HexArgb));
    QTest::newRow("upper case") << QStringLiteral("color: #64748B;")
                                << QStringLiteral("color: %1;").arg(d.textMuted.name());
    // Object names that read as hex digits, and colours of no role, stay.
    QTest::newRow("object names") << QStringLiteral("#deface-row, #f8fafc-list { color: #123456; }")
                                  << QStringLiteral("#deface-row, #f8fafc-list { color: #123456; }");
    QTest::newRow("several") << QStringLiteral("a { color: %1; background: %2; border-color: %3 }")
                                    .arg(l.danger.name(), l.surface.name(), l.divider.name())
                             << QStringLiteral("a { color: %1; background: %2; border-color: %3 }")
                                    .arg(d.danger.name(), d.surface.name(), d.divider.name());
}

void TestThemeFollow::sheetColoursMoveByRole()
{
    QFETCH(QString, light);
    QFETCH(QString, dark);
    QCOMPARE(ThemeRepolish::sheet(light, AppColors::light(), AppColors::dark()), dark);
    if (!light.contains(QLatin1String("#64748B")))
        QCOMPARE(ThemeRepolish::sheet(dark, AppColors::dark(), AppColors::light()), light);
}

// White over a photo is white in either theme, though it is also the dark
// text colour; an icon in a theme colour follows the theme.
void TestThemeFollow::namedIconColoursStay()
{
    AppTheme::instance().apply(Brightness::Dark);
    const QIcon fixed = Icons::icon(QStringLiteral("close"), Qt::white);
    const QIcon text = Icons::icon(QStringLiteral("close"), colors().text);
    AppTheme::instance().apply(Brightness::Light);
    QCOMPARE(inkOf(fixed), QColor(Qt::white).rgb() & RGB_MASK);
    QCOMPARE(inkOf(text), rgbOf(AppColors::light().text));
}

// "System" reads the desktop's preference, never the palette the app set:
// with no preference the platform palette of before decides (light here,
// though the app is dark), and a change on the desktop is followed.
void TestThemeFollow::systemFollowsTheDesktop()
{
    AppTheme::instance().apply(Brightness::Dark);
    // The desktop prefers dark when the app starts.
    m_portal.scheme = 1;
    DesktopColorScheme &scheme = DesktopColorScheme::instance();
    QCOMPARE(scheme.brightness(), Brightness::Dark);
    QSignalSpy changed(&scheme, &DesktopColorScheme::changed);
    m_portal.announce(2);
    QTRY_COMPARE(changed.size(), 1);
    QCOMPARE(scheme.brightness(), Brightness::Light);
    m_portal.announce(1);
    QTRY_COMPARE(changed.size(), 2);
    QCOMPARE(scheme.brightness(), Brightness::Dark);
    // Another setting of the portal changes nothing.
    emit m_portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"),
                                 QDBusVariant(QVariant::fromValue(2u)));
    // No preference: the platform's palette of before, light here though
    // the app is dark.
    m_portal.announce(0);
    QTRY_COMPARE(changed.size(), 3);
    QCOMPARE(scheme.brightness(), Brightness::Light);

    // A portal that already prefers dark is read at the start.
    QCOMPARE(DesktopColorScheme::fromPortalValue(QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)))),
             std::optional<Brightness>(Brightness::Dark));
    QCOMPARE(DesktopColorScheme::fromPortalValue(QVariant(QStringLiteral("dark"))), std::nullopt);
}

// The desktop's "no animations" setting stills the loading rows: read at the
// start, then followed; KDE's instant animations count too.
void TestThemeFollow::skeletonFollowsTheDesktopsAnimations()
{
    DesktopMotion &motion = DesktopMotion::instance();
    QVERIFY(motion.animationsOff());
    SkeletonList rows(6, true);
    rows.show();
    QVERIFY(!rows.animating());
    QSignalSpy changed(&motion, &DesktopMotion::changed);
    m_portal.announceAnimations(true);
    QTRY_COMPARE(changed.size(), 1);
    QVERIFY(!motion.animationsOff());
    QVERIFY(rows.animating());
    emit m_portal.SettingChanged(QStringLiteral("org.kde.kdeglobals.KDE"),
                                 QStringLiteral("AnimationDurationFactor"),
                                 QDBusVariant(QVariant::fromValue(0.0)));
    QTRY_COMPARE(changed.size(), 2);
    QVERIFY(!rows.animating());
    // A still skeleton asked not to animate stays still either way.
    SkeletonList still(6, false);
    still.show();
    QVERIFY(!still.animating());
}

QTEST_MAIN(TestThemeFollow)
#include "tst_theme_follow.moc"
