/*
 * Builds the lock page in its constructor and runs the passcode check as a coroutine, so the
 * window keeps responding. Return and the button both lead to submit(), which sets the busy state
 * and hands the typed text to check(). A match calls the unlock callback; a mismatch clears the
 * field, shows the error and allows another try.
 */
#include "features/auth/PasscodeLockScreen.h"

#include "core/Async.h"
#include "services/session/PasscodeLock.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/Drawings.h"
#include "widgets/theme/ThemeRepolish.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

PasscodeLockScreen::PasscodeLockScreen(std::shared_ptr<PasscodeLock> store, std::function<void()> onUnlocked,
                                       QWidget *parent)
    : QWidget(parent), m_store(std::move(store)), m_onUnlocked(std::move(onUnlocked))
{
    setObjectName(QStringLiteral("passcode-lock"));
    setAutoFillBackground(true);
    const AppColors &c = colors();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addStretch(1);
    auto *column = new QVBoxLayout();
    column->setSpacing(12);

    auto *icon = new QLabel(this);
    // The pixel ratio is read once here and kept by value, while the colour arrives anew with each
    // call.
    ThemeRepolish::drawInTheme(icon, c.accent, [ratio = devicePixelRatioF()](const QColor &now) {
        return Drawings::pixmap(Drawings::kLock, 48, now, ratio);
    });
    icon->setObjectName(QStringLiteral("passcode-lock-icon"));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Kestrano is locked"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(AppTheme::scaled(QStringLiteral("font-size: 18px; font-weight: 600;")));
    column->addWidget(title);
    auto *line = new QLabel(QStringLiteral("Enter your passcode to continue."), this);
    line->setAlignment(Qt::AlignCenter);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name()));
    column->addWidget(line);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("passcode-field"));
    m_field->setPlaceholderText(QStringLiteral("Passcode"));
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    m_field->setMaximumWidth(280);
    // textEdited fires for the user's edits but not for setText(), so the correction below doesn't
    // call this handler again. Pasting "12a4" leaves "124".
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        // Digits only: anything else typed or pasted is dropped.
        QString digits;
        for (QChar ch : text) {
            // Compares with ASCII 0 to 9 because QChar::isDigit() would also accept the digits of
            // other scripts.
            if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
                digits += ch;
        }
        if (digits != text)
            m_field->setText(digits);
    });
    connect(m_field, &QLineEdit::returnPressed, this, &PasscodeLockScreen::submit);
    column->addWidget(m_field, 0, Qt::AlignHCenter);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("passcode-error"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 13px;").arg(c.danger.name())));
    // Hidden explicitly, so showing the screen doesn't reveal the empty label.
    m_error->hide();
    column->addWidget(m_error);

    m_button = new QPushButton(QStringLiteral("Unlock"), this);
    m_button->setObjectName(QStringLiteral("passcode-unlock"));
    m_button->setProperty("kind", QStringLiteral("filled"));
    connect(m_button, &QPushButton::clicked, this, &PasscodeLockScreen::submit);
    column->addWidget(m_button, 0, Qt::AlignHCenter);

    outer->addLayout(column);
    outer->addStretch(1);
    m_field->setFocus();
    runDetached(tryOsVerification(), QStringLiteral("lock"), QStringLiteral("user verification failed"));
}

QString PasscodeLockScreen::errorText() const
{
    // isHidden() reports only the label's own state; isVisible() would also be false while the
    // screen itself isn't shown, and the error would be lost.
    return m_error->isHidden() ? QString() : m_error->text();
}

void PasscodeLockScreen::submit()
{
    // Return still reaches this method while the button is disabled, so the flag is what prevents
    // a second check from running alongside the first.
    if (m_busy)
        return;
    m_busy = true;
    m_error->hide();
    m_button->setText(QStringLiteral("Checking…"));
    m_button->setEnabled(false);
    // Started last because a QCoro task runs at once up to its first suspension, and check() may
    // already reset the busy state set above.
    runDetached(check(m_field->text()), QStringLiteral("lock"), QStringLiteral("passcode check failed"));
}

// Takes the code by value: the coroutine outlives the temporary string that submit() passes in.
QCoro::Task<> PasscodeLockScreen::check(QString code)
{
    // A local share keeps the store alive across the wait, whatever happens to the member.
    std::shared_ptr<PasscodeLock> store = m_store;
    const bool matched = co_await whileAlive(this, store->matches(code));
    if (matched) {
        // Calls a copy, since the callback may destroy this screen and the member with it. Nothing
        // here touches the screen afterwards, and m_busy stays true, so a further submit() is
        // ignored.
        if (auto unlocked = m_onUnlocked)
            unlocked();
        co_return;
    }
    m_busy = false;
    m_button->setText(QStringLiteral("Unlock"));
    m_button->setEnabled(true);
    m_error->setText(QStringLiteral("That passcode is wrong."));
    m_error->show();
    m_field->clear();
}

// Changes nothing on the page, so it can overlap with a check that the user starts meanwhile.
QCoro::Task<> PasscodeLockScreen::tryOsVerification()
{
    std::shared_ptr<PasscodeLock> store = m_store;
    const bool enabled = co_await whileAlive(this, store->biometricEnabled());
    // No OS service verifies users here; the passcode field stays the way in.
    if (!enabled || !canVerifyUser())
        co_return;
}
