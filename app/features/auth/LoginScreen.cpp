/*
 * Runs the sign-in as one page with four steps: QR code, phone number, code and password. The
 * current step decides which controls are built, and a single refresh copies the state held in
 * members (busy, error, country, typed number, resend wait) into whatever controls exist. Button
 * handlers start coroutines that set the busy state, await the session service and then show a
 * failure, move to another step or just redraw. The number a code was sent to and the challenge
 * token carry over from one step to the next.
 */
#include "features/auth/LoginScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/text/PhoneInputFormatter.h"
#include "core/text/PhoneNumbers.h"
#include "features/auth/BannedScreen.h"
#include "features/auth/CountryScreen.h"
#include "features/auth/QrSignIn.h"
#include "services/session/SessionService.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/frame/BackButton.h"
#include "widgets/frame/Navigator.h"
#include "widgets/icons/Icons.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFrame>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace {

const QString kGenericError = QStringLiteral("Something went wrong. Please try again.");
constexpr qreal kCodeLetterSpacing = 8;

QString mutedStyle()
{
    return QStringLiteral("color: %1;").arg(colors().textMuted.name());
}

QPushButton *filledButton(const QString &key, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(key);
    button->setProperty("kind", QStringLiteral("filled"));
    button->setMinimumHeight(48);
    return button;
}

// The code field: centred text with its hint shown while empty, also while
// it has the focus (a centred QLineEdit hides its placeholder then).
class CodeLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLineEdit::paintEvent(event);
        // The base class draws the hint itself while the field lacks the focus, so drawing is
        // limited to the one case it leaves out; otherwise the hint would be painted twice.
        if (!text().isEmpty() || !hasFocus() || placeholderText().isEmpty())
            return;
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.setFont(font());
        QStyleOptionFrame option;
        initStyleOption(&option);
        const QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
        painter.drawText(area, Qt::AlignCenter, placeholderText());
    }
};

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(AppTheme::scaled(mutedStyle() + QStringLiteral(" font-size: 12px;")));
    return label;
}

} // namespace

LoginScreen::LoginScreen(QWidget *parent)
    : QWidget(parent), m_country(defaultCountry()), m_dialText(m_country.dialCode)
{
    setObjectName(QStringLiteral("login-screen"));
    m_formatter = new PhoneInputFormatter(m_country, this);
    m_resendTicker = new QTimer(this);
    m_resendTicker->setInterval(1000);
    // Ticks once a second while a resend is held back. At zero the timer stops itself, and the
    // refresh after it turns the countdown into an enabled button.
    connect(m_resendTicker, &QTimer::timeout, this, [this] {
        m_resendWait = std::max(0, m_resendWait - 1);
        if (m_resendWait == 0)
            m_resendTicker->stop();
        refresh();
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Pushed from the welcome screen or to add another account, the screen
    // leads back to where it came from.
    auto *back = new BackButton(this);
    back->setObjectName(QStringLiteral("login-back"));
    outer->addWidget(back, 0, Qt::AlignLeft);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *centre = new QHBoxLayout(content);
    auto *column = new QWidget(content);
    column->setMaximumWidth(360);
    centre->addStretch(1);
    // With a stretch of 100 against 1 on each side the column takes nearly all the width of a
    // narrow window. Once it reaches its maximum of 360, the two side stretches share the rest and
    // keep it centred.
    centre->addWidget(column, 100);
    centre->addStretch(1);

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 32, 24, 24);
    layout->setSpacing(12);
    m_title = new QLabel(column);
    m_title->setObjectName(QStringLiteral("login-title"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setStyleSheet(AppTheme::scaled(QStringLiteral("font-size: 24px; font-weight: 700;")));
    layout->addWidget(m_title);
    m_subtitle = new QLabel(column);
    m_subtitle->setObjectName(QStringLiteral("login-subtitle"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setStyleSheet(mutedStyle());
    layout->addWidget(m_subtitle);
    // The slot that render() refills for each step; the title and subtitle above it stay and only
    // change their text.
    m_stepLayout = new QVBoxLayout();
    layout->addLayout(m_stepLayout);
    layout->addStretch(1);

    // The first step is drawn before the country look-up starts, because its answer ends in
    // refresh(), which writes to the title and subtitle without a null test.
    render();
    launch(useIpCountry(), QStringLiteral("country prefill failed"));
}

LoginScreen::~LoginScreen()
{
    m_resendTicker->stop();
}

QString LoginScreen::deviceName()
{
    // The same name goes with the code request, both kinds of sign-in check that send one and the
    // QR view, so it is built in one place.
    return ScreenConfig::osWord() + QStringLiteral(" device");
}

QString LoginScreen::resendText(int secondsLeft)
{
    if (secondsLeft <= 0)
        return QStringLiteral("Resend code");
    // The seconds are padded to two digits: 60 gives "1:00" and 9 gives "0:09".
    return QStringLiteral("Resend code in %1:%2")
        .arg(secondsLeft / 60)
        .arg(secondsLeft % 60, 2, 10, QLatin1Char('0'));
}

void LoginScreen::launch(QCoro::Task<> task, const QString &what)
{
    // Signal handlers cannot await, so each request they start is handed over here to run on its
    // own, with a text that says what failed.
    runDetached(std::move(task), QStringLiteral("sign-in"), what);
}

// --- drawing ------------------------------------------------------------------------

void LoginScreen::switchTo(Step step)
{
    m_step = step;
    // Cleared before the new step is drawn, since render() ends in refresh(), which would
    // otherwise show the old step's error in the new one.
    m_error.reset();
    render();
}

void LoginScreen::render()
{
    // Each step gets fresh controls; leaving the QR step removes its view
    // (and its timers), so coming back fetches a new code.
    if (QWidget *old = m_stepWidget.data()) {
        // A control of the old step may be the one whose signal got us
        // here: take it out of the tree now, delete it once that is over.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // The build functions add their own controls to this list, so it has to be emptied before one
    // of them runs.
    m_busyDisabled.clear();
    QWidget *widget = nullptr;
    switch (m_step) {
    case Step::Qr:
        widget = buildQr();
        break;
    case Step::Phone:
        widget = buildPhone();
        break;
    case Step::Otp:
        widget = buildOtp();
        break;
    case Step::Password:
        widget = buildPassword();
        break;
    }
    m_stepWidget = widget;
    m_stepLayout->addWidget(widget);
    // A child added to a shown page stays hidden until shown itself.
    widget->show();
    // The builders leave button texts, enabled states and the error line unset; this call fills
    // them in, so a step is not complete without it.
    refresh();
    if (m_numberEdit)
        m_numberEdit->setFocus();
    if (m_codeEdit)
        m_codeEdit->setFocus();
}

QString LoginScreen::subtitle() const
{
    switch (m_step) {
    case Step::Qr:
        return QStringLiteral("Scan this code with Kestrano on a phone that is already signed in.");
    case Step::Phone:
        return QStringLiteral("Confirm your country code and enter your phone number.");
    case Step::Otp:
        return m_codeInApp ? QStringLiteral("We've sent the code to the Kestrano app on your other device.")
                           : QStringLiteral("We sent a code to ") + m_sentTo + QStringLiteral(".");
    case Step::Password:
        return QStringLiteral("This account has a password as well as a code.");
    }
    return {};
}

void LoginScreen::refresh()
{
    // Indexed by the step's number, like the tables for the main button below and the names in
    // stepLink(). The order must stay QR, phone, code, password in all of them, and a new step
    // needs an entry in each.
    static const char *const kTitles[] = {"Sign in by QR code", "Your phone number", "Enter the code",
                                          "Two-step verification"};
    m_title->setText(QString::fromUtf8(kTitles[int(m_step)]));
    m_subtitle->setText(subtitle());
    for (const QPointer<QPushButton> &control : std::as_const(m_busyDisabled))
        if (control)
            control->setEnabled(!m_busy);
    if (m_errorLabel) {
        m_errorLabel->setText(m_error.value_or(QString()));
        m_errorLabel->setVisible(m_error.has_value());
    }
    if (m_mainButton) {
        // The first entry is empty because the QR step builds no main button.
        static const char *const kIdle[] = {"", "Continue", "Verify and sign in", "Sign in"};
        static const char *const kBusy[] = {"", "Sending…", "Verifying…", "Checking…"};
        m_mainButton->setText(QString::fromUtf8(m_busy ? kBusy[int(m_step)] : kIdle[int(m_step)]));
        m_mainButton->setEnabled(!m_busy);
    }
    if (m_countryButton) {
        m_countryName->setFullText(m_country.flag() + QStringLiteral("  ") + m_country.name);
        m_countryButton->setAccessibleName(QStringLiteral("Country: ") + m_country.name);
        m_countryButton->setEnabled(!m_busy);
    }
    // Written only when it differs: setting a line edit's text moves the cursor to the end, which
    // would disturb someone typing in the middle. The same goes for the number below.
    if (m_dialEdit && m_dialEdit->text() != m_dialText)
        m_dialEdit->setText(m_dialText);
    if (m_numberEdit && m_numberEdit->text() != m_numberText)
        m_numberEdit->setText(m_numberText);
    if (m_resendButton) {
        m_resendButton->setText(resendText(m_resendWait));
        // Both conditions matter: the wait may run out while a request is still under way.
        m_resendButton->setEnabled(m_resendWait <= 0 && !m_busy);
        m_resendButton->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg((m_resendWait > 0 ? colors().textMuted : colors().accent).name()));
    }
    if (m_smsButton) {
        // Offered only while the last code went to the app on another device; after an SMS there
        // is nothing to switch to.
        m_smsButton->setVisible(m_codeInApp);
        m_smsButton->setEnabled(!m_busy);
    }
}

QPushButton *LoginScreen::stepLink(const QString &text, Step target, QWidget *parent)
{
    static const char *const kNames[] = {"qr", "phone", "otp", "password"};
    auto *link = new QPushButton(text, parent);
    link->setObjectName(QStringLiteral("sign-in-by-") + QString::fromLatin1(kNames[int(target)]));
    link->setProperty("kind", QStringLiteral("text"));
    link->setStyleSheet(QStringLiteral("color: %1;").arg(colors().accent.name()));
    connect(link, &QPushButton::clicked, this, [this, target] { switchTo(target); });
    // Disabled during a request, so that the user cannot change the step while a coroutine is
    // about to set it after its wait.
    m_busyDisabled.append(link);
    return link;
}

QLabel *LoginScreen::errorLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("login-error"));
    label->setWordWrap(true);
    // The text can be a message from the server, so it is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colors().danger.name()));
    // Remembered so that refresh() can fill and hide it. Each step that shows errors makes its own
    // label here, which takes over from the previous one.
    m_errorLabel = label;
    return label;
}

QWidget *LoginScreen::buildQr()
{
    auto *widget = new QWidget(this);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback leads to the password step and so removes this very view while its own code is
    // still running. That works because render() only schedules the deletion.
    auto *qr = new QrSignIn(
        deviceName(), [this](const LoginResult &challenge) { takeResult(challenge); }, widget);
    layout->addWidget(qr);
    layout->addWidget(stepLink(QStringLiteral("Sign in by phone number instead"), Step::Phone, widget), 0,
                      Qt::AlignHCenter);
    return widget;
}

QWidget *LoginScreen::buildPhone()
{
    auto *widget = new QWidget(this);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);

    layout->addWidget(fieldLabel(QStringLiteral("Country"), widget));
    m_countryButton = new QPushButton(widget);
    m_countryButton->setObjectName(QStringLiteral("country-picker"));
    m_countryButton->setProperty("kind", QStringLiteral("outlined"));
    m_countryButton->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
    auto *countryRow = new QHBoxLayout(m_countryButton);
    countryRow->setContentsMargins(16, 0, 16, 0);
    m_countryName = new ElidedLabel(QString(), Qt::ElideRight, m_countryButton);
    m_countryName->setObjectName(QStringLiteral("country-name"));
    // The name and the chevron lie on top of the button, so they must let clicks through to it.
    m_countryName->setAttribute(Qt::WA_TransparentForMouseEvents);
    countryRow->addWidget(m_countryName, 1);
    auto *chevron = new QLabel(m_countryButton);
    chevron->setObjectName(QStringLiteral("country-chevron"));
    chevron->setPixmap(
        Icons::pixmap(QStringLiteral("chevron-right"), 20, colors().textMuted, devicePixelRatioF()));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    countryRow->addWidget(chevron);
    connect(m_countryButton, &QPushButton::clicked, this, &LoginScreen::pickCountry);
    layout->addWidget(m_countryButton);

    layout->addWidget(fieldLabel(QStringLiteral("Phone number"), widget));
    // The dial code and the number are drawn as one input, like the country row.
    auto *numberBox = new QFrame(widget);
    numberBox->setObjectName(QStringLiteral("phone-number-box"));
    numberBox->setProperty("kind", QStringLiteral("outlinedInput"));
    auto *row = new QHBoxLayout(numberBox);
    row->setContentsMargins(16, 4, 16, 4);
    row->addWidget(new QLabel(QStringLiteral("+"), widget));
    // Both fields start from the stored texts, so going back to this step from the code step finds
    // the number as it was left.
    m_dialEdit = new QLineEdit(m_dialText, widget);
    m_dialEdit->setObjectName(QStringLiteral("dial-code"));
    m_dialEdit->setAccessibleName(QStringLiteral("Country code"));
    m_dialEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), m_dialEdit));
    m_dialEdit->setMinimumWidth(26);
    m_dialEdit->setMaximumWidth(56);
    // This signal comes only from the user's edits, not from setText(), so refresh() can write the
    // field without ending up in the handler again.
    connect(m_dialEdit, &QLineEdit::textEdited, this, &LoginScreen::onDialEdited);
    row->addWidget(m_dialEdit);
    auto *divider = new QFrame(widget);
    divider->setFrameShape(QFrame::VLine);
    row->addWidget(divider);
    m_numberEdit = new QLineEdit(m_numberText, widget);
    m_numberEdit->setObjectName(QStringLiteral("phone-number"));
    m_numberEdit->setAccessibleName(QStringLiteral("Phone number"));
    // The formatter belongs to the screen and not to the field, so it outlives each rebuilt step
    // and keeps the country it was last given.
    m_numberEdit->setValidator(m_formatter);
    connect(m_numberEdit, &QLineEdit::textEdited, this, &LoginScreen::onNumberEdited);
    connect(m_numberEdit, &QLineEdit::returnPressed, this, [this] {
        // The main button is disabled during a request but the Enter key is not, so it needs its
        // own check against sending twice.
        if (!m_busy)
            launch(requestOtp(), QStringLiteral("code request failed"));
    });
    row->addWidget(m_numberEdit, 1);
    layout->addWidget(numberBox);

    layout->addWidget(errorLabel(widget));
    m_mainButton = filledButton(QStringLiteral("phone-continue"), widget);
    connect(m_mainButton, &QPushButton::clicked, this,
            [this] { launch(requestOtp(), QStringLiteral("code request failed")); });
    layout->addWidget(m_mainButton);
    layout->addWidget(stepLink(QStringLiteral("Sign in by QR code instead"), Step::Qr, widget), 0,
                      Qt::AlignHCenter);
    return widget;
}

QWidget *LoginScreen::buildOtp()
{
    auto *widget = new QWidget(this);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    m_codeEdit = new CodeLineEdit(widget);
    m_codeEdit->setObjectName(QStringLiteral("otp-code"));
    m_codeEdit->setAccessibleName(QStringLiteral("Code"));
    m_codeEdit->setAlignment(Qt::AlignCenter);
    m_codeEdit->setMaxLength(8);
    m_codeEdit->setPlaceholderText(QStringLiteral("– – – – – –"));
    // Only a hint for on-screen keyboards; it does not stop other characters from being typed.
    m_codeEdit->setInputMethodHints(Qt::ImhDigitsOnly);
    // Large digits set wide apart, so a code reads digit by digit.
    QFont digits = AppTheme::font(26);
    digits.setLetterSpacing(QFont::AbsoluteSpacing, kCodeLetterSpacing);
    m_codeEdit->setFont(digits);
    // The spacing follows every digit, the last one too: as much on the
    // left keeps the code centred.
    m_codeEdit->setTextMargins(int(kCodeLetterSpacing), 0, 0, 0);
    m_codeEdit->setMinimumHeight(52);
    connect(m_codeEdit, &QLineEdit::returnPressed, this, [this] {
        if (!m_busy)
            launch(verifyOtp(), QStringLiteral("code check failed"));
    });
    layout->addWidget(m_codeEdit);
    QLabel *error = errorLabel(widget);
    error->setAlignment(Qt::AlignCenter);
    layout->addWidget(error);
    m_mainButton = filledButton(QStringLiteral("otp-verify"), widget);
    connect(m_mainButton, &QPushButton::clicked, this,
            [this] { launch(verifyOtp(), QStringLiteral("code check failed")); });
    layout->addWidget(m_mainButton);

    m_resendButton = new QPushButton(widget);
    m_resendButton->setObjectName(QStringLiteral("resend-code"));
    m_resendButton->setProperty("kind", QStringLiteral("text"));
    connect(m_resendButton, &QPushButton::clicked, this,
            [this] { launch(resend(), QStringLiteral("resend failed")); });
    layout->addWidget(m_resendButton, 0, Qt::AlignHCenter);

    m_smsButton = new QPushButton(QStringLiteral("Send the code as an SMS instead"), widget);
    m_smsButton->setObjectName(QStringLiteral("send-sms-instead"));
    m_smsButton->setProperty("kind", QStringLiteral("text"));
    connect(m_smsButton, &QPushButton::clicked, this,
            [this] { launch(requestSms(), QStringLiteral("SMS request failed")); });
    layout->addWidget(m_smsButton, 0, Qt::AlignHCenter);

    auto *change = new QPushButton(QStringLiteral("Wrong number? Change it"), widget);
    change->setObjectName(QStringLiteral("change-number"));
    change->setProperty("kind", QStringLiteral("text"));
    connect(change, &QPushButton::clicked, this, [this] { switchTo(Step::Phone); });
    // The resend and SMS buttons are not in this list because refresh() sets their enabled state
    // itself, by further conditions.
    m_busyDisabled.append(change);
    layout->addWidget(change, 0, Qt::AlignHCenter);
    return widget;
}

QWidget *LoginScreen::buildPassword()
{
    auto *widget = new QWidget(this);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *intro = new QLabel(
        QStringLiteral("This account has two-step verification. Enter your password to finish signing in."),
        widget);
    intro->setWordWrap(true);
    intro->setStyleSheet(AppTheme::scaled(mutedStyle() + QStringLiteral(" font-size: 12px;")));
    layout->addWidget(intro);
    layout->addWidget(fieldLabel(QStringLiteral("Password"), widget));
    m_passwordEdit = new QLineEdit(widget);
    m_passwordEdit->setObjectName(QStringLiteral("two-step-password"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_passwordEdit);
    // Set by takeResult() before this step is built; an account without a hint gets no line for
    // it.
    if (m_passwordHint) {
        auto *hint = new QLabel(QStringLiteral("Hint: ") + *m_passwordHint, widget);
        hint->setObjectName(QStringLiteral("password-hint"));
        hint->setTextFormat(Qt::PlainText);
        hint->setStyleSheet(mutedStyle());
        layout->addWidget(hint);
    }
    layout->addWidget(errorLabel(widget));
    m_mainButton = filledButton(QStringLiteral("password-sign-in"), widget);
    connect(m_mainButton, &QPushButton::clicked, this,
            [this] { launch(verifyPassword(), QStringLiteral("password check failed")); });
    layout->addWidget(m_mainButton);
    return widget;
}

// --- phone step ---------------------------------------------------------------------

void LoginScreen::setCountry(const Country &country, bool setDial, bool reformatNumber)
{
    // The flags keep the field being typed in from being rewritten. An edit of the number sets the
    // dial code but leaves the number alone, an edit of the dial code reformats the number but
    // keeps the typed digits, and the picker or the look-up by address sets the dial code from
    // outside. The picker reformats the number as well.
    m_country = country;
    m_formatter->setCountry(country);
    if (setDial)
        m_dialText = country.dialCode;
    if (reformatNumber)
        m_numberText = formatNational(m_numberText, country);
    refresh();
}

void LoginScreen::onNumberEdited(const QString &text)
{
    m_numberText = text;
    const std::optional<Country> typed = countryOfTyped(text);
    // Acts only on a change of country, so ordinary typing within the same one does not overwrite
    // the dial code.
    if (typed && typed->isoCode != m_country.isoCode)
        setCountry(*typed, true, false);
}

void LoginScreen::onDialEdited(const QString &text)
{
    m_dialText = text;
    // While the digits match no country, as they may halfway through typing, the previous country
    // stays selected. The typed digits are kept all the same, and they are what requestOtp() uses.
    if (const std::optional<Country> found = countryForDial(text))
        setCountry(*found, false, true);
    // Also does the redraw when no country was found and setCountry() was not called.
    setError(std::nullopt);
}

void LoginScreen::pickCountry()
{
    Navigator *navigator = Navigator::of(this);
    // Tested before the picker is made, since without a navigator nothing would show it or take it
    // over.
    if (!navigator)
        return;
    auto *picker = new CountryScreen(m_country);
    connect(picker, &CountryScreen::chosen, this,
            [this](const Country &country) { setCountry(country, true, true); });
    navigator->push(picker);
}

void LoginScreen::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    refresh();
}

void LoginScreen::startResendWait()
{
    // Starting a running timer restarts it, so a further code begins a full minute again.
    m_resendWait = 60;
    m_resendTicker->start();
    refresh();
}

// --- requests -----------------------------------------------------------------------

SessionService *LoginScreen::session()
{
    AppScope *scope = AppScope::of(this);
    // Null when the screen has no scope around it; each caller checks for that and ends its
    // request in its own way.
    return scope ? scope->session() : nullptr;
}

QCoro::Task<> LoginScreen::useIpCountry()
{
    // Kept to tell after the wait whether the user has picked another country meanwhile.
    const QString remembered = m_country.isoCode;
    SessionService *service = session();
    if (!service)
        co_return;
    const Settled<std::optional<QString>> code = co_await settleWhileAlive(this, service->ipCountry());
    if (!code.ok())
        co_return; // a failed look-up is silent: the default country stays
    const std::optional<Country> found = countryByCode(*code.value);
    // The answer may come late, so it only fills in a form nobody has touched: a changed country
    // or a single typed character of the number makes it void.
    if (found && m_country.isoCode == remembered && m_numberText.isEmpty())
        setCountry(*found, true, false);
}

void LoginScreen::showFailure(std::exception_ptr failure, bool mayBeBan)
{
    const std::optional<ServerRefusal> refusal = ServerRefusal::of(failure);
    // A failure that is not an answer from the server, such as a missing session service, has no
    // message fit for the user and gets the general text.
    if (!refusal) {
        setError(kGenericError);
        return;
    }
    // Only the code and password checks allow for a ban; a failed code request shows the refusal's
    // message instead. With no navigator at all a ban falls through to that message too.
    if (mayBeBan && refusal->banned()) {
        Navigator *navigator = Navigator::root() ? Navigator::root() : Navigator::of(this);
        if (navigator) {
            // Replaces every page, this one included, so nothing of this screen may be used after
            // it.
            navigator->replaceAll(new BannedScreen(*refusal, {}));
            return;
        }
    }
    setError(refusal->message);
}

QCoro::Task<> LoginScreen::requestOtp()
{
    // The flag is set before setError(), whose refresh then clears the old error and shows the
    // busy state in one go. The other requests keep the same order.
    m_busy = true;
    setError(std::nullopt);
    // Takes the dial code as typed and not the selected country's, as the two differ while the
    // digits match no country.
    const std::optional<QString> number = toE164WithDial(m_dialText, m_numberText);
    if (!number) {
        m_busy = false;
        setError(QStringLiteral("That doesn't look like a complete phone number."));
        co_return;
    }
    // Resending, the SMS request and the code check all use this number and not the fields, so
    // they stay with the one the first code was sent to.
    m_sentTo = *number;
    co_await sendCode(false, true);
}

QCoro::Task<> LoginScreen::resend()
{
    // Once an SMS has been asked for, later resends go by SMS too, until a new request from the
    // phone step resets this.
    if (m_smsMode) {
        co_await requestSms();
        co_return;
    }
    m_busy = true;
    setError(std::nullopt);
    co_await sendCode(false, false);
}

QCoro::Task<> LoginScreen::requestSms()
{
    m_busy = true;
    setError(std::nullopt);
    co_await sendCode(true, false);
}

QCoro::Task<> LoginScreen::sendCode(bool viaSms, bool fromPhoneStep)
{
    SessionService *service = session();
    if (!service) {
        m_busy = false;
        setError(kGenericError);
        co_return;
    }
    const Settled<bool> sent = co_await settleWhileAlive(
        this, service->requestCode(m_sentTo, ScreenConfig::platformWord(), deviceName(), viaSms));
    // Cleared before the outcome is handled, since every path from here redraws and would
    // otherwise leave the controls disabled.
    m_busy = false;
    if (!sent.ok()) {
        showFailure(sent.error, false);
        co_return;
    }
    // True when the code went to the app on another device; it picks the subtitle and shows the
    // SMS button.
    m_codeInApp = *sent.value;
    // A plain resend matches neither branch and leaves the mode as it is. It is already off then,
    // because resend() takes the SMS path when it is on.
    if (viaSms)
        m_smsMode = true;
    else if (fromPhoneStep)
        m_smsMode = false;
    // A resend stays in the step it came from, so a code already typed in part is not lost to a
    // rebuild.
    if (fromPhoneStep) {
        m_step = Step::Otp;
        render();
        // Keys typed from here on reach the code field.
        logLine(QStringLiteral("auth: code step shown"));
    }
    // Reached only after a successful send: a failed one starts no wait, and the user can try
    // again at once.
    startResendWait();
}

QCoro::Task<> LoginScreen::verifyOtp()
{
    SessionService *service = session();
    m_busy = true;
    setError(std::nullopt);
    // Read before the wait, while the field is sure to belong to the step that asked.
    const QString code = m_codeEdit ? m_codeEdit->text().trimmed() : QString();
    // A step that signs in has entered the app by the time it returns, even
    // when this screen went away meanwhile.
    if (!service) {
        // Goes the same way as a failed request, so the busy state is cleared and the general
        // error shown by the one function.
        finishStep(std::make_exception_ptr(std::runtime_error("no session service")), std::nullopt);
        co_return;
    }
    const Settled<LoginResult> result =
        co_await settleWhileAlive(this, service->verifyCode(m_sentTo, code, deviceName()));
    finishStep(result.error, result.value);
}

QCoro::Task<> LoginScreen::verifyPassword()
{
    SessionService *service = session();
    m_busy = true;
    setError(std::nullopt);
    // Not trimmed, unlike the code, as spaces at the ends may be part of a password.
    const QString password = m_passwordEdit ? m_passwordEdit->text() : QString();
    if (!service) {
        finishStep(std::make_exception_ptr(std::runtime_error("no session service")), std::nullopt);
        co_return;
    }
    // The token comes from the earlier step's result and ties this password to the sign-in already
    // begun.
    const Settled<LoginResult> result =
        co_await settleWhileAlive(this, service->verifyPassword(m_challengeToken, password));
    // Emptied whatever the outcome, so a refused password has to be typed again in full.
    if (m_passwordEdit)
        m_passwordEdit->clear();
    finishStep(result.error, result.value);
}

// The end of a code or password step: show its failure or ask for the
// password next (a sign-in has already replaced this screen).
void LoginScreen::finishStep(std::exception_ptr failure, const std::optional<LoginResult> &result)
{
    m_busy = false;
    if (failure) {
        showFailure(failure, true);
        return;
    }
    // Without a failure the result must hold a value, as it is read unchecked here; the callers
    // that have none pass a failure along with it.
    if (result->needsPassword()) {
        takeResult(*result);
        return;
    }
    refresh();
}

void LoginScreen::takeResult(const LoginResult &result)
{
    // Stored before the switch, because the password step reads the hint while it is being built.
    m_challengeToken = result.challengeToken();
    m_passwordHint = result.passwordHint();
    switchTo(Step::Password);
}
