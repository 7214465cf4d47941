/*
 * Builds the form that stores a user under a chosen name, and runs the save or delete behind it.
 * The two name fields are made once, and rebuild() lays out everything else afresh around them
 * when a name is edited or when m_busy or m_error changes. save() and remove() make their own
 * checks and then hand the service call to run(), which shows the busy state and afterwards either
 * announces the change and closes the screen or shows the error in the form.
 */
#include "features/contacts/EditContactScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "models/ContactsModel.h"
#include "services/people/PeopleService.h"
#include "services/session/ServerFailure.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/AppBarCheck.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

EditContactScreen::EditContactScreen(const PublicUser &user, std::optional<Contact> contact, QWidget *parent)
    : HomePage(contact ? QStringLiteral("Edit contact") : QStringLiteral("New contact"), parent),
      m_user(user), m_contact(std::move(contact))
{
    setObjectName(QStringLiteral("edit-contact-screen"));
    // The baseline that canSave() compares with: the saved contact's name when editing, else the
    // user's display name, which may be missing.
    m_initialName =
        (m_contact ? ContactsModel::shownName(*m_contact) : m_user.displayName.value_or(QString())).trimmed();
    // Only the first blank splits the name, so "Anna Maria Lee" becomes "Anna" and "Maria Lee".
    // Without a blank indexOf gives -1 and the whole name goes into the first field.
    const qsizetype blank = m_initialName.indexOf(QLatin1Char(' '));
    const auto changed = [this](const QString &) { rebuild(); };
    SectionTextField::Options first;
    first.text = blank < 0 ? m_initialName : m_initialName.left(blank);
    first.hint = QStringLiteral("First name (required)");
    first.maxLength = 64;
    first.autofocus = !m_contact;
    first.onChanged = changed;
    m_first = new SectionTextField(first);
    m_first->setObjectName(QStringLiteral("contact-first-name"));
    m_first->input()->setAccessibleName(first.hint);
    SectionTextField::Options last;
    last.text = blank < 0 ? QString() : m_initialName.mid(blank + 1);
    last.hint = QStringLiteral("Last name (optional)");
    last.maxLength = 64;
    last.onChanged = changed;
    m_last = new SectionTextField(last);
    m_last->setObjectName(QStringLiteral("contact-last-name"));
    m_last->input()->setAccessibleName(last.hint);
    connect(m_first->input(), &QLineEdit::returnPressed, m_last->input(), qOverload<>(&QWidget::setFocus));
    rebuild();
}

QString EditContactScreen::name() const
{
    // The outer trim drops the joining blank when a field is empty: "Ann" with no last name gives
    // "Ann", not "Ann ".
    return (m_first->text().trimmed() + QLatin1Char(' ') + m_last->text().trimmed()).trimmed();
}

bool EditContactScreen::canSave() const
{
    // A new contact may be saved under the prefilled name as it stands, while an existing one
    // needs a name that differs from the baseline. The first name is required either way.
    return !m_first->text().trimmed().isEmpty() && (!editing() || name() != m_initialName);
}

void EditContactScreen::rebuild()
{
    // The check takes its busy state and handler at construction, so it is replaced, not updated.
    // On the first call m_check is null, which delete accepts.
    delete m_check;
    m_check =
        new AppBarCheck(m_busy,
                        canSave() && !m_busy ? std::function<void()>([this] {
                            runDetached(save(), QStringLiteral("contacts"), QStringLiteral("save failed"));
                        })
                                             : std::function<void()>(),
                        QStringLiteral("Save"), this);
    m_check->setObjectName(QStringLiteral("contact-save"));
    addAction(m_check);

    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(12);
    // The avatar follows the name being typed, with "?" while both fields are blank.
    const QString shown = name();
    auto *avatar = new ChatAvatar(
        {m_user.avatarUrl, shown.isEmpty() ? QStringLiteral("?") : shown, m_user.id, m_user.nameColor}, 40,
        form);
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    SettingsSection::Options names;
    names.title = QStringLiteral("Name");
    names.footer = QStringLiteral("Only you see the name you give them.");
    names.error = m_error.value_or(QString());
    column->addWidget(new SettingsSection(names, {m_first, m_last}, form));
    SettingsRow::Options phone;
    phone.chevron = false;
    if (m_user.phoneNumber) {
        phone.title = *m_user.phoneNumber;
        phone.subtitle = QStringLiteral("Mobile");
    } else {
        phone.title = QStringLiteral("Hidden");
        phone.subtitle = QStringLiteral("Their privacy settings hide their number.");
    }
    auto *phoneRow = new SettingsRow(phone);
    phoneRow->setObjectName(QStringLiteral("contact-phone"));
    SettingsSection::Options number;
    number.title = QStringLiteral("Phone number");
    if (!editing())
        number.footer = QStringLiteral("Adding someone tells them nothing.");
    column->addWidget(new SettingsSection(number, {phoneRow}, form));
    if (editing()) {
        SettingsRow::Options remove;
        remove.title = QStringLiteral("Delete contact");
        remove.destructive = true;
        remove.chevron = false;
        // While a request runs the row stays visible but has no handler, so a tap can't start a
        // second one.
        if (!m_busy)
            remove.onTap = [this] {
                // this-> is needed because the local options named remove hide the method.
                runDetached(this->remove(), QStringLiteral("contacts"), QStringLiteral("delete failed"));
            };
        auto *row = new SettingsRow(remove);
        row->setObjectName(QStringLiteral("contact-delete"));
        column->addWidget(new SettingsSection({}, {row}, form));
    }
    column->addStretch(1);
    // The text fields move to the new form, keeping their text and focus.
    QWidget *focused = QApplication::focusWidget();
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(form);
    m_form = form;
    setBody(scroll);
    if (focused && (m_first->isAncestorOf(focused) || m_last->isAncestorOf(focused)))
        focused->setFocus();
}

// Takes the action by value so that it lives in this coroutine's frame: a lambda coroutine reads
// its captures from the lambda object, which therefore has to outlast every suspension.
QCoro::Task<> EditContactScreen::run(std::function<QCoro::Task<>()> action)
{
    m_busy = true;
    m_error.reset();
    rebuild();
    // The screen can be destroyed while the action is awaited. The outcome is therefore kept in a
    // local, and no member is touched before self has been checked.
    QPointer<EditContactScreen> self(this);
    std::optional<QString> failure;
    try {
        co_await action();
    } catch (...) {
        failure = ServerFailure::messageOf(std::current_exception())
                      .value_or(QStringLiteral("Couldn't reach Kestrano. Check your connection."));
    }
    if (!self)
        co_return;
    m_busy = false;
    if (!failure) {
        // Listeners hear of the change before the screen is told to close, and the form isn't
        // rebuilt on this path.
        emit finished(true);
        PopupRouting::closeScreen(this);
        co_return;
    }
    m_error = failure;
    rebuild();
}

QCoro::Task<> EditContactScreen::save()
{
    AppScope *scope = AppScope::of(this);
    QPointer<PeopleService> people = scope ? scope->people() : nullptr;
    // Checked again here because save() is public and can be called without the check in the bar.
    if (!people || !canSave() || m_busy)
        co_return;
    // The id and name are copied before the request starts, so the lambda needs nothing from the
    // screen while it is suspended.
    const QString id = m_user.id;
    const QString wanted = name();
    co_await run([people, id, wanted]() -> QCoro::Task<> {
        // The throw lands in the catch of run() and ends as an error in the form.
        if (!people)
            throw std::runtime_error("no people service");
        co_await people->saveContact(id, wanted);
    });
}

QCoro::Task<> EditContactScreen::remove()
{
    AppScope *scope = AppScope::of(this);
    QPointer<PeopleService> people = scope ? scope->people() : nullptr;
    // The question below names the saved contact, so there has to be one.
    if (!people || !m_contact)
        co_return;
    const bool yes = co_await whileAlive(
        this, confirmDialog(this, QStringLiteral("Delete contact?"),
                            ContactsModel::shownName(*m_contact) +
                                QStringLiteral(" will be removed from your contacts."),
                            QStringLiteral("Delete"), true, QStringLiteral("confirm-delete-contact")));
    if (!yes)
        co_return;
    const QString id = m_user.id;
    co_await run([people, id]() -> QCoro::Task<> {
        if (!people)
            throw std::runtime_error("no people service");
        co_await people->removeContact(id);
    });
}
