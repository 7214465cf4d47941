#include "features/auth/WelcomeScreen.h"

#include "features/auth/PagerDots.h"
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

struct IntroPage {
    const QString *icon; // none: the product logo
    const char *title;
    const char *body;
};

const IntroPage kPages[] = {
    {nullptr, "Kestrano", "Messages, photos and calls.\nFast, and yours."},
    {&Drawings::kLock, "Private", "Everything is encrypted in transit\nand where it is stored."},
    {&Drawings::kDevices, "Everywhere",
     "Your chats follow you between\nyour phone, your laptop and the web."},
    {&Drawings::kGroup, "Together", "Groups, channels and communities,\nfor two people or a thousand."},
};

// Draws a page's icon into its label.
void drawIcon(QLabel *icon, const IntroPage &page)
{
    if (!page.icon)
        icon->setPixmap(Drawings::pixmap(Drawings::kLogo, 140, {}, icon->devicePixelRatioF()));
    else
        // The icon, white and 68 across, on a circle of the accent colour.
        icon->setPixmap(Drawings::pixmap(*page.icon, 68, Qt::white, icon->devicePixelRatioF()));
}

// A page of the pager. Its icon is drawn when the page is first shown (see
// WelcomeScreen::eventFilter): the pages after the first may never be seen.
QWidget *pageContent(const IntroPage &page, QWidget *parent, QLabel **iconLabel)
{
    const AppColors &c = colors();
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    layout->addStretch(1);
    auto *icon = new QLabel(widget);
    icon->setFixedSize(140, 140);
    icon->setAlignment(Qt::AlignCenter);
    if (!page.icon) {
        // The first page shows the product logo in place of an icon.
        icon->setObjectName(QStringLiteral("welcome-logo"));
        icon->setAccessibleName(QStringLiteral("Kestrano logo"));
    } else {
        icon->setObjectName(QStringLiteral("welcome-icon"));
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 70px;").arg(c.accent.name()));
    }
    *iconLabel = icon;
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new QLabel(QString::fromUtf8(page.title), widget);
    title->setObjectName(QStringLiteral("welcome-title"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 30px; font-weight: 700;"));
    layout->addWidget(title);
    auto *body = new QLabel(QString::fromUtf8(page.body), widget);
    body->setAlignment(Qt::AlignCenter);
    body->setStyleSheet(QStringLiteral("font-size: 16px; color: %1;").arg(c.textMuted.name()));
    layout->addWidget(body);
    layout->addStretch(1);
    return widget;
}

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
    m_pager->setMaximumHeight(400);
    for (const IntroPage &page : kPages) {
        QLabel *icon = nullptr;
        QWidget *content = pageContent(page, m_pager, &icon);
        content->installEventFilter(this);
        m_pager->addPage(content);
        m_icons.append(icon);
    }
    drawIcon(m_icons.first(), kPages[0]);
    connect(m_pager, &WelcomePager::touched, this, &WelcomeScreen::stopAutoAdvance);
    layout->addWidget(m_pager, 1);

    m_dots = new PagerDots(m_pager->count(), this);
    connect(m_pager, &WelcomePager::currentChanged, m_dots, &PagerDots::setCurrent);
    layout->addSpacing(16);
    layout->addWidget(m_dots, 0, Qt::AlignHCenter);
    layout->addStretch(0);

    auto *start = new QPushButton(QStringLiteral("Start Messaging"), this);
    start->setObjectName(QStringLiteral("start-messaging"));
    start->setProperty("kind", QStringLiteral("filled"));
    start->setMinimumHeight(52);
    start->setEnabled(static_cast<bool>(g_loginFactory));
    connect(start, &QPushButton::clicked, this, [this] {
        if (g_loginFactory) {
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
    if (!isVisible())
        return;
    m_pager->slideTo((m_pager->currentIndex() + 1) % m_pager->count());
}

void WelcomeScreen::stopAutoAdvance()
{
    m_timer->stop();
}

bool WelcomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        const int index = m_pager->indexOf(static_cast<QWidget *>(watched));
        if (QLabel *icon = m_icons.value(index); icon && icon->pixmap().isNull())
            drawIcon(icon, kPages[index]);
    }
    return QWidget::eventFilter(watched, event);
}
