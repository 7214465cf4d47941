/*
 * Asks for an invite link's options in a dialog and turns the answers into a request body. ask()
 * makes the sheet, runs it and takes body() at the moment it is accepted. A choice changes the
 * members and then calls refresh(), which builds the content anew around two lasting text fields.
 * The expiry is held in three members, of which at most one is set: hours from a chip, a picked
 * moment, or text that could not be read. Code that sets one must reset the others, as body()
 * relies on it.
 */
#include "features/groups/InviteSheet.h"

#include "core/Async.h"
#include "features/groups/InviteDates.h"
#include "widgets/frame/WrapLayout.h"
#include "features/thread/ClickTask.h"
#include "services/groups/GroupRules.h"
#include "widgets/pickers/DateTimePicker.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsSwitchRow.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace InviteSheetParts {

// The values are hours, so 7 days is 7 × 24 = 168. "Custom" is not in this table because it opens
// the picker; refresh() adds its chip.
const QList<std::pair<QString, std::optional<int>>> kExpiries{{QStringLiteral("1 hour"), 1},
                                                              {QStringLiteral("1 day"), 24},
                                                              {QStringLiteral("7 days"), 168},
                                                              {QStringLiteral("Never"), std::nullopt}};
// "Unlimited" and "Custom" both have no value and are told apart by their label alone; the number
// for "Custom" comes from the text field. The other labels must be the plain decimal of their
// value, as the constructor finds the chip for a stored limit by that text.
const QList<std::pair<QString, std::optional<int>>> kLimits{{QStringLiteral("1"), 1},
                                                            {QStringLiteral("10"), 10},
                                                            {QStringLiteral("100"), 100},
                                                            {QStringLiteral("Unlimited"), std::nullopt},
                                                            {QStringLiteral("Custom"), std::nullopt}};

// Keeps the table's order, which is the order of the chips.
QStringList labelsOf(const QList<std::pair<QString, std::optional<int>>> &table)
{
    QStringList labels;
    for (const auto &[label, value] : table)
        labels.append(label);
    return labels;
}

// None means either a label without a value or an unknown label. In kExpiries "1 day" gives 24 and
// "Never" gives none.
std::optional<int> valueOf(const QList<std::pair<QString, std::optional<int>>> &table, const QString &label)
{
    for (const auto &[l, value] : table)
        if (l == label)
            return value;
    return std::nullopt;
}

} // namespace InviteSheetParts

using namespace InviteSheetParts;

// A new link starts from the members' defaults; an edited one overrides them from its record. The
// dialog's parent is the window around the context, not the context itself.
InviteSheet::InviteSheet(QWidget *context, std::optional<Invite> invite)
    : QDialog(context ? context->window() : nullptr), m_editing(invite.has_value())
{
    setObjectName(QStringLiteral("invite-sheet"));
    setWindowTitle(m_editing ? QStringLiteral("Edit link") : QStringLiteral("New invite link"));
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(colors().background.name()));
    setMinimumWidth(420);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(20, 16, 20, 16);
    SectionTextField::Options name;
    name.text = invite ? invite->name.value_or(QString()) : QString();
    name.hint = QStringLiteral("Link name (optional)");
    name.maxLength = 32;
    name.showRemaining = true;
    m_name = new SectionTextField(name, this);
    m_name->setObjectName(QStringLiteral("invite-name"));
    m_name->input()->setAccessibleName(name.hint);
    // Made once, like the name field, and before any refresh(), which uses both fields without a
    // null check.
    m_customLimit = new QLineEdit(this);
    m_customLimit->setObjectName(QStringLiteral("invite-limit-custom"));
    m_customLimit->setPlaceholderText(QStringLiteral("How many people can join"));
    m_customLimit->setAccessibleName(m_customLimit->placeholderText());
    m_customLimit->setInputMethodHints(Qt::ImhDigitsOnly);
    // Each keystroke redraws the sheet, as the error line and the Save button depend on this text.
    connect(m_customLimit, &QLineEdit::textChanged, this, [this] { refresh(); });
    if (invite) {
        m_approval = invite->requestsApproval;
        if (invite->expiresAt) {
            // Any stored expiry shows as "Custom", even if it was made with a chip, because the
            // record gives a moment and not a number of hours.
            m_expiryLabel = QStringLiteral("Custom");
            // An expiry that cannot be read stays absent here; saving then
            // sends the original text back (see body()), never "no expiry".
            const QDateTime at = QDateTime::fromString(*invite->expiresAt, Qt::ISODateWithMs);
            if (at.isValid())
                m_customExpiry = at.toLocalTime();
            else
                m_unreadExpiry = invite->expiresAt;
        }
        if (invite->maxUses) {
            const QString decimal = QString::number(*invite->maxUses);
            m_maxUses = int(*invite->maxUses);
            // A stored limit of 100 selects its own chip. One of 25 has no chip, so it selects
            // "Custom" and the field below shows 25.
            m_limitLabel = valueOf(kLimits, decimal) ? decimal : QStringLiteral("Custom");
            // Setting the text already triggers a refresh() through textChanged, so the label and
            // m_maxUses have to be set before it.
            if (m_limitLabel == QLatin1String("Custom"))
                m_customLimit->setText(decimal);
        }
    }
    refresh();
}

// The limit is checked only while it counts, that is with approval off and "Custom" chosen. Empty
// text, letters and a number too large for an int fail in toInt(); 0 and 100000 fail the range; "
// 25 " passes, as it is trimmed first.
std::optional<QString> InviteSheet::limitError() const
{
    if (m_approval || m_limitLabel != QLatin1String("Custom"))
        return std::nullopt;
    bool ok = false;
    const int n = m_customLimit->text().trimmed().toInt(&ok);
    if (ok && n >= 1 && n <= 99999)
        return std::nullopt;
    return QStringLiteral("Enter 1 to 99999.");
}

// Reads the two fields as they are now and the other choices from the members.
JsonBody InviteSheet::body() const
{
    std::optional<int> maxUses = m_maxUses;
    // m_maxUses does not follow the typing, so a custom limit is read from the field here.
    if (m_limitLabel == QLatin1String("Custom"))
        maxUses = m_customLimit->text().trimmed().toInt();
    JsonBody made =
        GroupRules::inviteOptionsBody(m_customExpiry, m_expiryHours, maxUses, m_name->text(), m_approval);
    // Holds only for an edited invite whose expiry could not be read and was not changed since,
    // because chooseExpiry() and pickDate() both reset m_unreadExpiry. The call above is not given
    // that text, so its body cannot carry it.
    if (!m_customExpiry && !m_expiryHours && m_unreadExpiry && m_expiryLabel == QLatin1String("Custom")) {
        // Rebuilt in order with the expiry the record carried.
        JsonBody kept;
        const QString trimmed = m_name->text().trimmed();
        if (!trimmed.isEmpty())
            kept.add(QStringLiteral("name"), trimmed);
        kept.add(QStringLiteral("expires_at"), *m_unreadExpiry);
        // With approval on the limit is left out, in line with what the sheet tells the user about
        // such links.
        if (!m_approval && maxUses)
            kept.add(QStringLiteral("max_uses"), *maxUses);
        kept.add(QStringLiteral("requests_approval"), m_approval);
        return kept;
    }
    return made;
}

// Sets or clears all three expiry members, so an earlier choice cannot linger. "7 days" leaves
// only 168 hours; "Never" leaves none of them set, which stands for no expiry.
void InviteSheet::chooseExpiry(const QString &label)
{
    m_expiryLabel = label;
    m_expiryHours = valueOf(kExpiries, label);
    m_customExpiry.reset();
    m_unreadExpiry.reset();
    refresh();
}

// With approval on the chips are disabled, and the test keeps a direct call from changing the
// limit too. "Custom" clears m_maxUses, as its number is in the field.
void InviteSheet::chooseLimit(const QString &label)
{
    if (m_approval)
        return;
    m_limitLabel = label;
    m_maxUses = valueOf(kLimits, label);
    refresh();
}

// Leaves the limit's label and number alone, so switching approval on and off again brings back
// the limit chosen before.
void InviteSheet::setApproval(bool on)
{
    m_approval = on;
    refresh();
}

// Starts from the moment picked earlier, or else from this time tomorrow. The days offered run
// from today to 365 days on, as 31536000 seconds are 365 × 86400. The choice made before stays
// until a new moment is accepted.
QCoro::Task<> InviteSheet::pickDate()
{
    const QDateTime start = now();
    const QDateTime initial = m_customExpiry.value_or(start.addSecs(86400));
    const QTime initialTime = (m_customExpiry ? *m_customExpiry : start).time();
    const std::optional<QDateTime> picked = co_await whileAlive(
        this, DateTimePicker::pick(this, {start.date(), start.addSecs(31536000).date(), initial.date(),
                                          QTime(initialTime.hour(), initialTime.minute()), QTime(23, 59)}));
    // The clock is read again because time passes while the picker is open: 14:05, picked at 14:04
    // but confirmed at 14:06, is dropped.
    if (!picked || *picked <= now())
        co_return;
    m_customExpiry = *picked;
    m_unreadExpiry.reset();
    m_expiryHours.reset();
    m_expiryLabel = QStringLiteral("Custom");
    refresh();
}

// The callback gets the label and not the shown text, so the "Custom" chip is still known as such
// when it shows a date. A disabled row marks no chip, even if one is selected.
QWidget *InviteSheet::chips(const QStringList &labels, const QString &selected, bool enabled,
                            const QString &keyPrefix, std::function<void(const QString &)> choose,
                            const QString &customText)
{
    auto *row = new QWidget;
    auto *layout = new WrapLayout(row, 6);
    const AppColors &c = colors();
    for (const QString &label : labels) {
        const bool on = enabled && label == selected;
        auto *chip = new QPushButton(
            label == QLatin1String("Custom") && !customText.isEmpty() ? customText : label, row);
        chip->setObjectName(keyPrefix + label);
        // Read as it shows: the custom chip may carry the chosen moment.
        chip->setAccessibleName(chip->text());
        chip->setCheckable(true);
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        chip->setChecked(on);
        chip->setEnabled(enabled);
        chip->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 4px 12px;"
                           " color: %2; background: %3; }")
                .arg(c.textMuted.name(), on ? QStringLiteral("white") : c.text.name(),
                     on ? c.accent.name() : QStringLiteral("transparent")));
        // Both are copied into the connection, as the references end with this method while the
        // chip lives on.
        connect(chip, &QPushButton::clicked, this, [choose, label] { choose(label); });
        layout->addWidget(chip);
    }
    return row;
}

// Builds a whole new body from the members and only then takes the old one out. The fields are
// placed in the new body on the way.
void InviteSheet::refresh()
{
    // Fields survive the rebuild; everything else is drawn again.
    const bool limitFocus = m_customLimit->hasFocus();
    // Both fields go back under the sheet first, or they would be deleted with the old body. The
    // limit field is hidden as well, since it is not placed again in each state.
    m_name->setParent(this);
    m_customLimit->setParent(this);
    m_customLimit->hide();
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *title = new QLabel(windowTitle(), body);
    title->setFont(AppTheme::font(17, QFont::DemiBold));
    column->addWidget(title);
    column->addWidget(m_name);
    auto *nameLine = new QLabel(QStringLiteral("Only admins see it."), body);
    nameLine->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 12px;").arg(colors().textMuted.name())));
    column->addWidget(nameLine);
    column->addWidget(new QLabel(QStringLiteral("Expires"), body));
    QStringList expiries = labelsOf(kExpiries);
    expiries.append(QStringLiteral("Custom"));
    // An expiry that could not be read has no moment to show, so its chip is selected but reads
    // "Custom…".
    const QString customText = m_expiryLabel == QLatin1String("Custom") && m_customExpiry
                                   ? expiryMoment(*m_customExpiry)
                                   : QStringLiteral("Custom…");
    column->addWidget(chips(
        expiries, m_expiryLabel, true, QStringLiteral("invite-expiry-"),
        [this](const QString &label) {
            // "Custom" only opens the picker; the label changes when a moment is accepted. The
            // other chips take effect at once.
            if (label == QLatin1String("Custom"))
                runFromClick(this, pickDate(), QStringLiteral("groups"), QStringLiteral("date failed"));
            else
                chooseExpiry(label);
        },
        customText));
    SettingsSwitchRow::Options approval;
    approval.title = QStringLiteral("Request admin approval");
    approval.subtitle =
        QStringLiteral("People who follow it ask to join. A link like this has no usage limit.");
    approval.value = m_approval;
    approval.onChanged = [this](bool on) { setApproval(on); };
    auto *approvalRow = new SettingsSwitchRow(approval, body);
    approvalRow->setObjectName(QStringLiteral("invite-approval"));
    approvalRow->setAccessibleName(approval.title);
    column->addWidget(approvalRow);
    auto *limitTitle = new QLabel(QStringLiteral("Usage limit"), body);
    if (m_approval)
        limitTitle->setStyleSheet(QStringLiteral("color: %1;").arg(colors().textMuted.name()));
    column->addWidget(limitTitle);
    column->addWidget(chips(labelsOf(kLimits), m_limitLabel, !m_approval, QStringLiteral("invite-limit-"),
                            [this](const QString &label) { chooseLimit(label); }));
    const std::optional<QString> error = limitError();
    if (!m_approval && m_limitLabel == QLatin1String("Custom")) {
        m_customLimit->show();
        column->addWidget(m_customLimit);
        // Moving and hiding the field takes its focus away. As each keystroke rebuilds the sheet,
        // typing would stop after one digit without this.
        if (limitFocus)
            m_customLimit->setFocus();
        // An empty field keeps Save disabled but shows no message, so choosing "Custom" does not
        // greet the user with an error.
        if (error && !m_customLimit->text().isEmpty()) {
            auto *line = new QLabel(*error, body);
            line->setObjectName(QStringLiteral("invite-limit-error"));
            line->setStyleSheet(
                AppTheme::scaled(QStringLiteral("color: %1; font-size: 12px;").arg(colors().danger.name())));
            column->addWidget(line);
        }
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *save = new QPushButton(m_editing ? QStringLiteral("Save") : QStringLiteral("Create"), body);
    save->setObjectName(QStringLiteral("invite-save"));
    save->setAccessibleName(save->text());
    save->setStyleSheet(DialogStyle::primaryButton());
    save->setEnabled(!error);
    connect(save, &QPushButton::clicked, this, [this] {
        // Accepting makes ask() read body(), which turns the custom text into a number without a
        // check of its own, so the limit is tested here first.
        if (!limitError())
            accept();
    });
    buttons->addWidget(save);
    column->addLayout(buttons);
    if (m_body) {
        m_layout->removeWidget(m_body);
        // Out of the tree at once; deleted later, as a chip of it may be
        // the one being clicked.
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = body;
    m_layout->addWidget(body);
    fitLater();
}

// A new width can wrap the chips into more or fewer lines, which changes the height needed.
void InviteSheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    fitLater();
}

// The zero timer fires when control is back in the event loop, not in the middle of a rebuild or a
// resize. With the sheet as its context the call is dropped if the sheet is deleted first.
void InviteSheet::fitLater()
{
    QTimer::singleShot(0, this, [this] { WrapLayout::fitHeightForWidth(this); });
}

// The result starts as none and is filled only on acceptance, while the sheet still exists. It is
// shared between the handler and this coroutine, so it can be read after the run whether or not
// the sheet is still there.
QCoro::Task<std::optional<JsonBody>> InviteSheet::ask(QWidget *context, std::optional<Invite> invite)
{
    auto *sheet = new InviteSheet(context, std::move(invite));
    auto made = std::make_shared<std::optional<JsonBody>>();
    connect(sheet, &QDialog::accepted, sheet, [sheet, made] { *made = sheet->body(); });
    co_await SheetDialog::run(sheet);
    co_return *made;
}
