#pragma once

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

class ElidedLabel;
class QProgressBar;
class QStackedWidget;
class QToolButton;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

// A web page opened from a link, in a window of its own: its title and
// address, back, forward and reload, a thin progress line, copying the
// address and handing it to the desktop's browser; Escape closes it. It keeps
// nothing between runs (an off-the-record profile) and sends no credentials
// of the app. A page that fails to load says so and offers a retry. While
// the passcode lock is up its page is silent and frozen.
class BrowserWindow : public QWidget {
    Q_OBJECT
public:
    explicit BrowserWindow(const QUrl &url, QWidget *parent = nullptr);
    ~BrowserWindow() override;

    QWebEngineView *view() const { return m_view; }
    // The address shown (the page's, or the one that failed).
    QUrl address() const { return m_address; }

private:
    QWidget *buildBar();
    QToolButton *addButton(const QString &name, const QString &label, const QString &icon);
    void applyColors();
    void setAddress(const QUrl &url);
    void updateHistoryButtons();
    void onLoading(const QWebEngineLoadingInfo &info);
    void showFailure(const QString &reason);
    void retry();
    void copyAddress();
    void openOutside();
    void followLock(bool locked);

    QWebEngineProfile *m_profile = nullptr;
    QWebEngineView *m_view = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_failure = nullptr;
    QProgressBar *m_progress = nullptr;
    ElidedLabel *m_title = nullptr;
    ElidedLabel *m_addressLine = nullptr;
    QToolButton *m_back = nullptr;
    QToolButton *m_forward = nullptr;
    QToolButton *m_reload = nullptr;
    QToolButton *m_copy = nullptr;
    QUrl m_address;
};
