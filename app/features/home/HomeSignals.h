#pragma once

#include <QtCore/QObject>

#include <functional>

// The process-wide observables of the home screens: whether search shows
// inside the list pane, the close operation of the open drawer, and a counter
// that moves on every folder change so every chat list reloads its chips.
class HomeSignals : public QObject {
    Q_OBJECT
public:
    static HomeSignals &instance();

    bool paneSearch() const { return m_paneSearch; }
    void setPaneSearch(bool shown);

    // Set while a chat list's drawer is open; calling it closes the drawer.
    const std::function<void()> &openHomeMenu() const { return m_openHomeMenu; }
    void setOpenHomeMenu(std::function<void()> close);

    int foldersChanged() const { return m_foldersChanged; }
    void bumpFolders();

signals:
    void paneSearchChanged(bool shown);
    void openHomeMenuChanged();
    void foldersChangedSignal();

private:
    HomeSignals() = default;
    bool m_paneSearch = false;
    std::function<void()> m_openHomeMenu;
    int m_foldersChanged = 0;
};
