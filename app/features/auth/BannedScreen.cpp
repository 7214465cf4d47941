/*
 * Turns a server's refusal into a page about a suspension or a ban. The constructor reads the end
 * time and the reason from the refusal's details once and builds fixed labels from them; the
 * refusal itself is not kept. Whether an end time was found decides the title, the text and its
 * colour. The button then replaces the navigator's pages with the next one.
 */
#include "features/auth/BannedScreen.h"

#include "features/auth/WelcomeScreen.h"
#include "records/IsoTime.h"
#include "widgets/frame/Navigator.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/Drawings.h"

#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

std::optional<QDateTime> BannedScreen::untilOf(const ServerRefusal &ban)
{
    if (!ban.details)
        return std::nullopt;
    const QJsonValue value = ban.details->value(QStringLiteral("until"));
    // A value of another type, such as a number, counts as absent, and so does text that does not
    // parse below. The page then uses the wording for a ban without an end.
    if (!value.isString())
        return std::nullopt;
    const auto time = parseIsoTime(value.toString());
    if (!time || !time->isValid())
        return std::nullopt;
    // Converted here so that untilText() can print it as it is: 13:07 UTC becomes 15:07 for a
    // reader two hours ahead.
    return time->toLocalTime();
}

std::optional<QString> BannedScreen::reasonOf(const ServerRefusal &ban)
{
    if (!ban.details)
        return std::nullopt;
    const QJsonValue value = ban.details->value(QStringLiteral("reason"));
    // Trimming comes before the empty test, so a reason made only of spaces adds no label.
    const QString reason = value.isString() ? value.toString().trimmed() : QString();
    if (reason.isEmpty())
        return std::nullopt;
    return reason;
}

QString BannedScreen::untilText(const QDateTime &localTime)
{
    // A fixed locale keeps day and month names in the language of the sentence, whatever the
    // system uses. With it 15:07 on 18 July 2025 gives "Fri, Jul 18" and "3:07 PM".
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("You can use Kestrano again after %1, %2.")
        .arg(english.toString(localTime, QStringLiteral("ddd, MMM d")),
             english.toString(localTime, QStringLiteral("h:mm AP")));
}

BannedScreen::BannedScreen(ServerRefusal ban, NextPage next, QWidget *parent)
    : QWidget(parent), m_next(std::move(next))
{
    setObjectName(QStringLiteral("banned-screen"));
    const AppColors &c = colors();
    const auto until = untilOf(ban);
    const auto reason = reasonOf(ban);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("banned-icon"));
    icon->setAlignment(Qt::AlignCenter);
    // Drawn for the screen's pixel ratio at the time of construction, so the icon is sharp on a
    // dense display.
    icon->setPixmap(Drawings::pixmap(Drawings::kShieldCross, 72, c.danger, devicePixelRatioF()));
    icon->setAccessibleName(QStringLiteral("Shield with a cross"));
    layout->addWidget(icon);
    auto *title = new QLabel(
        until ? QStringLiteral("Your account is suspended") : QStringLiteral("Your account is banned"), this);
    title->setObjectName(QStringLiteral("banned-title"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(AppTheme::font(16, QFont::DemiBold));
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
        // The reason is the server's text. Left to itself a QLabel guesses the format and would
        // render anything that looks like HTML.
        reasonLabel->setTextFormat(Qt::PlainText);
        layout->addWidget(reasonLabel);
    }
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("banned-ok"));
    ok->setProperty("kind", QStringLiteral("filled"));
    connect(ok, &QPushButton::clicked, this, &BannedScreen::proceed);
    // The column's content spans its width, the button too.
    layout->addWidget(ok);
    layout->addStretch(1);
}

void BannedScreen::proceed()
{
    // An empty function tests false and leads to the welcome screen. The page is built only on the
    // click, not along with this screen.
    QWidget *page = m_next ? m_next() : new WelcomeScreen();
    if (auto *navigator = Navigator::of(this))
        navigator->replaceAll(page);
}
