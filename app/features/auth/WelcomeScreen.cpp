/*
 * Builds the introduction shown before sign-in: a pager filled from a fixed table of pages, dots
 * under it and a start button. A repeating timer asks the pager to slide on, and the pager's
 * currentChanged moves the dots, whether the turn came from the timer or by hand. The pager's
 * touched signal stops the timer, and nothing here starts it again. The sign-in page comes from a
 * factory shared by all instances and is built only on a click.
 */
#include "features/auth/WelcomeScreen.h"

#include "features/auth/PagerDots.h"
#include "features/auth/WelcomePage.h"
#include "features/auth/WelcomePager.h"

#include "widgets/frame/Navigator.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/Drawings.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

std::function<QWidget *()> g_loginFactory;

constexpr int kStartHeight = 52;

struct IntroPage {
    const QString *icon; // none: the product logo
    const char *title;
    const char *body;
};

// Each row becomes one page and one dot, in this order. The icons are held by address, so the
// table does not depend on when the drawings' strings are initialised.
const IntroPage kPages[] = {
    {nullptr, "Kestrano", "Messages, photos and calls.\nFast, and yours."},
    {&Drawings::kLock, "Private", "Everything is encrypted in transit\nand where it is stored."},
    {&Drawings::kDevices, "Everywhere",
     "Your chats follow you between\nyour phone, your laptop and the web."},
    {&Drawings::kGroup, "Together", "Groups, channels and communities,\nfor two people or a thousand."},
};

} // namespace

void WelcomeScreen::setLoginPageFactory(std::function<QWidget *()> factory)
{
    g_loginFactory = std::move(factory);
}

const std::function<QWidget *()> &WelcomeScreen::loginPageFactory()
{
    return g_loginFactory;
}

WelcomeScreen::WelcomeScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("welcome-screen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 24);
    m_pager = new WelcomePager(this);
    m_pager->setObjectName(QStringLiteral("welcome-pager"));
    m_pager->setAccessibleName(QStringLiteral("Introduction"));
    for (const IntroPage &page : kPages)
        m_pager->addPage(
            new WelcomePage(page.icon, QString::fromUtf8(page.title), QString::fromUtf8(page.body)));
    // slideTo does not emit touched, so the timer's own turns leave the timer running.
    connect(m_pager, &WelcomePager::touched, this, &WelcomeScreen::stopAutoAdvance);
    // The pager takes the room left minus 32, at most 400, centred; each
    // page scales itself down to fit it.
    m_pager->setMaximumHeight(400);
    m_pager->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *room = new QWidget(this);
    auto *roomLayout = new QVBoxLayout(room);
    // These margins are the 32 kept free. In a room 500 high 468 are left: the pager stops at 400
    // and the stretches share the other 68.
    roomLayout->setContentsMargins(0, 16, 0, 16);
    roomLayout->addStretch(0);
    roomLayout->addWidget(m_pager, 1);
    roomLayout->addStretch(0);
    layout->addWidget(room, 1);

    // Built after the pages are added, because the number of dots is read from the pager once,
    // here.
    m_dots = new PagerDots(m_pager->count(), this);
    connect(m_pager, &WelcomePager::currentChanged, m_dots, &PagerDots::setCurrent);
    layout->addSpacing(16);
    layout->addWidget(m_dots, 0, Qt::AlignHCenter);
    layout->addStretch(0);

    auto *start = new QPushButton(QStringLiteral("Start Messaging"), this);
    start->setObjectName(QStringLiteral("start-messaging"));
    start->setProperty("kind", QStringLiteral("filled"));
    // Full width, 52 high, with round ends.
    start->setFixedHeight(kStartHeight);
    start->setStyleSheet(
        QStringLiteral("QPushButton { border-radius: %1px; min-height: %2px; max-height: %2px; }")
            .arg(kStartHeight / 2)
            .arg(kStartHeight));
    // Decided once, at construction: a factory set later does not enable a button that already
    // exists.
    start->setEnabled(static_cast<bool>(g_loginFactory));
    connect(start, &QPushButton::clicked, this, [this] {
        if (g_loginFactory) {
            // The navigator is looked up first, so no sign-in page is created without one to take
            // it.
            if (auto *navigator = Navigator::of(this))
                navigator->push(g_loginFactory());
        }
    });
    layout->addWidget(start);

    m_timer = new QTimer(this);
    m_timer->setInterval(5000);
    connect(m_timer, &QTimer::timeout, this, &WelcomeScreen::advance);
    m_timer->start();
}

int WelcomeScreen::pageIndex() const
{
    return m_pager->currentIndex();
}

bool WelcomeScreen::autoAdvancing() const
{
    return m_timer->isActive();
}

void WelcomeScreen::advance()
{
    // The timer goes on ticking while the screen is hidden; skipping the turn keeps the page where
    // it was.
    if (!isVisible())
        return;
    // From the last of four pages, (3 + 1) % 4 gives 0, the first.
    m_pager->slideTo((m_pager->currentIndex() + 1) % m_pager->count());
}

void WelcomeScreen::stopAutoAdvance()
{
    m_timer->stop();
}
