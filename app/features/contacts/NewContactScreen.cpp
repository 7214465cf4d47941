/*
 * Builds the form that finds an account by phone number and saves it as a contact. The dial field,
 * the phone field and m_country are kept in step: an edit in one field or a picked country goes
 * through setCountry(), and the result ends in rebuild(). rebuild() renews the save check each
 * time but the phone section only when its content changes. save() turns the fields into one
 * international number, sends it with the name, and leaves its outcome in m_notFound or m_error
 * until the next edit.
 */
#include "features/contacts/NewContactScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/text/PhoneInputFormatter.h"
#include "core/text/PhoneNumbers.h"
#include "features/auth/CountryScreen.h"
#include "features/contacts/PhoneContactsSync.h"
#include "services/people/PeopleService.h"
#include "services/session/ServerFailure.h"
#include "widgets/frame/Navigator.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/settings/AppBarCheck.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace NewContactParts {

// Makes one name field. The hint also serves as the accessible name, and key becomes the object
// name.
SectionTextField *nameField(const QString &hint, const QString &key, bool focus,
                            std::function<void(const QString &)> changed)
{
    SectionTextField::Options options;
    options.hint = hint;
    options.maxLength = 64;
    options.autofocus = focus;
    options.onChanged = std::move(changed);
    auto *field = new SectionTextField(options);
    field->setObjectName(key);
    field->input()->setAccessibleName(hint);
    return field;
}

} // namespace NewContactParts

NewContactScreen::NewContactScreen(QWidget *parent)
    : HomePage(QStringLiteral("New contact"), parent), m_country(defaultCountry())
{
    setObjectName(QStringLiteral("new-contact-screen"));
    const auto changed = [this](const QString &) { edited(); };
    m_first = NewContactParts::nameField(QStringLiteral("First name (required)"),
                                         QStringLiteral("new-contact-first"), true, changed);
    m_last = NewContactParts::nameField(QStringLiteral("Last name (optional)"),
                                        QStringLiteral("new-contact-last"), false, changed);
    connect(m_first->input(), &QLineEdit::returnPressed, m_last->input(), qOverload<>(&QWidget::setFocus));

    // Made once and handed from one phone section to the next, so the two number fields outlive
    // the sections around them.
    m_numberRow = new QWidget;
    auto *row = new QHBoxLayout(m_numberRow);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(6);
    auto *plus = new QLabel(QStringLiteral("+"), m_numberRow);
    plus->setFont(AppTheme::font(15));
    row->addWidget(plus);
    m_dial = new QLineEdit(m_country.dialCode, m_numberRow);
    m_dial->setObjectName(QStringLiteral("new-contact-dial"));
    m_dial->setAccessibleName(QStringLiteral("Country code"));
    m_dial->setFrame(false);
    m_dial->setFont(AppTheme::font(15));
    // Up to four digits, or none while the code is being retyped. The plus sign is a label of its
    // own and not part of the text.
    m_dial->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), m_dial));
    // As wide as the code it holds, from 26 to 56, whoever sets the text.
    const auto fitDial = [this] {
        const int text = m_dial->fontMetrics().horizontalAdvance(m_dial->text());
        // Without text margins, a text 30 wide gives 30 + 4 + 2 = 36; one 10 wide gives 16, raised
        // to 26; one 60 wide gives 66, cut to 56.
        const QMargins margins = m_dial->textMargins();
        // The field's own inner margin (2 a side) and its cursor.
        m_dial->setFixedWidth(std::clamp(text + margins.left() + margins.right() + 2 * 2 + 2, 26, 56));
    };
    connect(m_dial, &QLineEdit::textChanged, this, fitDial);
    // The first text was set before the connection existed, so the width has to be fitted once by
    // hand.
    fitDial();
    // textEdited fires for the user's input only, unlike textChanged. The handlers of the two
    // number fields set each other's text, and with textChanged they would call each other back.
    connect(m_dial, &QLineEdit::textEdited, this, &NewContactScreen::onDialEdited);
    row->addWidget(m_dial);
    auto *divider = new QFrame(m_numberRow);
    divider->setFrameShape(QFrame::VLine);
    divider->setProperty("role", QStringLiteral("divider"));
    row->addWidget(divider);
    m_formatter = new PhoneInputFormatter(m_country, this);
    m_phone = new QLineEdit(m_numberRow);
    m_phone->setObjectName(QStringLiteral("new-contact-phone"));
    m_phone->setAccessibleName(QStringLiteral("Phone number"));
    m_phone->setPlaceholderText(QStringLiteral("Phone number"));
    m_phone->setFrame(false);
    m_phone->setFont(AppTheme::font(15));
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phone->setValidator(m_formatter);
    connect(m_phone, &QLineEdit::textEdited, this, &NewContactScreen::onPhoneEdited);
    connect(m_last->input(), &QLineEdit::returnPressed, m_phone, qOverload<>(&QWidget::setFocus));
    // Enter in the last field saves under the same condition as the check in the bar.
    connect(m_phone, &QLineEdit::returnPressed, this, [this] {
        if (canSave())
            runDetached(save(), QStringLiteral("contacts"), QStringLiteral("save failed"));
    });
    row->addWidget(m_phone, 1);

    auto *form = new QWidget;
    m_column = new QVBoxLayout(form);
    m_column->setContentsMargins(0, 8, 0, 16);
    m_column->setSpacing(12);
    SettingsSection::Options names;
    names.title = QStringLiteral("Name");
    m_column->addWidget(new SettingsSection(names, {m_first, m_last}, form));
    // The stretch takes index 1 for now; rebuild() later inserts the phone section there and
    // pushes the stretch down.
    m_column->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(form);
    setBody(scroll);
    // Comes last because rebuild() uses the name fields, the number row and m_column.
    rebuild();
}

QString NewContactScreen::name() const
{
    return (m_first->text().trimmed() + QLatin1Char(' ') + m_last->text().trimmed()).trimmed();
}

std::optional<QString> NewContactScreen::e164() const
{
    return toE164WithDial(m_dial->text(), m_phone->text());
}

bool NewContactScreen::canSave() const
{
    // Being busy counts as not savable, so rebuild() gives the check no handler and a second
    // save() returns at once.
    return !m_busy && !m_first->text().trimmed().isEmpty() && e164().has_value();
}

QString NewContactScreen::footerText() const
{
    // Before the first section exists the pointer is null, the cast gives null and the text is
    // empty.
    auto *section = qobject_cast<SettingsSection *>(m_phoneSection);
    return section ? section->footerText() : QString();
}

// Switches the country and the formatter but not the dial field, which callers set themselves
// where needed. With reformat the digits already entered are laid out anew for the country;
// onPhoneEdited() passes false so that the text under the user's cursor isn't replaced.
void NewContactScreen::setCountry(const Country &country, bool reformat)
{
    m_country = country;
    m_formatter->setCountry(country);
    if (reformat)
        m_phone->setText(formatNational(m_phone->text(), country));
}

void NewContactScreen::edited()
{
    // Both outcomes belong to the number and name last sent, so an edit withdraws them.
    m_notFound = false;
    m_error.reset();
    rebuild();
}

void NewContactScreen::onDialEdited(const QString &text)
{
    // A code that matches no country, such as a half-typed one, leaves the previous country in
    // place. e164() reads the dial field itself, so it still works from what was typed.
    if (const std::optional<Country> found = countryForDial(text))
        setCountry(*found, true);
    edited();
}

void NewContactScreen::onPhoneEdited(const QString &text)
{
    const std::optional<Country> typed = countryOfTyped(text);
    // Acts only when the typed text points to another country. Otherwise the dial field would be
    // rewritten on each keystroke.
    if (typed && typed->isoCode != m_country.isoCode) {
        setCountry(*typed, false);
        m_dial->setText(typed->dialCode);
    }
    edited();
}

void NewContactScreen::pickCountry()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || m_busy)
        return;
    auto *picker = new CountryScreen(m_country);
    connect(picker, &CountryScreen::chosen, this, [this](const Country &country) {
        setCountry(country, true);
        // Set before rebuild(), because canSave() reads the dial field to decide whether the check
        // gets a handler.
        m_dial->setText(country.dialCode);
        rebuild();
    });
    navigator->push(picker);
}

void NewContactScreen::rebuild()
{
    delete m_check;
    m_check =
        new AppBarCheck(m_busy,
                        canSave() ? std::function<void()>([this] {
                            runDetached(save(), QStringLiteral("contacts"), QStringLiteral("save failed"));
                        })
                                  : std::function<void()>(),
                        QStringLiteral("Save"), this);
    m_check->setObjectName(QStringLiteral("new-contact-save"));
    addAction(m_check);

    // The phone section is made again only when what it shows changed, so
    // typing keeps the fields where they are.
    const QString shown = m_country.isoCode + QString::number(int(m_busy)) +
                          QString::number(int(m_notFound)) +
                          (m_error ? QStringLiteral("!") + *m_error : QString());
    // The key joins everything the section shows. For isoCode "DE", idle and not found, it is
    // "DE01"; the next edit clears the flag, "DE00" differs and the section is remade once, and
    // further typing returns here. The first call always goes on, as there is no section yet.
    if (m_phoneSection && shown == m_sectionShows)
        return;
    m_sectionShows = shown;
    // Read before the number row changes its parent, which can cost the field its focus.
    QWidget *focused = QApplication::focusWidget();
    SettingsRow::Options countryRow;
    countryRow.title = m_country.flag() + QStringLiteral("  ") + m_country.name;
    if (!m_busy)
        countryRow.onTap = [this] { pickCountry(); };
    auto *countryLine = new SettingsRow(countryRow);
    countryLine->setObjectName(QStringLiteral("new-contact-country"));
    countryLine->setAccessibleName(QStringLiteral("Country: ") + m_country.name);
    SettingsSection::Options phone;
    phone.title = QStringLiteral("Phone number");
    // An error takes the place of the footer, so the invite link appears only when the request
    // went through and found nobody.
    if (m_error) {
        phone.error = *m_error;
    } else if (m_notFound) {
        phone.footer = QStringLiteral("This number isn't on Kestrano yet.");
        phone.footerLink = SettingsSection::FooterLink{QStringLiteral("Invite"),
                                                       [this] { PhoneContactsSync::copyInvite(this); }};
    } else {
        phone.footer = QStringLiteral("Adding someone tells them nothing.");
    }
    // The number row moves into the new section, keeping its text and focus.
    auto *section = new SettingsSection(phone, {countryLine, m_numberRow});
    // The new section takes the old one's place in the layout. By now the number row belongs to
    // the new section, so it isn't destroyed with the old one.
    if (m_phoneSection) {
        m_column->replaceWidget(m_phoneSection, section);
        m_phoneSection->deleteLater();
    } else {
        m_column->insertWidget(1, section);
    }
    m_phoneSection = section;
    if (focused && m_numberRow->isAncestorOf(focused))
        focused->setFocus();
}

QCoro::Task<> NewContactScreen::save()
{
    AppScope *scope = AppScope::of(this);
    QPointer<PeopleService> people = scope ? scope->people() : nullptr;
    const std::optional<QString> number = e164();
    // canSave() already requires a number; the extra test guards the dereference below.
    if (!people || !canSave() || !number)
        co_return;
    const QString wanted = name();
    // Set before rebuild() so that the check shows the running request and the country row loses
    // its tap.
    m_busy = true;
    m_error.reset();
    m_notFound = false;
    rebuild();
    bool saved = false;
    try {
        // A reply without a value means that no account has the number. That is an ordinary
        // outcome for the footer, not an error.
        saved = (co_await whileAlive(this, people->addContactByPhone(*number, wanted))).has_value();
        m_notFound = !saved;
    } catch (const OwnerGone &) {
        // Passed on ahead of the catch-all, so none of the code below touches the screen's members
        // in this case.
        throw;
    } catch (...) {
        m_error = ServerFailure::messageOf(std::current_exception())
                      .value_or(QStringLiteral("Couldn't reach Kestrano. Check your connection."));
    }
    m_busy = false;
    if (saved) {
        emit finished(true);
        PopupRouting::closeScreen(this);
        co_return;
    }
    // Reached after a failure or an unknown number. The fields keep their text for another try.
    rebuild();
}
