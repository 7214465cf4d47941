#include "BrowserPage.h"

BrowserPage::BrowserPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
}

QWebEnginePage *BrowserPage::createWindow(WebWindowType)
{
    return this;
}
