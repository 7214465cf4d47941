/*
 * Shows a person's profile photos one at a time on a black page, with paging by keys or sideways
 * scrolling, and lets the owner delete them. The tapped picture is shown at once while fetch()
 * gets the list. What is on screen follows from m_photos, m_index, m_error and m_deleting, so code
 * that changes one of them calls showBody() afterwards. Loading and deleting run as detached
 * coroutines tied to the page through whileAlive.
 */
#include "features/viewers/ProfilePhotosViewer.h"

#include "features/viewers/ViewerBar.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/viewers/PageSlide.h"
#include "features/viewers/ViewerGlyphs.h"
#include "features/viewers/ViewerSpinner.h"
#include "features/viewers/ZoomableImage.h"
#include "services/people/ProfilePhotos.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {
constexpr int kTurnMs = 200;
// One notch of a wheel (a touchpad gathers its small steps up to it).
constexpr int kWheelStep = 120;
} // namespace

ProfilePhotosViewer::ProfilePhotosViewer(std::optional<QString> userId, QString title, QString url,
                                         Changed changed, QWidget *parent)
    : QWidget(parent), m_userId(std::move(userId)), m_title(std::move(title)), m_url(std::move(url)),
      m_changed(std::move(changed))
{
    setObjectName(QStringLiteral("profile-photos-viewer"));
    setFocusPolicy(Qt::StrongFocus);
    QVBoxLayout *column = ViewerBar::blackColumn(this);
    auto *bar = new QWidget(this);
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    auto *close = ViewerBar::whiteButton(bar, Icons::icon(QStringLiteral("close"), Qt::white), tr("Close"),
                                         QStringLiteral("photo-close"));
    connect(close, &QToolButton::clicked, this, &ProfilePhotosViewer::closePage);
    m_heading = new QLabel(bar);
    m_heading->setFont(AppTheme::font(17, QFont::DemiBold));
    m_heading->setStyleSheet(QStringLiteral("color: white;"));
    m_delete = ViewerBar::whiteButton(bar, Icons::icon(QStringLiteral("delete"), Qt::white),
                                      tr("Delete photo"), QStringLiteral("photo-delete"));
    connect(m_delete, &QToolButton::clicked, this, &ProfilePhotosViewer::deleteCurrent);
    m_spinner = new ViewerSpinner(18, Qt::white, bar);
    row->addWidget(close);
    row->addWidget(m_heading, 1);
    row->addWidget(m_spinner);
    row->addWidget(m_delete);
    column->addWidget(bar);
    m_body = new QStackedWidget(this);
    m_picture = new ZoomableImage(m_body);
    m_picture->setObjectName(QStringLiteral("profile-photos"));
    m_body->addWidget(m_picture);
    // A photo without an address: the person symbol in its place.
    m_noPicture = new QLabel(m_body);
    m_noPicture->setObjectName(QStringLiteral("profile-photo-missing"));
    m_noPicture->setAlignment(Qt::AlignCenter);
    m_noPicture->setPixmap(
        Icons::pixmap(QStringLiteral("person"), 64, QColor(255, 255, 255, 138), devicePixelRatioF()));
    m_noPicture->setAccessibleName(tr("No photo"));
    m_body->addWidget(m_noPicture);
    column->addWidget(m_body, 1);
    // Comes last, because load() calls showBody(), which uses the body, the heading, the delete
    // button and the spinner.
    load();
}

// Without a navigator the page is shown as a window of its own; closePage() handles both cases. It
// takes the focus so that the arrow keys and Escape reach it.
ProfilePhotosViewer *ProfilePhotosViewer::open(QWidget *context, const QString &url, Changed changed,
                                               const QString &title, std::optional<QString> userId)
{
    auto *page = new ProfilePhotosViewer(std::move(userId), title, url, std::move(changed));
    Navigator *stack = Navigator::root() ? Navigator::root() : Navigator::of(context);
    if (stack)
        stack->push(page);
    else
        page->show();
    page->setFocus();
    return page;
}

// The position counts from 1, so index 0 of five photos reads "1 of 5". With a single photo, or
// before the list is there, the given title stays.
QString ProfilePhotosViewer::titleText() const
{
    if (m_photos && m_photos->size() >= 2)
        return QString::number(m_index + 1) + tr(" of ") + QString::number(m_photos->size());
    return m_title;
}

// Also the retry action of the error view. Clearing both results first brings the tapped picture
// back while the new request runs.
void ProfilePhotosViewer::load()
{
    m_error.reset();
    m_photos.reset();
    showBody();
    runDetached(whileAlive(this, fetch()), QStringLiteral("profile photos"), QStringLiteral("load"));
}

QCoro::Task<> ProfilePhotosViewer::fetch()
{
    // Each request takes a new number. If a second one starts while the first is waiting, the
    // first finds a different number afterwards and drops its answer.
    const quint64 generation = ++m_generation;
    AppScope *scope = AppScope::of(this);
    // Without a connection to ask, the page simply keeps the tapped picture.
    if (!scope || !scope->api())
        co_return;
    const QString who = own() ? QStringLiteral("me") : m_userId.value_or(QString());
    ProfilePhotos::Listed listed = co_await whileAlive(this, ProfilePhotos::list(scope->api(), who));
    if (generation != m_generation)
        co_return;
    if (listed.photos) {
        m_photos = std::move(listed.photos);
        m_index = 0;
    } else {
        m_error = listed.error;
    }
    showBody();
}

// Turns the current state into widgets. An error comes before an empty list, and a photo is shown
// only when neither applies.
void ProfilePhotosViewer::showBody()
{
    if (m_state) {
        m_body->removeWidget(m_state);
        // Deleted later rather than at once, because the retry callback of this very view may be
        // what is running.
        m_state->deleteLater();
        m_state = nullptr;
    }
    if (m_error) {
        m_state = new ErrorStateView(*m_error, [this] { load(); });
    } else if (m_photos && m_photos->isEmpty()) {
        m_state = new EmptyStateView(tr("No photos."));
    }
    if (m_state) {
        m_body->addWidget(m_state);
        m_body->setCurrentWidget(m_state);
    } else {
        showPhoto();
    }
    // The 160 pixels leave room for the margins and buttons: a page 800 wide gives the heading
    // 640. The lower bound keeps some text while the page is still narrow or not laid out.
    m_heading->setText(
        m_heading->fontMetrics().elidedText(titleText(), Qt::ElideRight, std::max(160, width() - 160)));
    // The spinner takes the delete button's place during a deletion. Both stay hidden for other
    // people's photos and until the list arrives.
    const bool deletable = own() && m_photos && !m_photos->isEmpty();
    m_delete->setVisible(deletable && !m_deleting);
    m_spinner->setVisible(deletable && m_deleting);
}

// Expects that a loaded list isn't empty and that m_index lies inside it; showBody() deals with
// the empty list before calling this.
void ProfilePhotosViewer::showPhoto()
{
    // Until the list arrives, the tapped picture.
    const std::optional<QString> url = m_photos ? m_photos->at(m_index).url : std::optional(m_url);
    if (url && !url->isEmpty()) {
        m_picture->showUrl(*url);
        m_body->setCurrentWidget(m_picture);
    } else {
        m_body->setCurrentWidget(m_noPicture);
    }
}

void ProfilePhotosViewer::turn(int delta)
{
    // The slide starts from a grab of the body, so there is nothing to turn while it is hidden.
    if (!m_photos || m_photos->isEmpty() || !m_body->isVisible())
        return;
    // Paging stops at the first and the last photo; it doesn't wrap around.
    const int next = m_index + delta;
    if (next < 0 || next >= m_photos->size())
        return;
    // The page slides sideways, or stands at once with reduced motion.
    const QPixmap before = m_body->grab();
    // Changed only after the old page was grabbed, since the slide leads from that image to the
    // newly shown photo.
    m_index = next;
    showBody();
    if (!ScreenConfig::reduceMotion(AppScope::serviceOf(this, &AppScope::settings)))
        PageSlide::run(m_body, before, delta, kTurnMs);
}

void ProfilePhotosViewer::deleteCurrent()
{
    // These tests also guarantee that runDelete() starts with a photo at m_index.
    if (m_deleting || !own() || !m_photos || m_photos->isEmpty())
        return;
    runDetached(whileAlive(this, runDelete()), QStringLiteral("profile photos"), QStringLiteral("delete"));
}

QCoro::Task<> ProfilePhotosViewer::runDelete()
{
    const ProfilePhoto photo = m_photos->at(m_index);
    // The previous photo takes over only if the current one goes and another remains; the last
    // photo, or one that isn't current, gets the other text.
    const bool previous = photo.isCurrent && m_photos->size() >= 2;
    const QString body = previous ? tr("Your previous photo will be shown instead.")
                                  : tr("It will be removed from your profile.");
    if (!co_await whileAlive(this, confirmDialog(this, tr("Delete this photo?"), body, tr("Delete"), true,
                                                 QStringLiteral("delete-photo-dialog"))))
        co_return;
    AppScope *scope = AppScope::of(this);
    if (!scope || !scope->api())
        co_return;
    // Set only after the confirmation, so cancelling changes nothing. From here on deleteCurrent()
    // refuses a second run, and each way out has to clear the flag again.
    m_deleting = true;
    showBody();
    const ProfilePhotos::Removed removed =
        co_await whileAlive(this, ProfilePhotos::remove(scope->api(), photo.id));
    // A returned user means success. Otherwise the list is left as it was, the button comes back
    // and the error is shown.
    if (!removed.user) {
        m_deleting = false;
        showBody();
        showSnackBar(this, removed.error);
        co_return;
    }
    // Told before the page may close below, so the caller gets the updated user also when the last
    // photo goes.
    if (m_changed)
        m_changed(*removed.user);
    m_deleting = false;
    if (m_photos->size() == 1) {
        closePage();
        co_return;
    }
    m_photos->removeAt(m_index);
    // After removing the last of three, index 2 becomes 1; in other places the index stays and now
    // points to the following photo.
    m_index = std::clamp(m_index, 0, int(m_photos->size()) - 1);
    showBody();
}

// Announces the closing before leaving. It pops the stack only if this page is on top, as the pop
// would otherwise take away a different page.
void ProfilePhotosViewer::closePage()
{
    emit closed();
    Navigator *navigator = Navigator::of(this);
    if (navigator && navigator->top() == this)
        navigator->pop();
    else
        close();
}

void ProfilePhotosViewer::wheelEvent(QWheelEvent *event)
{
    // Sideways scrolling turns the pages, one per notch (or touchpad swipe).
    const QPoint pixels = event->pixelDelta();
    // Pixel steps are preferred where the device gives them; an ordinary wheel reports only
    // angles.
    const int dx = pixels.isNull() ? event->angleDelta().x() : pixels.x();
    const int dy = pixels.isNull() ? event->angleDelta().y() : pixels.y();
    // Mainly vertical or exactly diagonal scrolling isn't paging and goes to the base class.
    if (std::abs(dx) <= std::abs(dy)) {
        QWidget::wheelEvent(event);
        return;
    }
    // Three touchpad steps of -50 add up to -150 and turn one page forward. The sum then returns
    // to 0 and the surplus is dropped, so a single large step can't turn several pages.
    m_sideScroll += dx;
    if (std::abs(m_sideScroll) >= kWheelStep) {
        turn(m_sideScroll < 0 ? +1 : -1);
        m_sideScroll = 0;
    }
    event->accept();
}

void ProfilePhotosViewer::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        return closePage();
    case Qt::Key_Right:
        // turn() ignores a step past either end, so the keys need no check of their own.
        return turn(+1);
    case Qt::Key_Left:
        return turn(-1);
    default:
        QWidget::keyPressEvent(event);
    }
}
