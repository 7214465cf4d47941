/*
 * Shows whether the account's extra password is on and sends the request that turns it on or off.
 * The constructor draws the loading view and starts load; load and submit then change the state
 * and call rebuild, which makes the page anew from m_loading, m_busy, m_enabled, m_hintShown and
 * m_error. The two text fields are made once and moved into each new page, so what was typed lasts
 * through a rebuild. A submit that succeeds goes on to another load.
 */
#include "features/settings/TwoFactorScreen.h"

#include "core/Async.h"
#include "features/settings/SettingsPageKit.h"
#include "services/settings/SettingsService.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/settings/AppBarCheck.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/LoadingState.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace {
const QString kTwoFactorScreenArea = QStringLiteral("two-step");
} // namespace

TwoFactorScreen::TwoFactorScreen(QWidget *parent) : HomePage(QStringLiteral("Two-step verification"), parent)
{
    setObjectName(QStringLiteral("two-factor-screen"));
    m_password = new SectionTextField({.hint = QStringLiteral("New password"), .obscure = true}, this);
    m_password->setObjectName(QStringLiteral("two-factor-password"));
    m_hint = new SectionTextField({.hint = QStringLiteral("Hint (optional)")}, this);
    m_hint->setObjectName(QStringLiteral("two-factor-hint"));
    m_hint->input()->setAccessibleName(QStringLiteral("Hint"));
    m_checkHolder = new QWidget(this);
    new QHBoxLayout(m_checkHolder);
    m_checkHolder->layout()->setContentsMargins(0, 0, 0, 0);
    addAction(m_checkHolder);
    rebuild();
    runDetached(load(), kTwoFactorScreenArea, QStringLiteral("status failed"));
}

void TwoFactorScreen::rebuild()
{
    // The screen takes the fields back first, so the body about to be replaced no longer holds
    // them. Having been hidden explicitly, they must be shown again once placed.
    for (QWidget *field : {static_cast<QWidget *>(m_password), static_cast<QWidget *>(m_hint)}) {
        field->hide();
        field->setParent(this);
    }
    // takeAt hands over the layout item, and deleting that does not delete its widget, so both are
    // deleted. The holder has at most one check, so one take empties it.
    if (QLayoutItem *old = m_checkHolder->layout()->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    if (m_loading) {
        setBody(new LoadingState(QStringLiteral("Loading…")));
        return;
    }
    // The check in the app bar turns verification on; turning it off has a row of its own below.
    // m_busy is read as the check is built, so a change to it needs a rebuild.
    if (!m_enabled) {
        auto *check = new AppBarCheck(
            m_busy, [this] { runDetached(submit(), kTwoFactorScreenArea, QStringLiteral("turn on failed")); },
            QStringLiteral("Turn on"), m_checkHolder);
        check->setObjectName(QStringLiteral("two-factor-save"));
        m_checkHolder->layout()->addWidget(check);
    }
    // One field serves both cases: a new password while verification is off, the current one while
    // it is on.
    const QString title = m_enabled ? QStringLiteral("Current password") : QStringLiteral("New password");
    m_password->input()->setPlaceholderText(title);
    m_password->input()->setAccessibleName(title);
    QString footer =
        m_enabled
            ? QStringLiteral("On. Signing in on a new device needs this password as well as the code "
                             "sent to your phone.")
            : QStringLiteral("Add a password on top of the SMS code, so a stolen code alone cannot sign "
                             "someone in as you. At least 8 characters.");
    // The hint comes from load and may be absent even when verification is on.
    if (m_enabled && m_hintShown)
        footer += QStringLiteral(" Your hint: ") + *m_hintShown;
    QVBoxLayout *column = SettingsPageKit::scrollColumn(this);
    column->addWidget(
        new SettingsSection({.title = title, .footer = footer, .error = m_error}, {m_password}));
    m_password->show();
    if (m_enabled) {
        auto *off = new SettingsRow({.title = m_busy ? QStringLiteral("Turning off…")
                                                     : QStringLiteral("Turn off two-step verification"),
                                     .onTap =
                                         [this] {
                                             if (!m_busy)
                                                 runDetached(submit(), kTwoFactorScreenArea,
                                                             QStringLiteral("turn off failed"));
                                         },
                                     .destructive = true,
                                     .chevron = false});
        off->setObjectName(QStringLiteral("two-factor-off"));
        off->setAccessibleName(QStringLiteral("Turn off two-step verification"));
        column->addWidget(new SettingsSection({}, {off}));
    } else {
        column->addWidget(
            new SettingsSection({.title = QStringLiteral("Hint"),
                                 .footer = QStringLiteral("Optional. Shown on the sign-in screen.")},
                                {m_hint}));
        m_hint->show();
    }
    column->addStretch(1);
}

QCoro::Task<> TwoFactorScreen::load()
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!settings)
        co_return;
    const auto done = co_await settleWhileAlive(this, settings->twoFactorStatus());
    // Nothing sets this back to true, so the load after a submit leaves the page in place instead
    // of showing the loading view.
    m_loading = false;
    // A failed read keeps the state last known (off at first) and tells the
    // failure under the password, where the next attempt is made.
    if (done.ok()) {
        m_enabled = done.value->enabled;
        m_hintShown = done.value->hint;
        m_error.clear();
    } else {
        m_error = SettingsPageKit::failureText(done.error, kTwoFactorScreenArea);
    }
    rebuild();
}

QCoro::Task<> TwoFactorScreen::submit()
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!settings || m_busy)
        co_return;
    // Set before the wait, so a second tap meanwhile turns away at the check above. The rebuild
    // shows the busy look and takes the last error off the page.
    m_busy = true;
    m_error.clear();
    rebuild();
    // The password goes as typed; the server judges it.
    const QString password = m_password->text();
    // A hint of spaces trims to nothing and is passed as absent, not as empty text.
    const QString hint = m_hint->text().trimmed();
    const bool wasOn = m_enabled;
    const auto done = co_await settleWhileAlive(
        this, wasOn
                  ? settings->disableTwoFactor(password)
                  : settings->enableTwoFactor(password, hint.isEmpty() ? std::nullopt : std::optional(hint)));
    m_busy = false;
    if (!done.ok()) {
        // When refusalText has nothing to give, the page is drawn without an error. The password
        // and hint stay typed for another attempt.
        m_error = SettingsPageKit::refusalText(done.error, kTwoFactorScreenArea).value_or(QString());
        rebuild();
        co_return;
    }
    // Cleared before the page changes over, as the same field then stands under the other title.
    m_password->setText(QString());
    m_hint->setText(QString());
    co_await load();
    showSnackBar(this,
                 m_enabled ? QStringLiteral("Two-step verification is on.")
                           : QStringLiteral("Two-step verification is off."),
                 4000);
}
