/*
 * Edits a draft of one member's restriction: a flag for each permission in m_allowed and a length
 * in m_duration, from which build() lays out the sections and the app bar button. Switches and
 * length rows change the draft through setAllowed() and choose(), which end in refresh() so that
 * the widgets follow the fields. save() turns the draft into a request, lift() asks for
 * confirmation first, and both hand their request to finish(). finish() alone sets m_busy, and
 * while it is set the setters, save() and lift() return at their first check.
 */
#include "features/groups/MemberRestrictionScreen.h"

#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/groups/ConfirmModeration.h"
#include "features/thread/ClickTask.h"
#include "services/groups/GroupAdmin.h"
#include "services/groups/GroupRules.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/settings/AppBarCheck.h"
#include "widgets/settings/SettingsChoiceRow.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSwitchRow.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QJsonObject>
#include <QtWidgets/QVBoxLayout>

#include <tuple>

namespace RestrictionParts {

// The lengths after "Keep", with how many hours each lasts (none: no end).
const QList<std::tuple<MemberRestrictionScreen::Duration, QString, std::optional<int>>> &lengths()
{
    using D = MemberRestrictionScreen::Duration;
    // Keep has no entry, because its end comes from the existing restriction and not from a number
    // of hours. The order matters: build() pairs these entries by index with its own list of
    // object names.
    static const QList<std::tuple<D, QString, std::optional<int>>> all{
        {D::Lifted, QStringLiteral("Until I lift it"), std::nullopt},
        {D::Day, QStringLiteral("1 day"), 24},
        {D::Week, QStringLiteral("1 week"), 168},
        {D::Month, QStringLiteral("1 month"), 720}};
    return all;
}

} // namespace RestrictionParts

using namespace RestrictionParts;

// The title is put together from name before name is moved into m_name, since the base is
// constructed first. m_duration reads m_existing, which works because the class declares
// m_existing earlier; swapping the two fields would read an optional that is not yet constructed.
MemberRestrictionScreen::MemberRestrictionScreen(QString chatId, QString userId, QString name,
                                                 GroupPermissions group,
                                                 std::optional<MemberRestriction> existing, QWidget *parent)
    : AdminScreen(QStringLiteral("Restrict ") + name, parent), m_chatId(std::move(chatId)),
      m_userId(std::move(userId)), m_name(std::move(name)), m_group(std::move(group)),
      m_existing(std::move(existing)), m_duration(m_existing ? Duration::Keep : Duration::Lifted)
{
    setObjectName(QStringLiteral("restriction-screen"));
    // Every known key gets an entry. A new restriction starts with everything allowed, so it takes
    // away only what is then switched off.
    for (const QString &key : GroupPermissions::allKeys())
        m_allowed.insert(key, m_existing ? m_existing->permissions.allows(key) : true);
    refresh();
}

// An existing restriction can be saved as it stands, since its length may be all that changes. A
// new one needs at least one permission off: with all flags true there is nothing to restrict and
// the button gets no action.
bool MemberRestrictionScreen::canSave() const
{
    if (m_existing)
        return true;
    for (bool on : m_allowed)
        if (!on)
            return true;
    return false;
}

void MemberRestrictionScreen::setAllowed(const QString &key, bool on)
{
    // What the group refuses everyone is not the member's to change.
    if (m_busy || !m_group.allows(key))
        return;
    // Only keys the group allows get here, so a key the group refuses keeps the value the
    // constructor gave it, and save() sends that value along with the rest.
    m_allowed.insert(key, on);
    refresh();
}

// Keep is accepted only when there is a restriction to keep. save() relies on this when it reads
// m_existing without checking it.
void MemberRestrictionScreen::choose(Duration duration)
{
    if (m_busy || (duration == Duration::Keep && !m_existing))
        return;
    m_duration = duration;
    refresh();
}

// Replaces the button instead of updating it, because its label, action and busy state are fixed
// when it is made. On the first call m_check is null and the delete does nothing.
void MemberRestrictionScreen::refreshBar()
{
    delete m_check;
    bool anyOff = false;
    for (bool on : m_allowed)
        anyOff = anyOff || !on;
    // Stays empty when there is nothing to save or a request is running.
    std::function<void()> action;
    if (canSave() && !m_busy)
        action = [this] {
            runFromClick(this, save(), QStringLiteral("groups"), QStringLiteral("save failed"));
        };
    m_check = new AppBarCheck(
        m_busy, action, anyOff ? QStringLiteral("Save") : QStringLiteral("Save — lifts the restriction"),
        this);
    m_check->setObjectName(QStringLiteral("restriction-save"));
    addAction(m_check);
}

// Builds one switch for each key. A key the group refuses gets a subtitle but neither a value nor
// a handler, so the stored flag does not show; during a request the other switches keep their
// value and lose only their handler.
QWidget *MemberRestrictionScreen::permissionSection(const QString &title, const QStringList &keys,
                                                    const QString &error)
{
    QList<QWidget *> rows;
    for (const QString &key : keys) {
        SettingsSwitchRow::Options options;
        options.title = GroupRules::permissionLabel(key);
        if (!m_group.allows(key)) {
            options.subtitle = QStringLiteral("Off for everyone");
        } else {
            options.value = m_allowed.value(key, true);
            if (!m_busy)
                options.onChanged = [this, key](bool on) { setAllowed(key, on); };
        }
        auto *row = new SettingsSwitchRow(options);
        row->setObjectName(QStringLiteral("restriction-") + key);
        row->setAccessibleName(options.title);
        rows.append(row);
    }
    return new SettingsSection({title, {}, std::nullopt, error}, rows);
}

void MemberRestrictionScreen::build(QVBoxLayout *column)
{
    refreshBar();
    const QStringList &send = GroupPermissions::sendKeys();
    // An error is shown with this first section only; the second one gets an empty text.
    column->addWidget(permissionSection(QStringLiteral("What ") + m_name + QStringLiteral(" can send"), send,
                                        m_error.value_or(QString())));
    column->addWidget(permissionSection(QStringLiteral("What ") + m_name + QStringLiteral(" can do"),
                                        GroupRules::doPermissionKeys(), {}));
    QList<QWidget *> choices;
    // The lambda captures build()'s locals by reference and is called only inside build(). The tap
    // handler outlives it, so that one captures this and a copy of value.
    const auto choice = [&](Duration value, const QString &label, const QString &key) {
        auto *row = new SettingsChoiceRow(
            {label, {}, m_duration == value, m_busy ? std::function<void()>() : [this, value] {
                 choose(value);
             }});
        row->setObjectName(key);
        row->setAccessibleName(label);
        row->setEnabled(!m_busy);
        choices.append(row);
    };
    if (m_existing)
        choice(Duration::Keep,
               m_existing->until ? QStringLiteral("Keep: until ") + exactDateTime(*m_existing->until)
                                 : QStringLiteral("Keep: until lifted"),
               QStringLiteral("restriction-keep"));
    // One name for each entry of lengths(), in the same order. A length added there needs a name
    // here too, or keys[i] runs past the end.
    const QStringList keys{QStringLiteral("lifted"), QStringLiteral("day"), QStringLiteral("week"),
                           QStringLiteral("month")};
    for (qsizetype i = 0; i < lengths().size(); ++i)
        choice(std::get<0>(lengths()[i]), std::get<1>(lengths()[i]),
               QStringLiteral("restriction-") + keys[i]);
    bool allOn = true;
    for (bool on : m_allowed)
        allOn = allOn && on;
    column->addWidget(new SettingsSection(
        {QStringLiteral("For how long"),
         m_existing && allOn ? QStringLiteral("With nothing turned off, saving lifts the restriction.")
                             : QString()},
        choices));
    if (m_existing) {
        SettingsRow::Options lifting;
        lifting.icon = Icons::icon(QStringLiteral("lock"), Qt::white);
        lifting.iconColor = colors().danger;
        lifting.title = QStringLiteral("Lift restriction");
        lifting.destructive = true;
        lifting.chevron = false;
        if (!m_busy)
            lifting.onTap = [this] {
                runFromClick(this, lift(), QStringLiteral("groups"), QStringLiteral("lift failed"));
            };
        auto *row = new SettingsRow(lifting);
        row->setObjectName(QStringLiteral("restriction-lift"));
        row->setAccessibleName(lifting.title);
        row->setEnabled(!m_busy);
        column->addWidget(new SettingsSection({}, {row}));
    }
}

// Works out the end of the restriction, then sends the complete set of permissions and not just
// the changed ones. With every flag on it is still a setRestriction() call that goes out.
QCoro::Task<> MemberRestrictionScreen::save()
{
    QPointer<GroupAdmin> groups = admin();
    if (m_busy || !groups || !canSave())
        co_return;
    const QDateTime at = now();
    std::optional<QDateTime> end;
    if (m_duration == Duration::Keep) {
        end = m_existing->until;
    } else {
        for (const auto &[value, label, hours] : lengths())
            if (value == m_duration && hours)
                end = at.addSecs(qint64(*hours) * 3600);
    }
    // Only Keep can fail here, as the other lengths are positive or have no end: a restriction
    // that ran until 12:00 and is saved at 12:05 is turned down. This returns before finish(), so
    // m_busy is never set.
    if (end && *end <= at) {
        m_error = QStringLiteral("That restriction has already ended. Pick how long the new one lasts.");
        refresh();
        co_return;
    }
    QJsonObject permissions;
    for (const QString &key : GroupPermissions::allKeys())
        permissions.insert(key, m_allowed.value(key, true));
    co_await finish(groups->setRestriction(m_chatId, m_userId, permissions, end),
                    QStringLiteral("Could not reach the server. Nothing was saved."),
                    QStringLiteral("restriction not saved"));
}

QCoro::Task<> MemberRestrictionScreen::lift()
{
    QPointer<GroupAdmin> groups = admin();
    if (m_busy || !groups || !m_existing)
        co_return;
    const bool confirmed = co_await whileAlive(
        this,
        confirmModeration(this, QStringLiteral("Lift the restriction?"),
                          m_name + QStringLiteral(" gets back everything the group allows its members."),
                          QStringLiteral("Lift")));
    // The service is checked again because it may have gone while the dialog was open; the
    // QPointer is null then.
    if (!confirmed || !groups)
        co_return;
    co_await finish(groups->liftRestriction(m_chatId, m_userId),
                    QStringLiteral("Could not reach the server."), QStringLiteral("restriction not lifted"));
}

// Runs a request for save() or lift() and shows its outcome. The parameters are taken by value so
// that the coroutine's frame owns them across the wait.
QCoro::Task<> MemberRestrictionScreen::finish(QCoro::Task<> request, QString general, QString what)
{
    // Set before refresh(), so that the screen is redrawn without handlers while the request runs.
    m_busy = true;
    m_error.reset();
    refresh();
    Settled<void> done = co_await settleWhileAlive(this, std::move(request));
    m_busy = false;
    if (done.ok()) {
        // Listeners hear of the change while the screen is still open. A failure takes the other
        // path: the draft is kept, the reason is shown and the controls work again.
        emit saved();
        PopupRouting::closeScreen(this);
        co_return;
    }
    m_error = failureText(done.error, general, what);
    refresh();
}
