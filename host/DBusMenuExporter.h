#pragma once

#include "DBusMenuTypes.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtDBus/QDBusContext>

class QAction;
class QMenu;

// A menu offered on the session bus as com.canonical.dbusmenu, for the
// notification areas that draw the icon's menu themselves instead of asking
// the program to pop it up. It reads the same QMenu the popup shows (its
// actions, texts, enabled and visible state, separators, submenus), tells the
// area when they change, and a click from the area triggers the same action,
// so the menu behaves alike however the area shows it.
class DBusMenuExporter : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DBusMenuExporter(QMenu *menu, QObject *parent = nullptr);
    ~DBusMenuExporter() override;

    // Puts the menu on the session bus at path(); false when the bus refused.
    bool publish();
    bool isPublished() const { return m_published; }
    static QString path() { return QStringLiteral("/MenuBar"); }

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                   DBusMenuLayoutItem &layout);
    DBusMenuItemList GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames);
    QDBusVariant GetProperty(int id, const QString &name);
    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    QList<int> EventGroup(const DBusMenuEventList &events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

signals:
    void LayoutUpdated(uint revision, int parent);
    void ItemsPropertiesUpdated(const DBusMenuItemList &updatedProps,
                                const DBusMenuItemKeysList &removedProps);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool knows(int id) const;
    QAction *actionOf(int id) const;
    QMenu *menuOf(int id) const;
    int idOf(QAction *action);
    void watch(QMenu *menu, int id);
    QVariantMap propertiesOf(int id, const QStringList &names) const;
    DBusMenuLayoutItem layoutOf(int id, int depth, const QStringList &names);
    bool handleEvent(int id, const QString &eventId);
    QList<int> unknownIds(const QList<int> &ids) const;
    void refuse(const QString &why);
    void flush();

    QPointer<QMenu> m_menu;
    QHash<int, QPointer<QAction>> m_actions;
    QHash<const QAction *, int> m_ids;
    QHash<const QMenu *, int> m_menuIds;
    int m_nextId = 1;
    uint m_revision = 1;
    QSet<int> m_changedLayouts;
    QSet<int> m_changedItems;
    QTimer m_flush;
    bool m_published = false;
};
