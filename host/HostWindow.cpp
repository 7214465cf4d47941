/*
 * Runs the window that holds the app's content and ties its life to the notification-area icon.
 * While the icon is shown, closing hides the window and Qt does not quit with the last window;
 * without it, closing works as usual. Dragging a file out takes two steps, preparing the file and
 * passing it to a starter that can be replaced.
 */
#include "HostWindow.h"

#include "HostIcon.h"
#include "NotificationAreaIcon.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QCloseEvent>
#include <QtGui/QDrag>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

HostWindow::HostWindow(DragOut dragOut, QWidget *parent)
    : QMainWindow(parent), m_dragOut(std::move(dragOut)),
      m_dragStarter([this](const QString &file) { return dragWithQt(file); })
{
    setObjectName(QStringLiteral("host-window"));
    setWindowTitle(QStringLiteral("Kestrano"));
    setWindowIcon(hostIcon());
    // Logical pixels: Qt scales them for the screen the window is on.
    move(10, 10);
    resize(1280, 720);
    m_container = new QWidget(this);
    m_container->setObjectName(QStringLiteral("host-container"));
    setCentralWidget(m_container);
}

HostWindow::~HostWindow()
{
    // The icon is a child object, so the base class would delete it only after m_trayMenu, which
    // it points to, is gone. Removing it here takes it down while the menu still exists.
    if (m_tray)
        m_tray->remove();
}

bool HostWindow::hasTrayIcon() const
{
    return m_tray && m_tray->isShown();
}

void HostWindow::installTrayIcon()
{
    if (m_tray)
        return;
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->addAction(QStringLiteral("Open Kestrano"), this, &HostWindow::showAndFocus);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(QStringLiteral("Quit Kestrano"), this, &HostWindow::quit);
    m_tray = new NotificationAreaIcon(hostIcon(), m_trayMenu.get(), this);
    connect(m_tray, &NotificationAreaIcon::activated, this, &HostWindow::showAndFocus);
    // The icon keeps the program alive while the window is hidden; without
    // it a hidden window could not be found again.
    connect(m_tray, &NotificationAreaIcon::shownChanged, this,
            [](bool shown) { QApplication::setQuitOnLastWindowClosed(!shown); });
    // The icon may already have come up inside its constructor, before the signal above was
    // connected, so its state is read once here.
    QApplication::setQuitOnLastWindowClosed(!m_tray->isShown());
}

void HostWindow::reveal(bool autostart)
{
    if (!autostart)
        show();
    else if (!hasTrayIcon())
        showMinimized();
}

void HostWindow::showAndFocus()
{
    // Clears only the minimised flag, so a maximised or full-screen window comes back as such.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    if (!isVisible())
        show();
    raise();
    activateWindow();
}

void HostWindow::flash()
{
    if (!isActiveWindow())
        QApplication::alert(this, 0);
}

void HostWindow::applyFullScreen(bool on)
{
    // Without this, a second "on" would save the full-screen state as the one to return to.
    if (on == m_fullScreen)
        return;
    if (on) {
        m_savedState = windowState();
        m_savedGeometry = saveGeometry();
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
    } else {
        setWindowState(m_savedState);
        // A maximised window gets its size from that state, so the saved geometry is put back only
        // for an ordinary window.
        if (!(m_savedState & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            restoreGeometry(m_savedGeometry);
    }
    m_fullScreen = on;
}

bool HostWindow::startFileDrag(const QString &source, const QString &name)
{
    const QString file = m_dragOut.prepare(source, name);
    if (file.isEmpty())
        return false;
    return m_dragStarter(file);
}

void HostWindow::setDragStarter(DragStarter starter)
{
    m_dragStarter = std::move(starter);
}

bool HostWindow::dragWithQt(const QString &file)
{
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(file)});
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // Runs the drag loop until the drop or the cancel; the drag deletes itself.
    drag->exec(Qt::CopyAction);
    return true;
}

void HostWindow::releaseContent()
{
    // Taking the widget out hands its ownership to the caller, hence the delete. container() is
    // null from here on.
    delete takeCentralWidget();
    m_container = nullptr;
}

void HostWindow::quit()
{
    // Set before close(), so that closeEvent() lets the window close instead of hiding it.
    m_quitting = true;
    if (m_tray)
        m_tray->remove();
    close();
    // Needed besides close(): remove() emits no shownChanged, so quitting with the last window can
    // still be switched off here.
    QApplication::quit();
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    if (hasTrayIcon() && !m_quitting) {
        event->ignore();
        hide();
        return;
    }
    QMainWindow::closeEvent(event);
}
