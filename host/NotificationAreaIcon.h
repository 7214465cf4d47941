#pragma once

#include <QtCore/QObject>
#include <QtGui/QIcon>

class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;
class StatusNotifierItem;

// The program's icon in the desktop's notification area, there whenever the
// area is: put up at once where it exists, and again when a notification area
// starts later or starts over; taken down when it goes away.
class NotificationAreaIcon : public QObject {
    Q_OBJECT
public:
    NotificationAreaIcon(const QIcon &icon, QMenu *menu, QObject *parent = nullptr);
    ~NotificationAreaIcon() override;

    bool isShown() const { return m_qtIcon || m_ownIcon; }
    // Takes the icon away for good (the program quits).
    void remove();

signals:
    // The icon was clicked or double-clicked.
    void activated();
    void shownChanged(bool shown);

private:
    void refresh();
    void takeDown();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showQtIcon();
    void showOwnIcon();

    QIcon m_icon;
    QMenu *m_menu = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    QSystemTrayIcon *m_qtIcon = nullptr;
    StatusNotifierItem *m_ownIcon = nullptr;
    bool m_removed = false;
};
