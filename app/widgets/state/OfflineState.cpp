/*
 * Lays out a fixed strip with an icon, a text and an optional button above a still skeleton. The
 * button and a signal found on an ancestor's object end in the same slot, which runs the stored
 * action. That object is looked up on show and not in the constructor, so the widget may be put
 * into its final parent in between.
 */
#include "widgets/state/OfflineState.h"

#include "widgets/icons/Icons.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ThemeRepolish.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

OfflineState::OfflineState(std::function<void()> retry, QWidget *parent)
    : QWidget(parent), m_retry(std::move(retry))
{
    setObjectName(QStringLiteral("offline-state"));
    const AppColors &c = colors();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("offline-strip"));
    strip->setAutoFillBackground(true);
    strip->setFixedHeight(56);
    auto *row = new QHBoxLayout(strip);
    auto *icon = new QLabel(strip);
    icon->setTextFormat(Qt::PlainText);
    icon->setObjectName(QStringLiteral("offline-icon"));
    ThemeRepolish::drawInTheme(icon, c.textMuted, [ratio = devicePixelRatioF()](const QColor &now) {
        return Icons::pixmap(QStringLiteral("cloud-off"), 18, now, ratio);
    });
    row->addWidget(icon);
    row->addSpacing(8);
    auto *text = new QLabel(QStringLiteral("Waiting for network…"), strip);
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name(QColor::HexArgb)));
    row->addWidget(text, 1);
    // The button is made only if the constructor got an action; setRetry() later changes what a
    // click runs but adds no button.
    if (m_retry) {
        auto *button = new QPushButton(QStringLiteral("Retry"), strip);
        button->setObjectName(QStringLiteral("offline-retry"));
        button->setProperty("kind", QStringLiteral("text"));
        connect(button, &QPushButton::clicked, this, &OfflineState::onOpened);
        row->addWidget(button);
    }
    layout->addWidget(strip);
    layout->addWidget(new SkeletonList(6, false, this), 1);
}

const char *OfflineState::socketProperty()
{
    return "kestranoSocket";
}

void OfflineState::setRetry(std::function<void()> retry)
{
    m_retry = std::move(retry);
}

void OfflineState::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    subscribe();
}

// Connects at most once, to the nearest ancestor whose property holds an object. Without an action
// or such an ancestor the handle stays empty, and the next show tries again.
void OfflineState::subscribe()
{
    if (m_subscription || !m_retry)
        return;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        auto *socket = w->property(socketProperty()).value<QObject *>();
        if (socket) {
            // The object is known only as a QObject, so the signal is matched by its name at run
            // time.
            m_subscription = connect(socket, SIGNAL(opened()), this, SLOT(onOpened()));
            return;
        }
    }
}

void OfflineState::onOpened()
{
    // Copy first: the action may replace this view.
    if (auto retry = m_retry)
        retry();
}
