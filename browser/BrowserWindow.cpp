/*
 * Shows web pages in a window of their own: a bar with navigation, title and address, a thin
 * progress line, and a stack holding the web view or the notice of a failed load. The page's
 * signals drive it: a new address goes to setAddress, load states go to onLoading, which puts the
 * notice in front on a failure. Retry, copy and opening outside all work from m_address, not from
 * the view. The view must exist before the bar is built, and the bar before colours or an address
 * are set. The app lock mutes the page and freezes it once hidden.
 */
#include "BrowserWindow.h"

#include "BrowserPage.h"
#include "core/AppLock.h"
#include "core/Async.h"
#include "core/text/LinkOpener.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtGui/QTransform>
#include <QtWebEngineCore/QWebEngineHistory>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// The address is taken by value: the coroutine may still be waiting when the signal that brought
// the reference has long returned.
QCoro::Task<> openThroughTheApp(QWidget *context, QUrl url)
{
    co_await openLink(context, std::move(url));
}

} // namespace

BrowserWindow::BrowserWindow(const QUrl &url, QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("browser-window"));
    // kestrano_browser_open keeps no pointer to the window, so closing it, by the button, Escape
    // or the desktop, is what frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1024, 720);
    // A profile without a storage name is off the record: cookies, storage
    // and cache live in memory and go with the window.
    m_profile = new QWebEngineProfile(this);
    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("browser-view"));
    // The page is a child of the view, so deleting the view in the destructor takes the page
    // along.
    auto *page = new BrowserPage(m_profile, m_view);
    m_view->setPage(page);
    connect(page, &BrowserPage::externalLinkRequested, this, [this](const QUrl &url) {
        runDetached(openThroughTheApp(this, url), QStringLiteral("links"),
                    QStringLiteral("link from a page not opened"));
    });
    // The failure is shown by the window itself, with its retry.
    m_view->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Needs m_view, as the bar's buttons connect straight to it, and makes the labels and buttons
    // the handlers below write to.
    layout->addWidget(buildBar());
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("browser-progress"));
    m_progress->setAccessibleName(QStringLiteral("Loading"));
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(2);
    layout->addWidget(m_progress);
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_view);
    layout->addWidget(m_stack, 1);

    connect(m_view, &QWebEngineView::titleChanged, this, [this](const QString &title) {
        m_title->setFullText(title.isEmpty() ? m_address.host() : title);
        setWindowTitle(m_title->fullText());
    });
    // An empty address is passed over, so the last real one stays for retry and copy.
    connect(m_view, &QWebEngineView::urlChanged, this, [this](const QUrl &now) {
        if (!now.isEmpty())
            setAddress(now);
    });
    connect(m_view, &QWebEngineView::loadProgress, m_progress, &QProgressBar::setValue);
    connect(m_view->page(), &QWebEnginePage::loadingChanged, this, &BrowserWindow::onLoading);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    connect(&AppTheme::instance(), &AppTheme::changed, this, &BrowserWindow::applyColors);
    // Has to follow buildBar: the buttons carry only an icon name until this draws them.
    applyColors();
    // The lock hides the window first; a page may be frozen only once hidden.
    connect(&AppLock::instance(), &AppLock::lockedChanged, this, &BrowserWindow::followLock);
    connect(page, &QWebEnginePage::visibleChanged, this,
            [this] { followLock(AppLock::instance().locked()); });
    // lockedChanged tells only of changes; a window made while the app is already locked picks up
    // the state here.
    followLock(AppLock::instance().locked());
    // The engine's pages must go before the application object does; a
    // window still open at the quit is never closed otherwise.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { delete this; });

    // Set before the load, so the bar shows the address at once and a retry has one to load. The
    // host stands in as title until the page reports its own.
    setAddress(url);
    m_title->setFullText(url.host());
    setWindowTitle(url.host());
    m_view->load(url);
}

// Left to Qt, the children would be deleted in the order they were made, the profile first, so the
// view is deleted by hand.
BrowserWindow::~BrowserWindow()
{
    // The page goes before its profile: a profile released with a page still
    // alive is kept by the engine until the end of the run.
    delete m_view;
}

QWidget *BrowserWindow::buildBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("browser-bar"));
    bar->setProperty("role", QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 8, 4);
    row->setSpacing(2);
    m_back = addButton(QStringLiteral("browser-back"), QStringLiteral("Back"), QStringLiteral("back"));
    // Uses the back icon on purpose: applyColors mirrors it for this button.
    m_forward =
        addButton(QStringLiteral("browser-forward"), QStringLiteral("Forward"), QStringLiteral("back"));
    m_reload =
        addButton(QStringLiteral("browser-reload"), QStringLiteral("Reload"), QStringLiteral("rotate"));
    row->addWidget(m_back);
    row->addWidget(m_forward);
    row->addWidget(m_reload);
    connect(m_back, &QToolButton::clicked, m_view, &QWebEngineView::back);
    connect(m_forward, &QToolButton::clicked, m_view, &QWebEngineView::forward);
    // Goes through retry, so the button also works while the failure notice covers the view.
    connect(m_reload, &QToolButton::clicked, this, &BrowserWindow::retry);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(8, 0, 8, 0);
    texts->setSpacing(0);
    m_title = new ElidedLabel(QString(), Qt::ElideRight, bar);
    m_title->setObjectName(QStringLiteral("browser-title"));
    m_title->setProperty("role", QStringLiteral("appBarTitle"));
    // Elided in the middle, so a long address keeps both its host and its end in sight.
    m_addressLine = new ElidedLabel(QString(), Qt::ElideMiddle, bar);
    m_addressLine->setObjectName(QStringLiteral("browser-address"));
    m_addressLine->setProperty("role", QStringLiteral("secondary"));
    m_addressLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(m_title);
    texts->addWidget(m_addressLine);
    row->addLayout(texts, 1);

    m_copy =
        addButton(QStringLiteral("browser-copy"), QStringLiteral("Copy address"), QStringLiteral("copy"));
    row->addWidget(m_copy);
    connect(m_copy, &QToolButton::clicked, this, &BrowserWindow::copyAddress);
    auto *outside = new QPushButton(QStringLiteral("Open in browser"), bar);
    outside->setObjectName(QStringLiteral("browser-open-outside"));
    outside->setProperty("kind", QStringLiteral("text"));
    connect(outside, &QPushButton::clicked, this, &BrowserWindow::openOutside);
    row->addWidget(outside);
    QToolButton *closing =
        addButton(QStringLiteral("browser-close"), QStringLiteral("Close"), QStringLiteral("close"));
    connect(closing, &QToolButton::clicked, this, &QWidget::close);
    row->addWidget(closing);
    return bar;
}

// Only stores the icon's name as a property. A button added after the constructor's applyColors
// call would stay without an icon until the next theme change.
QToolButton *BrowserWindow::addButton(const QString &name, const QString &label, const QString &icon)
{
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setProperty("iconName", icon);
    button->setAutoRaise(true);
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(40, 40);
    return button;
}

// Runs once at construction and at each theme change. Icons are drawn in the theme's text colour,
// so they are made anew, not just restyled.
void BrowserWindow::applyColors()
{
    const AppColors &c = colors();
    for (QToolButton *button : findChildren<QToolButton *>()) {
        QIcon icon = Icons::icon(button->property("iconName").toString(), c.text, 22);
        // Forward is the back arrow turned round.
        if (button == m_forward)
            icon = QIcon(icon.pixmap(22, 22).transformed(QTransform().scale(-1, 1)));
        button->setIcon(icon);
    }
    // HexArgb keeps the colours' alpha: opaque white becomes #ffffffff. The object names in the
    // selectors keep the rules off the window's other widgets.
    setStyleSheet(QStringLiteral("QWidget#browser-window { background: %1; }"
                                 "QProgressBar#browser-progress { background: transparent; border: none; }"
                                 "QProgressBar#browser-progress::chunk { background: %2; }")
                      .arg(c.background.name(QColor::HexArgb), c.accent.name(QColor::HexArgb)));
}

void BrowserWindow::setAddress(const QUrl &url)
{
    m_address = url;
    // toDisplayString leaves out a password held in the address; m_address keeps the address whole
    // for loading.
    m_addressLine->setFullText(url.toDisplayString());
    updateHistoryButtons();
}

void BrowserWindow::updateHistoryButtons()
{
    m_back->setEnabled(m_view->history()->canGoBack());
    m_forward->setEnabled(m_view->history()->canGoForward());
}

void BrowserWindow::onLoading(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_progress->setValue(0);
        m_progress->show();
        // A load can start without retry, for instance by Back, and the view must then come out
        // from behind the notice.
        if (m_failure)
            m_stack->setCurrentWidget(m_view);
        break;
    // A clicked mail link, for example, is refused by BrowserPage; if that is reported here as a
    // failure, only the progress line goes, and address and page stay.
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // A refused link to another application leaves the page as it is.
        if (BrowserPage::isOtherApplication(info.url())) {
            m_progress->hide();
            break;
        }
        // The failed address becomes m_address before the notice appears, so its retry loads that
        // one and not the page shown before.
        setAddress(info.url());
        showFailure(info.errorString());
        [[fallthrough]];
    // Also ends loads that succeeded or were stopped; the history may have grown, so Back and
    // Forward are checked again.
    default:
        m_progress->hide();
        updateHistoryButtons();
        break;
    }
}

void BrowserWindow::showFailure(const QString &reason)
{
    // deleteLater, as the old notice's own retry may still be running; the stack drops the widget
    // when it is destroyed.
    if (m_failure)
        m_failure->deleteLater();
    // A reason of "timed out" gives "This page couldn't be loaded (timed out).", an empty one the
    // sentence without brackets.
    const QString message = reason.isEmpty()
                                ? QStringLiteral("This page couldn't be loaded.")
                                : QStringLiteral("This page couldn't be loaded (%1).").arg(reason);
    m_failure = new ErrorStateView(
        message, [this] { retry(); }, m_stack);
    m_failure->setObjectName(QStringLiteral("browser-failure"));
    m_stack->addWidget(m_failure);
    m_stack->setCurrentWidget(m_failure);
}

void BrowserWindow::retry()
{
    m_stack->setCurrentWidget(m_view);
    m_view->load(m_address);
}

void BrowserWindow::copyAddress()
{
    QGuiApplication::clipboard()->setText(m_address.toString());
}

// Both LinkOpener functions are optional: with no showNotice a refusal is silent, and with no
// openExternal nothing opens.
void BrowserWindow::openOutside()
{
    // A page may have gone on to an address of a scheme the app never hands
    // to the desktop.
    if (!LinkOpener::isExternalSchemeAllowed(m_address.scheme())) {
        if (const LinkOpener::NoticeFn &notice = LinkOpener::instance().showNotice)
            notice(this, LinkOpener::refusedSchemeText(m_address.scheme()));
        return;
    }
    if (const LinkOpener::ExternalFn &external = LinkOpener::instance().openExternal)
        external(m_address);
}

// Called on a lock change and again when the page's visibility changes. Locked but still visible,
// the page is only muted; the call that follows its hiding freezes it. Unlocking unmutes it and
// makes it active again, and repeated calls with the same state do no harm.
void BrowserWindow::followLock(bool locked)
{
    // Nothing plays or runs under the lock.
    QWebEnginePage *page = m_view->page();
    page->setAudioMuted(locked);
    if (!locked)
        page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    else if (!page->isVisible())
        page->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
}
