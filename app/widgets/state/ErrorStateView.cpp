/*
 * Shows a failure in one of two forms, chosen by the wording of the message. Text that matches the
 * connection phrases is replaced by an OfflineState that receives the retry action; other text
 * appears under an icon, with a button when there is something to retry.
 */
#include "widgets/state/ErrorStateView.h"

#include "widgets/icons/Icons.h"
#include "widgets/state/OfflineState.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ThemeRepolish.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

bool ErrorStateView::isOfflineMessage(const QString &text)
{
    // Built once and searched anywhere in the text, in any letter case, so "Could not reach the
    // server" matches. The choice rests on these phrases: rewording such a message elsewhere
    // without changing them here turns it into an ordinary error.
    static const QRegularExpression pattern(
        QStringLiteral("reach the server|reach Kestrano|Check your connection|You're offline"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

ErrorStateView::ErrorStateView(const QString &message, std::function<void()> retry, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (isOfflineMessage(message)) {
        layout->addWidget(new OfflineState(std::move(retry), this));
        // Leaves before the object name and the rest are set, so the offline form has no
        // "error-state" name. It also means the retry moved away above is not used again.
        return;
    }
    setObjectName(QStringLiteral("error-state"));
    const AppColors &c = colors();
    layout->addStretch(1);
    auto *icon = new QLabel(this);
    icon->setTextFormat(Qt::PlainText);
    icon->setObjectName(QStringLiteral("error-state-icon"));
    // The colour arrives as an argument instead of being captured, so the icon can be drawn again
    // in another one; the pixel ratio stays as it was at construction.
    ThemeRepolish::drawInTheme(icon, c.danger, [ratio = devicePixelRatioF()](const QColor &now) {
        return Icons::pixmap(QStringLiteral("error-outline"), 40, now, ratio);
    });
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    auto *text = new QLabel(message, this);
    text->setTextFormat(Qt::PlainText);
    text->setObjectName(QStringLiteral("error-state-message"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 15px;").arg(c.text.name(QColor::HexArgb))));
    layout->addWidget(text);
    // An empty function means nothing to retry, and calling one would throw, so the button is left
    // out.
    if (retry) {
        layout->addSpacing(8);
        auto *button = new QPushButton(Icons::icon(QStringLiteral("rotate"), c.accent, 18),
                                       QStringLiteral("Try again"), this);
        button->setObjectName(QStringLiteral("error-state-retry"));
        button->setProperty("kind", QStringLiteral("text"));
        button->setIconSize(QSize(18, 18));
        connect(button, &QPushButton::clicked, this, [retry] { retry(); });
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}
