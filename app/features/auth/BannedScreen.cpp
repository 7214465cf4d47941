#include "features/auth/BannedScreen.h"

#include "features/auth/WelcomeScreen.h"
#include "records/IsoTime.h"
#include "widgets/frame/Navigator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

std::optional<QDateTime> BannedScreen::untilOf(const ApiException &exception)
{
    if (!exception.details())
        return std::nullopt;
    const QJsonValue value = exception.details()->value(QStringLiteral("until"));
    if (!value.isString())
        return std::nullopt;
    const auto time = parseIsoTime(value.toString());
    if (!time || !time->isValid())
        return std::nullopt;
    return time->toLocalTime();
}

std::optional<QString> BannedScreen::reasonOf(const ApiException &exception)
{
    if (!exception.details())
        return std::nullopt;
    const QJsonValue value = exception.details()->value(QStringLiteral("reason"));
    const QString reason = value.isString() ? value.toString().trimmed() : QString();
    if (reason.isEmpty())
        return std::nullopt;
    return reason;
}

QString BannedScreen::untilText(const QDateTime &localTime)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("You can use Kestrano again after %1, %2.")
        .arg(english.toString(localTime, QStringLiteral("ddd, MMM d")),
             english.toString(localTime, QStringLiteral("h:mm AP")));
}

BannedScreen::BannedScreen(ApiException exception, NextPage next, QWidget *parent)
    : QWidget(parent), m_next(std::move(next))
{
    setObjectName(QStringLiteral("banned-screen"));
    const AppColors &c = colors();
    const auto until = untilOf(exception);
    const auto reason = reasonOf(exception);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto *icon = new QLabel(QStringLiteral("🛡"), this);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("font-size: 72px; color: %1;").arg(c.danger.name()));
    layout->addWidget(icon);
    auto *title = new QLabel(until ? QStringLiteral("Your account is suspended")
                                   : QStringLiteral("Your account is banned"),
                             this);
    title->setObjectName(QStringLiteral("banned-title"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
    layout->addWidget(title);
    auto *text = new QLabel(until ? untilText(*until)
                                  : QStringLiteral("Kestrano's moderators banned this account for breaking "
                                                   "Kestrano's rules."),
                            this);
    text->setObjectName(QStringLiteral("banned-until"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    if (until)
        text->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name()));
    layout->addWidget(text);
    if (reason) {
        auto *reasonLabel = new QLabel(QStringLiteral("Reason: ") + *reason, this);
        reasonLabel->setObjectName(QStringLiteral("banned-reason"));
        reasonLabel->setAlignment(Qt::AlignCenter);
        reasonLabel->setWordWrap(true);
        reasonLabel->setTextFormat(Qt::PlainText);
        layout->addWidget(reasonLabel);
    }
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("banned-ok"));
    ok->setProperty("kind", QStringLiteral("filled"));
    connect(ok, &QPushButton::clicked, this, &BannedScreen::proceed);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void BannedScreen::proceed()
{
    QWidget *page = m_next ? m_next() : new WelcomeScreen();
    if (auto *navigator = Navigator::of(this))
        navigator->replaceAll(page);
}
