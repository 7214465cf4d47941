#include "AppFrame.h"

#include "core/config/AppSettings.h"
#include "core/text/SmoothScrollController.h"
#include "features/auth/AuthGate.h"
#include "features/auth/LockGate.h"
#include "features/calls/ActiveCallBar.h"
#include "features/calls/IncomingCallBanner.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/frame/TransitionOverlay.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/DesktopColorScheme.h"
#include "widgets/theme/DesktopMotion.h"

#include <QtWidgets/QVBoxLayout>

AppFrame::AppFrame(AppSettings *settings, bool lockedAtStart, std::shared_ptr<PasscodeLock> passcodes,
                   QWidget *parent)
    : QWidget(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("app-frame"));
    setWindowTitle(QStringLiteral("Kestrano"));
    applySettings();
    m_navigator = new Navigator();
    Navigator::setRoot(m_navigator);
    // Page changes zoom unless animations are reduced or power saving is in force.
    m_navigator->setAnimated([this] { return !ScreenConfig::reduceMotion(m_settings); });
    // The incoming call banner and the call bar sit above every page for the life of the window, under
    // the lock like everything else.
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_incomingBanner = new IncomingCallBanner(content);
    column->addWidget(m_incomingBanner);
    m_callBar = new ActiveCallBar(content);
    column->addWidget(m_callBar);
    column->addWidget(m_navigator, 1);
    m_lockGate = new LockGate(content, lockedAtStart, std::move(passcodes), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_lockGate);
    // The fading picture of the old look must not show over the lock screen.
    connect(m_lockGate, &LockGate::lockedChanged, this, [this](bool locked) {
        if (TransitionOverlay *blend = TransitionOverlay::running(this); blend && locked)
            blend->finish();
    });
    // The first page is built once the frame is in the tree, so it finds the
    // app scope above it.
    m_navigator->push(new AuthGate());
    if (m_settings)
        connect(m_settings, &AppSettings::changed, this, &AppFrame::applySettings);
    // "System" follows the desktop while the app runs.
    connect(&DesktopColorScheme::instance(), &DesktopColorScheme::changed, this, &AppFrame::applySettings);
    // Wheel steps glide unless the desktop, too, asks for no animations.
    connect(&DesktopMotion::instance(), &DesktopMotion::changed, this,
            [] { SmoothScrollController::setStepsJump(SkeletonList::animationsDisabled()); });
}

void AppFrame::applySettings()
{
    Brightness brightness = DesktopColorScheme::instance().brightness();
    if (m_settings) {
        switch (m_settings->themeMode()) {
        case AppSettings::ThemeMode::Light:
            brightness = Brightness::Light;
            break;
        case AppSettings::ThemeMode::Dark:
            brightness = Brightness::Dark;
            break;
        case AppSettings::ThemeMode::System:
            break;
        }
    }
    // Skeletons stop their sweep where page changes stop their zoom.
    SkeletonList::setAnimationsDisabled(ScreenConfig::reduceMotion(m_settings));
    SmoothScrollController::setStepsJump(SkeletonList::animationsDisabled());
    // A new text size applies the theme once more, in the brightness it has.
    AppTheme &theme = AppTheme::instance();
    if (m_settings)
        theme.setTextScale(m_settings->textScale());
    if (brightness != theme.brightness() || !property("themed").toBool()) {
        // A change on screen blends from the old look to the new one, unless
        // motion is reduced: then the new look comes at once.
        const bool blend = property("themed").toBool() && isVisible() && !size().isEmpty() &&
                           !SkeletonList::animationsDisabled();
        const QPixmap before = blend ? grab() : QPixmap();
        theme.apply(brightness);
        setProperty("themed", true);
        if (!before.isNull())
            TransitionOverlay::blend(this, before);
    }
}
