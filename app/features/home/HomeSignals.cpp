/*
 * Holds the home screens' shared state in one lazily built object and signals after each stored
 * change, so a slot reading back sees the new value.
 */
#include "features/home/HomeSignals.h"

HomeSignals &HomeSignals::instance()
{
    static HomeSignals single;
    return single;
}

void HomeSignals::setPaneSearch(bool shown)
{
    if (m_paneSearch == shown)
        return;
    m_paneSearch = shown;
    emit paneSearchChanged(shown);
}

void HomeSignals::setOpenHomeMenu(std::function<void()> close)
{
    m_openHomeMenu = std::move(close);
    emit openHomeMenuChanged();
}

void HomeSignals::bumpFolders()
{
    ++m_foldersChanged;
    emit foldersChangedSignal();
}
