#pragma once

#include <QtWebEngineCore/QWebEnginePage>

// A page of the browser window: a link that asks for a new window or tab
// opens in the same window, which has no tabs.
class BrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    BrowserPage(QWebEngineProfile *profile, QObject *parent);

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
};
