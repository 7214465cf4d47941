/*
 * Draws one privacy setting as a column of choice rows plus its exception rows, and saves a new
 * choice through SettingsService. rebuild() makes the whole column afresh from three sources: the
 * signed-in user's record, the choice still being saved in m_pending, and the loaded exception
 * lists. A change therefore sets the fields first and calls rebuild() after. choose() shows the
 * tapped value at once and lets go of it when the answer arrives, while loadExceptions() runs at
 * the start and again whenever an opened exception list is destroyed.
 */
#include "features/settings/PrivacyKeyScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/settings/PrivacyExceptionsScreen.h"
#include "features/settings/SettingsPageKit.h"
#include "records/User.h"
#include "services/chats/ChatsStore.h"
#include "services/settings/SettingsService.h"
#include "widgets/frame/Navigator.h"
#include "widgets/settings/SettingsChoiceRow.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/LoadingState.h"

#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

namespace {
const QString kPrivacyKeyScreenArea = QStringLiteral("privacy");
} // namespace

QString PrivacyKeyScreen::countText(qsizetype count)
{
    if (count == 0)
        return QStringLiteral("Add users");
    return count == 1 ? QStringLiteral("1 user") : QString::number(count) + QStringLiteral(" users");
}

// The base class is initialised before m_key, so key.title is read before key is moved from.
PrivacyKeyScreen::PrivacyKeyScreen(PrivacyKey key, QWidget *parent)
    : HomePage(key.title, parent), m_key(std::move(key))
{
    setObjectName(QStringLiteral("privacy-key-screen"));
    if (AppScope *scope = AppScope::of(this); scope && scope->store())
        connect(scope->store(), &ChatsStore::changed, this, &PrivacyKeyScreen::rebuild);
    rebuild();
    runDetached(loadExceptions(), kPrivacyKeyScreenArea, QStringLiteral("exceptions failed"));
}

// A choice being saved wins over the record, so the check mark moves at once. While nobody is
// signed in the result is empty, which matches no choice.
QString PrivacyKeyScreen::currentValue(const QString &key) const
{
    if (m_pending.contains(key))
        return m_pending.value(key);
    const std::optional<User> me = SettingsPageKit::signedInUser(const_cast<PrivacyKeyScreen *>(this));
    return me ? privacyValueOf(*me, key) : QString();
}

void PrivacyKeyScreen::rebuild()
{
    if (!SettingsPageKit::signedInUser(this)) {
        setBody(new LoadingState(QStringLiteral("Loading…")));
        return;
    }
    QVBoxLayout *column = SettingsPageKit::scrollColumn(this);
    if (m_busy) {
        auto *bar = new QProgressBar;
        // An equal minimum and maximum makes QProgressBar show a moving busy indicator instead of
        // a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(2);
        column->addWidget(bar);
    }
    const bool phone = m_key.key == QLatin1String("phone");
    column->addWidget(choices(m_key));
    if (phone)
        column->addWidget(choices(PrivacyKey::byKey(QStringLiteral("phone_search"))));
    column->addWidget(exceptionsSection(m_key, true));
    if (phone) {
        const PrivacyKey &search = PrivacyKey::byKey(QStringLiteral("phone_search"));
        // The second exception section appears only if it already holds someone, so until the
        // lists load, or when both of its lists are empty, the phone screen has one exceptions
        // section.
        if (m_exceptions && !m_exceptions->value(search.key).isEmpty())
            column->addWidget(exceptionsSection(search, false));
    }
    column->addStretch(1);
}

QWidget *PrivacyKeyScreen::choices(const PrivacyKey &key)
{
    QList<QWidget *> rows;
    const QString current = currentValue(key.key);
    for (const QString &value : key.choices) {
        // The handler copies the key and the value, since it runs long after this loop has ended.
        auto *row = new SettingsChoiceRow({.title = PrivacyKey::labelOf(value),
                                           .selected = value == current,
                                           .onTap = [this, k = key.key, value] {
                                               runDetached(choose(k, value), kPrivacyKeyScreenArea,
                                                           QStringLiteral("choice failed"));
                                           }});
        row->setObjectName(QStringLiteral("choice-") + key.key + QLatin1Char('-') + value);
        row->setAccessibleName(PrivacyKey::labelOf(value));
        row->setEnabled(!m_busy);
        rows.append(row);
    }
    // The phone screen has two of these sections, so a refusal shows only under the setting that
    // m_errorKey names.
    return new SettingsSection({.title = key.question,
                                .footer = key.explanation,
                                .error = m_errorKey == key.key ? m_error : QString()},
                               rows);
}

// addable changes only the heading; the rows open their list either way.
QWidget *PrivacyKeyScreen::exceptionsSection(const PrivacyKey &key, bool addable)
{
    // No lists and no error means still loading. After a failed first load the values are blank
    // under the error, and after a failed reload the old counts stay beside it.
    const bool loading = !m_exceptions && m_exceptionsError.isEmpty();
    const PrivacyExceptions lists = m_exceptions ? m_exceptions->value(key.key) : PrivacyExceptions{};
    QList<QWidget *> rows;
    for (const bool always : {true, false}) {
        const QString label =
            key.inbound ? (always ? QStringLiteral("Always allow") : QStringLiteral("Never allow"))
                        : (always ? QStringLiteral("Always share with") : QStringLiteral("Never share with"));
        const qsizetype count = always ? lists.always.size() : lists.never.size();
        auto *row = new SettingsRow(
            {.title = label,
             .value = m_exceptions ? countText(count) : QString(),
             .busy = loading,
             .onTap = [this, k = key.key, always, label] { openExceptions(k, always, label); }});
        row->setObjectName(QStringLiteral("exceptions-") + key.key +
                           (always ? QStringLiteral("-always") : QStringLiteral("-never")));
        row->setAccessibleName(label);
        rows.append(row);
    }
    return new SettingsSection(
        {.title = addable ? QStringLiteral("Exceptions") : key.title + QStringLiteral(" exceptions"),
         .footer = QStringLiteral("Exceptions override the setting above for the people you add."),
         .error = m_exceptionsError},
        rows);
}

// The coroutine keeps its own copies of the arguments, as key is read again after the suspension.
QCoro::Task<> PrivacyKeyScreen::choose(QString key, QString value)
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    // Choosing the value already shown sends nothing, and m_busy allows one save at a time for
    // both settings on the phone screen.
    if (!SettingsPageKit::signedInUser(this) || m_busy || !settings || value == currentValue(key))
        co_return;
    m_pending.insert(key, value);
    m_busy = true;
    m_errorKey.clear();
    m_error.clear();
    rebuild();
    const auto done = co_await settleWhileAlive(this, settings->setPrivacy(key, value));
    // A refusal that yields no text leaves m_error empty, so the section shows no message.
    if (!done.ok()) {
        m_errorKey = key;
        m_error = SettingsPageKit::refusalText(done.error, kPrivacyKeyScreenArea).value_or(QString());
    }
    // The check mark returns to what the record says.
    m_pending.remove(key);
    m_busy = false;
    rebuild();
}

QCoro::Task<> PrivacyKeyScreen::loadExceptions()
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!settings)
        co_return;
    m_exceptionsError.clear();
    const auto done = co_await settleWhileAlive(this, settings->privacyExceptions());
    if (done.ok())
        m_exceptions = *done.value;
    else
        m_exceptionsError = SettingsPageKit::failureText(done.error, kPrivacyKeyScreenArea);
    rebuild();
}

void PrivacyKeyScreen::openExceptions(const QString &key, bool always, const QString &label)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    auto *screen = new PrivacyExceptionsScreen(key, label, always);
    // The screen is connected before it is pushed, and with this as the context object, so Qt
    // drops the call if this screen goes first. The counts are reloaded on closing because people
    // may have been added or removed there.
    connect(screen, &QObject::destroyed, this, [this] {
        runDetached(loadExceptions(), kPrivacyKeyScreenArea, QStringLiteral("exceptions failed"));
    });
    navigator->push(screen);
}
