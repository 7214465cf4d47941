/*
 * Loads an account's contacts, lists them sorted by name in a dialog and hands back the one
 * chosen. Typing runs refill, which rebuilds the rows and m_shown together; a chosen row goes
 * through m_shown back to the contact, is stored in m_chosen and closes the dialog. m_contacts
 * must keep its order after the constructor has sorted it, because m_shown holds positions in it.
 */
#include "features/attach/ContactPicker.h"

#include "AppScope.h"
#include "features/newchat/PeopleRowDelegate.h"
#include "models/PeopleListModel.h"
#include "services/people/PeopleService.h"
#include "widgets/access/ItemChoice.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

ContactPicker::ContactPicker(QWidget *context, QList<Contact> contacts)
    : QDialog(context ? context->window() : nullptr), m_contacts(std::move(contacts))
{
    setObjectName(u"contact-picker"_s);
    setWindowTitle(u"Share a contact"_s);
    setStyleSheet(DialogStyle::sheet());
    setMinimumSize(360, 480);
    // Sorted once, before the first refill. The stable sort leaves contacts with equal names in
    // the order they were given.
    std::stable_sort(m_contacts.begin(), m_contacts.end(), [](const Contact &a, const Contact &b) {
        return nameOf(a).localeAwareCompare(nameOf(b)) < 0;
    });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 8);
    column->setSpacing(8);
    auto *title = new QLabel(u"Share a contact"_s, this);
    title->setFont(AppTheme::font(17, QFont::DemiBold));
    title->setContentsMargins(16, 0, 16, 0);
    column->addWidget(title);
    m_search = new QLineEdit(this);
    m_search->setObjectName(u"contact-picker-search"_s);
    m_search->setPlaceholderText(u"Search"_s);
    m_search->setAccessibleName(u"Search contacts"_s);
    m_search->setClearButtonEnabled(true);
    auto *searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);
    connect(m_search, &QLineEdit::textChanged, this, &ContactPicker::refill);

    m_model = new PeopleListModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(u"contact-picker-list"_s);
    m_list->setAccessibleName(u"Contacts"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PeopleRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    onItemChosen(m_list, this, [this](const QModelIndex &index) { choose(index.row()); });
    column->addWidget(m_list, 1);
    m_empty = new QLabel(this);
    m_empty->setObjectName(u"contact-picker-empty"_s);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setStyleSheet(u"color: %1;"_s.arg(colors().textMuted.name()));
    column->addWidget(m_empty, 1);
    // Enter in the search field picks a contact when the search has narrowed the list to one; with
    // none or several it leaves the choice open.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        if (m_shown.size() == 1)
            choose(0);
    });
    refill();
    m_search->setFocus();
}

QCoro::Task<std::optional<Contact>> ContactPicker::pick(QWidget *context)
{
    // The widget can be destroyed while the contacts load, so it is checked again before it
    // becomes the picker's parent.
    QPointer<QWidget> guard(context);
    AppScope *scope = AppScope::of(context);
    if (!scope)
        co_return std::nullopt;
    const QList<Contact> contacts = co_await scope->people()->listContacts();
    if (!guard)
        co_return std::nullopt;
    auto *picker = new ContactPicker(guard, contacts);
    // The answer is copied out when the dialog finishes, so reading it after the wait does not
    // depend on the picker still existing. A dismissed picker leaves it empty.
    auto answer = std::make_shared<std::optional<Contact>>();
    connect(picker, &QDialog::finished, picker, [answer, picker] { *answer = picker->chosen(); });
    co_await SheetDialog::run(picker);
    co_return *answer;
}

QString ContactPicker::nameOf(const Contact &contact)
{
    // The saved name wins over the person's own, then come the username and the phone number.
    // Names of blanks count as missing: with both blank and the username "ana" the result is
    // "@ana". With nothing set it is an empty string.
    if (contact.displayName && !contact.displayName->trimmed().isEmpty())
        return contact.displayName->trimmed();
    if (contact.user.displayName && !contact.user.displayName->trimmed().isEmpty())
        return contact.user.displayName->trimmed();
    if (contact.user.username)
        return u"@"_s + *contact.user.username;
    return contact.user.phoneNumber.value_or(QString());
}

int ContactPicker::shownCount() const
{
    return int(m_shown.size());
}

void ContactPicker::choose(int row)
{
    if (row < 0 || row >= m_shown.size())
        return;
    // Row numbers count visible rows. With Ana, Bea and Ben and the search "be", m_shown is {1,
    // 2}, so row 0 is Bea. m_chosen is set before accept because the finished handler reads it.
    m_chosen = m_contacts.at(m_shown.at(row));
    accept();
}

void ContactPicker::refill()
{
    const QString query = m_search->text().trimmed();
    m_shown.clear();
    QList<PeopleListModel::Row> rows;
    for (int i = 0; i < m_contacts.size(); ++i) {
        const Contact &contact = m_contacts.at(i);
        const QString name = nameOf(contact);
        const QString phone = contact.user.phoneNumber.value_or(QString());
        // The number is matched as a plain substring, so spaces or dashes typed in the query have
        // to be in the stored number too.
        if (!query.isEmpty() && !name.contains(query, Qt::CaseInsensitive) && !phone.contains(query))
            continue;
        PeopleListModel::Row row;
        row.kind = PeopleListModel::Kind::Person;
        row.key = contact.user.id;
        row.title = name;
        row.subtitle = phone.isEmpty() ? u"number hidden"_s : phone;
        row.user = contact.user;
        rows.append(row);
        // Appended in step with rows, so that a row's number is also its place in m_shown.
        m_shown.append(i);
    }
    m_model->setRows(rows);
    const bool none = rows.isEmpty();
    m_list->setVisible(!none);
    m_empty->setVisible(none);
    m_empty->setText(m_contacts.isEmpty() ? u"You have no contacts on Kestrano yet."_s
                                          : u"No contacts match your search."_s);
    if (!none)
        m_list->setCurrentIndex(m_model->index(0));
}
