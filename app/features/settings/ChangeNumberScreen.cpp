/*
 * Moves the account to another phone number in two steps on one page: request a code for the
 * number, then confirm with that code. The sent flag selects the step, and the busy flag keeps a
 * second request from starting while one runs. Both steps change this state and call rebuild(),
 * which lays the page out again around the same two text fields. A successful confirmation
 * announces the new number and closes the page.
 */
#include "features/settings/ChangeNumberScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/settings/SettingsPageKit.h"
#include "records/User.h"
#include "services/settings/SettingsService.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/settings/AppBarCheck.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsSection.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace {
const QString kChangeNumberScreenArea = QStringLiteral("change number");
} // namespace

ChangeNumberScreen::ChangeNumberScreen(QWidget *parent)
    : HomePage(QStringLiteral("Change phone number"), parent)
{
    setObjectName(QStringLiteral("change-number-screen"));
    m_number = new SectionTextField({.hint = QStringLiteral("+15551234567"),
                                     .onSubmitted =
                                         [this](const QString &) {
                                             runDetached(sendCode(), kChangeNumberScreenArea,
                                                         QStringLiteral("send failed"));
                                         }},
                                    this);
    m_number->setObjectName(QStringLiteral("change-number-number"));
    m_number->input()->setAccessibleName(QStringLiteral("New number"));
    m_number->input()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_code = new SectionTextField({.hint = QStringLiteral("Code"),
                                   .onSubmitted =
                                       [this](const QString &) {
                                           runDetached(confirm(), kChangeNumberScreenArea,
                                                       QStringLiteral("confirm failed"));
                                       }},
                                  this);
    m_code->setObjectName(QStringLiteral("change-number-code"));
    m_code->input()->setAccessibleName(QStringLiteral("Code"));
    m_code->input()->setInputMethodHints(Qt::ImhDigitsOnly);
    // The holder stays in the bar for the life of the page, so rebuild() can swap the check inside
    // it without adding another action.
    m_checkHolder = new QWidget(this);
    new QHBoxLayout(m_checkHolder);
    m_checkHolder->layout()->setContentsMargins(0, 0, 0, 0);
    addAction(m_checkHolder);
    rebuild();
}

// Recreates the check and the sections from the current state. It has to run after each change to
// the sent flag, the busy flag or the error, because the widgets take those values only when they
// are built.
void ChangeNumberScreen::rebuild()
{
    // The fields are taken out of their old sections first, because a Qt parent deletes its
    // children and the typed text must outlive the old column. Changing the parent also hides a
    // widget, hence the show() calls further down.
    for (QWidget *field : {static_cast<QWidget *>(m_number), static_cast<QWidget *>(m_code)}) {
        field->hide();
        field->setParent(this);
    }
    if (QLayoutItem *old = m_checkHolder->layout()->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    auto *check = new AppBarCheck(
        m_busy,
        [this] {
            // The flag is read when the check is pressed: before a code is sent it requests one,
            // afterwards it confirms.
            runDetached(m_codeSent ? confirm() : sendCode(), kChangeNumberScreenArea,
                        QStringLiteral("step failed"));
        },
        m_codeSent ? QStringLiteral("Change my number") : QStringLiteral("Send code"), m_checkHolder);
    check->setObjectName(QStringLiteral("change-number-next"));
    m_checkHolder->layout()->addWidget(check);

    QVBoxLayout *column = SettingsPageKit::scrollColumn(this);
    // Locked once the code is sent, because confirm() reads the number from this field again.
    m_number->setEnabled(!m_codeSent);
    // One error text serves both steps: it appears under the number until a code is sent, and
    // under the code from then on.
    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("New number"),
         .footer =
             QStringLiteral("Your chats, groups and signed-in devices all stay as they are — only the number "
                            "changes. The old one becomes free for somebody else to sign up with."),
         .error = m_codeSent ? QString() : m_error},
        {m_number}));
    m_number->show();
    if (m_codeSent) {
        SettingsSection::Options options{.title = QStringLiteral("Code"),
                                         .footer = QStringLiteral("Sent to ") + m_number->text().trimmed() +
                                                   QLatin1Char('.'),
                                         .error = m_error};
        // The way back is left out while a confirmation runs, so the step cannot change beneath
        // the pending request.
        if (!m_busy)
            options.footerLink = SettingsSection::FooterLink{QStringLiteral("Use a different number"),
                                                             [this] { useDifferentNumber(); }};
        column->addWidget(new SettingsSection(options, {m_code}));
        m_code->show();
        m_code->input()->setFocus();
    }
    column->addSpacing(32);
    column->addStretch(1);
}

// Returns to the first step. The old code is wiped, but the number stays in its field, editable
// again, so a typing slip can be corrected without starting over.
void ChangeNumberScreen::useDifferentNumber()
{
    m_codeSent = false;
    m_error.clear();
    m_code->setText(QString());
    rebuild();
}

QCoro::Task<> ChangeNumberScreen::sendCode()
{
    const QString number = m_number->text().trimmed();
    AppScope *scope = AppScope::of(this);
    QPointer<SettingsService> settings = scope ? scope->accountSettings() : nullptr;
    // Enter in the field and the check both lead here, so a repeated press during a request ends
    // at this test. A number of nothing but spaces is empty after trimming and is ignored without
    // a message.
    if (number.isEmpty() || m_busy || !settings)
        co_return;
    m_busy = true;
    m_error.clear();
    rebuild();
    const auto done = co_await settleWhileAlive(this, settings->requestCode(number));
    m_busy = false;
    // Only success moves on to the code step; a refusal leaves the number editable with the
    // reason, if there is one, below it.
    if (done.ok())
        m_codeSent = true;
    else
        m_error = SettingsPageKit::refusalText(done.error, kChangeNumberScreenArea).value_or(QString());
    rebuild();
}

QCoro::Task<> ChangeNumberScreen::confirm()
{
    AppScope *scope = AppScope::of(this);
    QPointer<SettingsService> settings = scope ? scope->accountSettings() : nullptr;
    if (m_busy || !settings)
        co_return;
    m_busy = true;
    m_error.clear();
    rebuild();
    const auto done = co_await settleWhileAlive(
        this, settings->changeNumber(m_number->text().trimmed(), m_code->text().trimmed()));
    // Released before the rebuild, so that after a refusal the check is ready again and the link
    // to use a different number returns.
    m_busy = false;
    // A refusal keeps the sent flag, so the user stays on the code step and can try another code
    // for the same number.
    if (!done.ok()) {
        m_error = SettingsPageKit::refusalText(done.error, kChangeNumberScreenArea).value_or(QString());
        rebuild();
        co_return;
    }
    // The snack bar stays in the window after this page has gone.
    showSnackBar(window(), QStringLiteral("Your number is now ") + done.value->phoneNumber + QLatin1Char('.'),
                 4000);
    PopupRouting::closeScreen(this);
}
