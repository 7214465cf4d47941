#pragma once

#include "DragOut.h"

#include <QtCore/QByteArray>
#include <QtWidgets/QMainWindow>

#include <functional>
#include <memory>

class QMenu;
class NotificationAreaIcon;

// The host's one top-level window, "Kestrano": the app library fills its
// container. While its notification-area icon is up, closing only hides the
// window and the icon's menu quits; while the desktop has no area, closing
// quits.
class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    // Starts the file drag of a prepared file; true when the drag ran (a drop
    // and a cancelled drag both count).
    using DragStarter = std::function<bool(const QString &file)>;

    explicit HostWindow(DragOut dragOut = DragOut(), QWidget *parent = nullptr);
    ~HostWindow() override;

    QWidget *container() const { return m_container; }
    bool hasTrayIcon() const;

    // Adds the notification-area icon, now or once the desktop has an area.
    void installTrayIcon();
    // The first showing: shown, or for a start with the OS ("--autostart")
    // left in the notification area (minimised where there is none).
    void reveal(bool autostart);
    // Shows the window, restores it from minimised and brings it forward.
    void showAndFocus();
    // Asks the desktop to draw attention to the window unless it is active.
    void flash();
    // Borderless full screen on, or back to the state and geometry it had.
    void applyFullScreen(bool on);
    bool isFullScreenApplied() const { return m_fullScreen; }
    // Prepares name as a copy of source (DragOut) and drags it out.
    bool startFileDrag(const QString &source, const QString &name);
    void setDragStarter(DragStarter starter);
    // Deletes the container and with it everything the app put there.
    void releaseContent();
    // The quit item: really closes the window and ends the program.
    void quit();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool dragWithQt(const QString &file);

    QWidget *m_container = nullptr;
    DragOut m_dragOut;
    DragStarter m_dragStarter;
    NotificationAreaIcon *m_tray = nullptr;
    std::unique_ptr<QMenu> m_trayMenu;
    bool m_quitting = false;
    bool m_fullScreen = false;
    Qt::WindowStates m_savedState;
    QByteArray m_savedGeometry;
};
