#include "features/auth/WelcomeScreen.h"

#include "widgets/frame/Navigator.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/Drawings.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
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

QWidget *pageContent(const IntroPage &page, QWidget *parent)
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
        icon->setPixmap(Drawings::pixmap(Drawings::kLogo, 140, {}, widget->devicePixelRatioF()));
    } else {
        // The icon, white and 68 across, on a circle of the accent colour.
        icon->setPixmap(Drawings::pixmap(*page.icon, 68, Qt::white, widget->devicePixelRatioF()));
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 70px;").arg(c.accent.name()));
    }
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
    m_pager = new QStackedWidget(this);
    m_pager->setObjectName(QStringLiteral("welcome-pager"));
    m_pager->setMaximumHeight(400);
    for (const IntroPage &page : kPages)
        m_pager->addWidget(pageContent(page, m_pager));
    m_pager->installEventFilter(this);
    for (int i = 0; i < m_pager->count(); ++i)
        m_pager->widget(i)->installEventFilter(this);
    layout->addWidget(m_pager, 1);

    auto *dots = new QHBoxLayout();
    dots->addStretch(1);
    for (int i = 0; i < m_pager->count(); ++i) {
        auto *dot = new QLabel(this);
        m_dots.append(dot);
        dots->addWidget(dot);
    }
    dots->addStretch(1);
    layout->addSpacing(16);
    layout->addLayout(dots);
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
    updateDots();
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
    m_pager->setCurrentIndex((m_pager->currentIndex() + 1) % m_pager->count());
    updateDots();
}

void WelcomeScreen::stopAutoAdvance()
{
    m_timer->stop();
}

bool WelcomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress)
        stopAutoAdvance();
    return QWidget::eventFilter(watched, event);
}

void WelcomeScreen::updateDots()
{
    const AppColors &c = colors();
    QColor muted = c.textMuted;
    muted.setAlphaF(0.35f);
    for (int i = 0; i < m_dots.size(); ++i) {
        const bool current = i == m_pager->currentIndex();
        const int size = current ? 9 : 7;
        // Each dot keeps a 9-pixel cell so the row does not shift.
        m_dots[i]->setFixedSize(9, 9);
        m_dots[i]->setAlignment(Qt::AlignCenter);
        m_dots[i]->setPixmap(
            Drawings::pixmap(Drawings::kDot, size, current ? c.accent : muted, devicePixelRatioF()));
    }
}
