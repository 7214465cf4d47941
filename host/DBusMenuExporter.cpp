/*
 * Gives integer ids to the actions of one QMenu and answers bus calls by id, building each reply
 * from the live menu instead of a stored copy. Reading a layout hands out ids and puts event
 * filters on the submenus it passes, so a submenu's changes are noticed once it has been read; the
 * root is watched from the start. The filter and the lock signal only collect changed ids, and a
 * timer then runs flush, which emits the signals and empties the sets. Clicks go the other way,
 * through handleEvent to a queued trigger.
 */
#include "DBusMenuExporter.h"

#include "AppLockMark.h"

#include <QtCore/QEvent>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtGui/QActionEvent>
#include <QtGui/QActionGroup>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMenu>

#include <algorithm>

namespace {

// Ids of actions count up from 1, so 0 stays free for the menu itself, which is looked up without
// an action.
constexpr int kRootId = 0;

// Every property this menu ever sets, so an update can name those an item lost.
const QStringList kAllProperties = {QStringLiteral("type"),
                                    QStringLiteral("label"),
                                    QStringLiteral("enabled"),
                                    QStringLiteral("visible"),
                                    QStringLiteral("toggle-type"),
                                    QStringLiteral("toggle-state"),
                                    QStringLiteral("children-display")};

// Qt marks the access key with "&" ("&&" for a literal one); the bus menu
// marks it with "_" ("__" for a literal one).
QString busLabel(const QString &text)
{
    // For example "&Open" gives "_Open", "Cut && paste" gives "Cut & paste" and "a_b" gives
    // "a__b".
    QString label;
    label.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // An "&" at the very end has no character to mark and is copied as it stands.
        if (c == u'&' && i + 1 < text.size()) {
            ++i;
            label += text.at(i) == u'&' ? QStringLiteral("&") : QStringLiteral("_") + text.at(i);
        } else if (c == u'_') {
            label += QStringLiteral("__");
        } else {
            label += c;
        }
    }
    return label;
}

// A property name added here must be added to kAllProperties as well, or flush cannot tell the
// area when an item loses it.
QVariantMap actionProperties(const QAction *action)
{
    QVariantMap properties{{QStringLiteral("enabled"), action->isEnabled()},
                           {QStringLiteral("visible"), action->isVisible()}};
    // A separator ends here with enabled, visible and type; its text and check state are not sent.
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return properties;
    }
    properties.insert(QStringLiteral("label"), busLabel(action->text()));
    if (action->isCheckable()) {
        const bool radio = action->actionGroup() && action->actionGroup()->isExclusive();
        properties.insert(QStringLiteral("toggle-type"),
                          radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
        properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
    }
    if (action->menu())
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    return properties;
}

QVariantMap onlyNamed(QVariantMap properties, const QStringList &names)
{
    // An empty list asks for every property. The map came by value, so the erasing below touches
    // only this copy.
    if (names.isEmpty())
        return properties;
    for (auto it = properties.begin(); it != properties.end();)
        it = names.contains(it.key()) ? std::next(it) : properties.erase(it);
    return properties;
}

} // namespace

DBusMenuExporter::DBusMenuExporter(QMenu *menu, QObject *parent) : QObject(parent), m_menu(menu)
{
    registerDBusMenuTypes();
    // Changes come in bursts (a menu filled action by action); the area hears
    // of them once, after the burst.
    m_flush.setSingleShot(true);
    m_flush.setInterval(0);
    connect(&m_flush, &QTimer::timeout, this, &DBusMenuExporter::flush);
    if (m_menu)
        watch(m_menu, kRootId);
    // The area reads the menu again as the lock comes and goes.
    connect(&AppLockMark::instance(), &AppLockMark::lockedChanged, this, [this] {
        m_changedLayouts.insert(kRootId);
        m_flush.start();
    });
}

DBusMenuExporter::~DBusMenuExporter()
{
    // Only a path this object registered itself is given up; after a refused registration it may
    // belong to another object.
    if (m_published)
        QDBusConnection::sessionBus().unregisterObject(path());
}

bool DBusMenuExporter::publish()
{
    // The slots and signals are not marked scriptable, so the ExportAll flags are what makes them
    // visible on the bus.
    m_published = QDBusConnection::sessionBus().registerObject(path(), this,
                                                               QDBusConnection::ExportAllSlots |
                                                                   QDBusConnection::ExportAllSignals |
                                                                   QDBusConnection::ExportAllProperties);
    return m_published;
}

QString DBusMenuExporter::textDirection() const
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
}

// Qt D-Bus sends the return value first and then the non-const reference parameter, so the reply
// is the revision followed by the layout.
uint DBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                 DBusMenuLayoutItem &layout)
{
    if (!knows(parentId)) {
        refuse(QStringLiteral("No menu item %1").arg(parentId));
        return m_revision;
    }
    layout = layoutOf(parentId, recursionDepth, propertyNames);
    return m_revision;
}

DBusMenuItemList DBusMenuExporter::GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames)
{
    DBusMenuItemList items;
    // Unknown ids are skipped without an error, so the reply can be shorter than the request and
    // has to be matched by the id in each entry.
    for (const int id : ids) {
        if (knows(id))
            items.append({id, propertiesOf(id, propertyNames)});
    }
    return items;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString &name)
{
    if (!knows(id)) {
        refuse(QStringLiteral("No menu item %1").arg(id));
        // Once refuse has sent an error, Qt D-Bus ignores what the slot returns; the value only
        // reaches a direct caller.
        return QDBusVariant(QVariant(false));
    }
    const QVariant value = propertiesOf(id, {name}).value(name);
    if (!value.isValid()) {
        refuse(QStringLiteral("Menu item %1 has no property %2").arg(id).arg(name));
        return QDBusVariant(QVariant(false));
    }
    return QDBusVariant(value);
}

void DBusMenuExporter::Event(int id, const QString &eventId, const QDBusVariant &, uint)
{
    if (!handleEvent(id, eventId))
        refuse(QStringLiteral("No menu item %1").arg(id));
}

QList<int> DBusMenuExporter::EventGroup(const DBusMenuEventList &events)
{
    QList<int> errors;
    for (const DBusMenuEvent &event : events) {
        if (!handleEvent(event.id, event.eventId))
            errors.append(event.id);
    }
    // Unknown ids are normally told through the returned list, and the call fails only when no id
    // is known. With 7 known, [7, 99] returns [99], while [98, 99] is an error; an empty request
    // is not.
    if (!events.isEmpty() && errors.size() == events.size())
        refuse(QStringLiteral("None of the menu items exist"));
    return errors;
}

bool DBusMenuExporter::AboutToShow(int id)
{
    if (!knows(id))
        refuse(QStringLiteral("No menu item %1").arg(id));
    // The area hears of every change as it happens, so it never has to ask again.
    return false;
}

QList<int> DBusMenuExporter::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    // The unknown ids travel as the second output. The first, the ids whose menus need reading
    // again, is always empty for the reason given in AboutToShow.
    idErrors = unknownIds(ids);
    if (!ids.isEmpty() && idErrors.size() == ids.size())
        refuse(QStringLiteral("None of the menu items exist"));
    return {};
}

bool DBusMenuExporter::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (type != QEvent::ActionAdded && type != QEvent::ActionRemoved && type != QEvent::ActionChanged)
        return false;
    // The pointer serves only as a key for the lookup, and nothing is called through it.
    const auto menu = m_menuIds.constFind(static_cast<const QMenu *>(watched));
    if (menu == m_menuIds.cend())
        return false;
    if (type == QEvent::ActionChanged) {
        QAction *action = static_cast<QActionEvent *>(event)->action();
        // An action not met before gets its id here, so flush can look it up again.
        m_changedItems.insert(idOf(action));
        // An item that gained a submenu gets its children listed too.
        if (action->menu() && !m_menuIds.contains(action->menu()))
            m_changedLayouts.insert(*menu);
    } else {
        m_changedLayouts.insert(*menu);
    }
    m_flush.start();
    return false;
}

bool DBusMenuExporter::knows(int id) const
{
    // An id counts as known only while its object lives: the QPointer turns null on deletion, and
    // an id missing from the hash yields a null one too.
    return id == kRootId ? !m_menu.isNull() : !m_actions.value(id).isNull();
}

QAction *DBusMenuExporter::actionOf(int id) const
{
    // Null stands for the root as well as for an unknown id, so callers that must tell them apart
    // ask knows first.
    return id == kRootId ? nullptr : m_actions.value(id).data();
}

QMenu *DBusMenuExporter::menuOf(int id) const
{
    if (id == kRootId)
        return m_menu;
    const QAction *action = actionOf(id);
    return action ? action->menu() : nullptr;
}

int DBusMenuExporter::idOf(QAction *action)
{
    if (const auto known = m_ids.constFind(action); known != m_ids.cend())
        return *known;
    // An id is never given twice, so an area holding an old one can only miss.
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    // The hash is keyed by address, so the entry has to go with the action; otherwise a new action
    // at the same address would inherit the old id.
    connect(action, &QObject::destroyed, this, [this, action, id] {
        m_ids.remove(action);
        m_actions.remove(id);
    });
    return id;
}

void DBusMenuExporter::watch(QMenu *menu, int id)
{
    // layoutOf comes here on every read, and without this check each read would add another
    // connection to destroyed. A menu keeps the id it was first watched under.
    if (m_menuIds.contains(menu))
        return;
    m_menuIds.insert(menu, id);
    menu->installEventFilter(this);
    connect(menu, &QObject::destroyed, this, [this, menu] { m_menuIds.remove(menu); });
}

QVariantMap DBusMenuExporter::propertiesOf(int id, const QStringList &names) const
{
    if (id == kRootId)
        return onlyNamed({{QStringLiteral("children-display"), QStringLiteral("submenu")}}, names);
    const QAction *action = actionOf(id);
    return action ? onlyNamed(actionProperties(action), names) : QVariantMap();
}

// Depth 0 gives the item alone, 1 adds its children and 2 their children. A negative depth moves
// away from 0 at each level and so gives the whole tree. Not const, because reading hands out ids
// and installs filters.
DBusMenuLayoutItem DBusMenuExporter::layoutOf(int id, int depth, const QStringList &names)
{
    DBusMenuLayoutItem item{id, propertiesOf(id, names), {}};
    QMenu *menu = menuOf(id);
    if (!menu)
        return item;
    // Changes below an item the area has seen must reach it later.
    watch(menu, id);
    // Nothing of the menu shows over the app's passcode lock.
    if (depth == 0 || AppLockMark::locked())
        return item;
    for (QAction *action : menu->actions())
        item.children.append(layoutOf(idOf(action), depth - 1, names));
    return item;
}

// The result says whether the id exists, not whether anything happened: a click on a disabled
// item, or an event other than "clicked", is accepted and does nothing.
bool DBusMenuExporter::handleEvent(int id, const QString &eventId)
{
    if (!knows(id))
        return false;
    QAction *action = actionOf(id);
    if (eventId != QLatin1String("clicked") || !action || action->menu() || !action->isEnabled() ||
        !action->isVisible() || AppLockMark::locked())
        return true;
    // A hidden item is not in the menu the user sees, whatever a stale area
    // sends. Triggered after the bus call is answered: the action may take
    // this menu and its icon away (quit).
    QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
    return true;
}

QList<int> DBusMenuExporter::unknownIds(const QList<int> &ids) const
{
    QList<int> unknown;
    std::copy_if(ids.cbegin(), ids.cend(), std::back_inserter(unknown),
                 [this](int id) { return !knows(id); });
    return unknown;
}

void DBusMenuExporter::refuse(const QString &why)
{
    // Outside a bus call there is no message to answer, so a direct caller gets only the return
    // value.
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, why);
}

void DBusMenuExporter::flush()
{
    if (!m_changedLayouts.isEmpty()) {
        // However many changes a burst held, the revision rises once, and before the signal, so a
        // GetLayout that follows returns the number announced.
        ++m_revision;
        // One changed submenu is named; several are covered by the whole menu.
        const int parent = m_changedLayouts.size() == 1 ? *m_changedLayouts.cbegin() : kRootId;
        emit LayoutUpdated(m_revision, parent);
    }
    QList<int> changed(m_changedItems.cbegin(), m_changedItems.cend());
    // A QSet has no fixed order; sorting lists the items by ascending id.
    std::sort(changed.begin(), changed.end());
    DBusMenuItemList updated;
    DBusMenuItemKeysList removed;
    for (const int id : std::as_const(changed)) {
        // The action may have been deleted between its change and this timer.
        if (!knows(id))
            continue;
        const QVariantMap properties = propertiesOf(id, {});
        updated.append({id, properties});
        // No earlier state is kept, so every absent name is listed, whether or not the item ever
        // had it. A plain text item lists type, toggle-type, toggle-state and children-display.
        QStringList gone;
        std::copy_if(kAllProperties.cbegin(), kAllProperties.cend(), std::back_inserter(gone),
                     [&](const QString &name) { return !properties.contains(name); });
        if (!gone.isEmpty())
            removed.append({id, gone});
    }
    if (!updated.isEmpty())
        emit ItemsPropertiesUpdated(updated, removed);
    m_changedLayouts.clear();
    m_changedItems.clear();
}
