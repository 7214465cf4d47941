/*
 * Shows a list of media one page at a time, with fading bars, an album strip and message actions
 * on top. Navigation by keys, wheel, taps or thumbnails meets in goTo(), which sets m_index and
 * calls showPage() to replace the page widget. refreshChrome() then derives titles, strip, actions
 * and bar visibility from m_index, m_saving and m_chromeVisible, and place() stacks the bars over
 * the page. Messages are matched to items by index. Leaving goes through closeGallery(), which
 * acts once, and saving and deleting run as coroutines tied to the gallery's lifetime.
 */
#include "features/viewers/FullScreenGallery.h"

#include "features/viewers/ViewerBar.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/media/MediaSaveFlow.h"
#include "features/viewers/GalleryPhotoPage.h"
#include "features/viewers/GalleryVideoPage.h"
#include "features/viewers/MediaFile.h"
#include "features/viewers/PageSlide.h"
#include "features/viewers/StripThumb.h"
#include "features/viewers/ViewerGlyphs.h"
#include "features/viewers/ViewerSpinner.h"
#include "features/viewers/ZoomableImage.h"
#include "records/IsoTime.h"
#include "services/chats/ChatsStore.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaSaving.h"
#include "widgets/frame/Navigator.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace FullScreenGalleryParts {

constexpr int kTopBarHeight = 56;
constexpr int kPageMoveMs = 220; // a page change, and the strip gliding to its item
constexpr int kBarFadeMs = 200;
constexpr int kStripResizeMs = 150;

// Builds a label with a transparent ground, so the bar's shade shows through; a lower alpha gives
// the subtitle its fainter white.
QLabel *whiteText(QWidget *parent, int size, int weight, int alpha = 255)
{
    auto *label = new QLabel(parent);
    label->setFont(AppTheme::font(size, weight));
    label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,%1); background: transparent;").arg(alpha));
    return label;
}

// The bars' dark ground, so white symbols stay readable over any picture.
class Shade : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // An alpha of 150 out of 255 covers the picture at about 59 %.
        painter.fillRect(rect(), QColor(0, 0, 0, 150));
    }
};

} // namespace FullScreenGalleryParts

using namespace FullScreenGalleryParts;

// The bars must exist before showPage(), which refreshes them. An empty list is legal: the chrome
// is built, but no page is created.
FullScreenGallery::FullScreenGallery(Inputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("full-screen-gallery"));
    setAccessibleName(tr("Media viewer"));
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent() fills the whole widget with black, which this attribute requires.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A start index outside the list is moved to its nearest end. The empty list is handled apart,
    // because the upper limit would be -1.
    m_index = m_inputs.items.isEmpty() ? 0 : std::clamp(m_inputs.initialIndex, 0, count() - 1);
    buildChrome();
    if (!m_inputs.items.isEmpty())
        showPage();
}

// The message list may be shorter than the item list; an item without a message yields nothing and
// so gets neither author nor actions.
std::optional<Message> FullScreenGallery::messageAt(int index) const
{
    if (index < 0 || index >= m_inputs.messages.size())
        return std::nullopt;
    return m_inputs.messages.at(index);
}

bool FullScreenGallery::actionsApply() const
{
    return m_inputs.actions && messageAt(m_index).has_value();
}

// Null while a video or no page is shown, so callers test the result before zooming.
ZoomableImage *FullScreenGallery::currentPhoto() const
{
    auto *photo = qobject_cast<GalleryPhotoPage *>(m_page);
    return photo ? photo->image() : nullptr;
}

// Collects the item indexes whose messages share the current one's album id, in list order. If
// items 1, 2 and 4 share it, the result is {1, 2, 4}. An album with a single member here counts as
// none, so no strip appears.
QList<int> FullScreenGallery::album() const
{
    const std::optional<Message> message = messageAt(m_index);
    if (!message || !message->extra().albumId)
        return {};
    QList<int> members;
    for (int i = 0; i < count(); ++i) {
        const std::optional<Message> other = messageAt(i);
        if (other && other->extra().albumId == message->extra().albumId)
            members.append(i);
    }
    return members.size() >= 2 ? members : QList<int>();
}

// Counts from 1 for the reader: index 2 of 5 items gives "3 of 5". A single item needs no
// position.
QString FullScreenGallery::positionText() const
{
    if (count() <= 1)
        return {};
    return QString::number(m_index + 1) + tr(" of ") + QString::number(count());
}

// --- chrome -----------------------------------------------------------------------------

void FullScreenGallery::buildChrome()
{
    m_topBar = new Shade(this);
    m_topBar->setObjectName(QStringLiteral("viewer-top-bar"));
    auto *top = new QHBoxLayout(m_topBar);
    top->setContentsMargins(8, 0, 8, 0);
    top->setSpacing(8);
    auto *close = ViewerBar::whiteButton(m_topBar, Icons::icon(QStringLiteral("close"), Qt::white),
                                         tr("Close"), QStringLiteral("viewer-close"));
    connect(close, &QToolButton::clicked, this, &FullScreenGallery::closeGallery);
    top->addWidget(close);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->setContentsMargins(0, 0, 0, 0);
    m_author = whiteText(m_topBar, 15, QFont::DemiBold);
    m_author->setObjectName(QStringLiteral("viewer-author"));
    m_subtitle = whiteText(m_topBar, 13, QFont::Normal, 200);
    m_subtitle->setObjectName(QStringLiteral("viewer-title"));
    titles->addStretch(1);
    titles->addWidget(m_author);
    titles->addWidget(m_subtitle);
    titles->addStretch(1);
    // The titles take the stretch, which pushes spinner and menu button to the right edge.
    top->addLayout(titles, 1);
    m_spinner = new ViewerSpinner(24, Qt::white, m_topBar);
    m_spinner->hide();
    top->addWidget(m_spinner);
    m_menuButton = ViewerBar::whiteButton(m_topBar, ViewerGlyphs::icon(ViewerGlyphs::Glyph::Dots, Qt::white),
                                          tr("More"), QStringLiteral("viewer-menu"));
    // The menu is built anew on each click, because whether an exported file is known for the
    // current item can change, for instance after a save.
    connect(m_menuButton, &QToolButton::clicked, this, [this] {
        QMenu menu(this);
        if (AppScope *scope = AppScope::of(this);
            scope && scope->store() && scope->store()->mediaIndex().exportedPath(current().id)) {
            QAction *show = menu.addAction(Icons::icon(QStringLiteral("folder-open"), colors().text),
                                           tr("Show in folder"));
            show->setObjectName(QStringLiteral("show-in-folder"));
            connect(show, &QAction::triggered, this, &FullScreenGallery::showInFolder);
        }
        QAction *saveAs =
            menu.addAction(ViewerGlyphs::icon(ViewerGlyphs::Glyph::Download, colors().text), tr("Save As…"));
        saveAs->setObjectName(QStringLiteral("save"));
        connect(saveAs, &QAction::triggered, this, &FullScreenGallery::save);
        // Opens under the button's lower left corner and returns once the menu has closed, so the
        // menu can live on the stack.
        menu.exec(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
    });
    top->addWidget(m_menuButton);

    m_bottomBar = new Shade(this);
    m_bottomBar->setObjectName(QStringLiteral("viewer-bottom-bar"));
    // Both bars fade together when a tap shows or hides them.
    m_topFade = new QGraphicsOpacityEffect(m_topBar);
    m_topFade->setOpacity(1);
    m_topBar->setGraphicsEffect(m_topFade);
    // A graphics effect serves one widget only, so each bar has its own and the single animation
    // m_barFade drives both.
    m_bottomFade = new QGraphicsOpacityEffect(m_bottomBar);
    m_bottomFade->setOpacity(1);
    m_bottomBar->setGraphicsEffect(m_bottomFade);
    m_barFade = new QVariantAnimation(this);
    m_barFade->setDuration(kBarFadeMs);
    connect(m_barFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setBarsOpacity(value.toReal()); });
    // At the end of a fade-out the animation no longer runs, so showBars() now really hides the
    // bars.
    connect(m_barFade, &QVariantAnimation::finished, this, &FullScreenGallery::showBars);
    auto *bottom = new QVBoxLayout(m_bottomBar);
    bottom->setContentsMargins(0, 4, 0, 4);
    bottom->setSpacing(0);
    // A long album scrolls sideways under the pointer's wheel; the current
    // item is kept in the middle.
    m_stripScroll = new QScrollArea(m_bottomBar);
    m_stripScroll->setObjectName(QStringLiteral("album-strip-scroll"));
    m_stripScroll->setFrameShape(QFrame::NoFrame);
    m_stripScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stripScroll->setWidgetResizable(true);
    m_stripScroll->setFixedHeight(64);
    m_stripScroll->setStyleSheet(QStringLiteral("background: transparent;"));
    m_strip = new QWidget(m_stripScroll);
    m_strip->setObjectName(QStringLiteral("album-strip"));
    m_strip->setFixedHeight(64);
    m_stripRow = new QHBoxLayout(m_strip);
    m_stripRow->setContentsMargins(0, 0, 0, 0);
    m_stripRow->setSpacing(0);
    m_stripScroll->setWidget(m_strip);
    bottom->addWidget(m_stripScroll);
    // Animates the scroll bar's own value, so gliding and scrolling by wheel act on the same
    // position.
    m_stripGlide = new QPropertyAnimation(m_stripScroll->horizontalScrollBar(), "value", this);
    m_stripGlide->setDuration(kPageMoveMs);
    m_stripGlide->setEasingCurve(QEasingCurve::OutCubic);
    m_actionsRow = new QWidget(m_bottomBar);
    m_actionsRow->setObjectName(QStringLiteral("viewer-actions"));
    auto *actions = new QHBoxLayout(m_actionsRow);
    actions->setContentsMargins(16, 0, 16, 0);
    bottom->addWidget(m_actionsRow);
}

// Brings the whole chrome in line with the current state; called after a page change, a tap, a
// resize and at both ends of a save. The order counts: strip and actions are rebuilt before the
// bottom bar is judged and measured, and a fade is started before showBars() asks whether one is
// running.
void FullScreenGallery::refreshChrome()
{
    const std::optional<Message> message = messageAt(m_index);
    const QString position = positionText();
    if (message && m_inputs.actions) {
        const QString author =
            m_inputs.actions->authorName ? m_inputs.actions->authorName(*message) : QString();
        // Leaves 200 pixels for the buttons but gives the name at least 120: a width of 1000 gives
        // 800, and a width of 250 gives 120. The full name stays in the tooltip.
        m_author->setText(
            m_author->fontMetrics().elidedText(author, Qt::ElideRight, std::max(120, width() - 200)));
        m_author->setToolTip(author);
        QStringList parts;
        // A creation time that cannot be parsed is left out, and the position then stands alone
        // without a separator.
        if (std::optional<QDateTime> at = parseIsoTime((*message)->createdAt))
            parts.append(exactDateTime(*at));
        if (!position.isEmpty())
            parts.append(position);
        m_subtitle->setText(parts.join(QStringLiteral(" · ")));
        m_author->show();
    } else {
        m_author->hide();
        m_subtitle->setText(position);
    }
    const bool locked = m_inputs.actions && m_inputs.actions->contentLocked;
    m_spinner->setVisible(m_saving);
    // During a save the spinner takes the menu's place, which also keeps a second save from being
    // chosen. Locked content has no menu.
    m_menuButton->setVisible(!m_saving && !locked && count() > 0);
    m_menuButton->setEnabled(count() > 0 && current().url.has_value());

    rebuildStrip();
    rebuildActions();
    // The bottom bar has a purpose only with actions or an album strip; showBars() keeps it hidden
    // otherwise.
    m_bottomShown = actionsApply() || !album().isEmpty();
    // m_barsShown remembers the state last faded to, so refreshes that leave the visibility alone
    // do not start the fade again.
    if (m_barsShown != m_chromeVisible) {
        m_barsShown = m_chromeVisible;
        fadeBars();
    }
    showBars();
    place();
}

// Starts from the present opacity, so a tap during a fade turns it round without a jump. With
// reduced motion, or while the gallery is not on screen, the target is set at once.
void FullScreenGallery::fadeBars()
{
    m_barFade->stop();
    const qreal target = m_chromeVisible ? 1.0 : 0.0;
    if (m_inputs.reduceMotion || !isVisible()) {
        setBarsOpacity(target);
        return;
    }
    m_barFade->setStartValue(m_topFade->opacity());
    m_barFade->setEndValue(target);
    m_barFade->start();
}

void FullScreenGallery::setBarsOpacity(qreal opacity)
{
    m_topFade->setOpacity(opacity);
    m_bottomFade->setOpacity(opacity);
}

void FullScreenGallery::showBars()
{
    // Hidden bars take no input; while they fade out they still show.
    const bool shown = m_chromeVisible || m_barFade->state() == QAbstractAnimation::Running;
    m_topBar->setVisible(shown);
    m_bottomBar->setVisible(shown && m_bottomShown);
}

// Either updates the thumbnails in place or builds them anew when the album has changed. Keeping
// them also matters for clicks: a thumbnail's click leads back here through goTo(), and rebuilding
// would delete the button inside its own signal.
void FullScreenGallery::rebuildStrip()
{
    const QList<int> members = album();
    if (!members.isEmpty() && members == m_stripMembers) {
        // A move inside the album: the slots stay, the current one grows
        // and the strip glides to it once the page has changed.
        const int resizeMs = m_inputs.reduceMotion ? 0 : kStripResizeMs;
        for (int k = 0; k < members.size(); ++k) {
            // The layout's first entry is the leading stretch, so thumbnail k sits at k + 1.
            auto *thumb = static_cast<StripThumb *>(m_stripRow->itemAt(k + 1)->widget());
            thumb->setCurrent(members.at(k) == m_index, resizeMs);
            thumb->setAccessibleDescription(members.at(k) == m_index ? tr("Selected") : QString());
        }
        QTimer::singleShot(0, this, [this] { centreStrip(true); });
        return;
    }
    m_stripMembers = members;
    // Taking an entry out of the layout does not delete its widget, so widget and layout item are
    // deleted separately. The stretches have no widget, and deleting null does nothing.
    while (QLayoutItem *item = m_stripRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_stripScroll->setVisible(!members.isEmpty());
    m_strip->setVisible(!members.isEmpty());
    if (members.isEmpty())
        return;
    m_stripRow->addStretch(1);
    for (int k = 0; k < members.size(); ++k) {
        const int target = members.at(k);
        const Media &media = m_inputs.items.at(target);
        auto *thumb = new StripThumb(media, target == m_index, m_strip);
        thumb->setObjectName(QStringLiteral("album-strip-") + media.id);
        thumb->setAccessibleName(tr("Item ") + QString::number(k + 1) + tr(" of ") +
                                 QString::number(members.size()));
        thumb->setAccessibleDescription(target == m_index ? tr("Selected") : QString());
        // Captures the item's index in the whole gallery, not its place in the album.
        connect(thumb, &QAbstractButton::clicked, this, [this, target] { goTo(target); });
        m_stripRow->addWidget(thumb);
    }
    m_stripRow->addStretch(1);
    // Once the row is laid out: without animation.
    QTimer::singleShot(0, this, [this] { centreStrip(false); });
}

// Computes the position from the album anew when it runs, since it is called with a delay and the
// index may have moved on by then. Outside an album it does nothing.
void FullScreenGallery::centreStrip(bool animate)
{
    const QList<int> members = album();
    const int at = int(members.indexOf(m_index));
    if (at < 0)
        return;
    // Thumbnails of one width side by side, centred in the row: where the
    // current one stands does not wait for the row's layout.
    const int thumb = StripThumb::kWidth;
    const int row = int(members.size()) * thumb;
    const int inner = std::max(row, m_stripScroll->viewport()->width());
    // The clamp below reads the scroll bar's range, which follows the strip's width, so the width
    // is set first.
    m_strip->resize(inner, m_strip->height());
    // If thumbnails were 40 wide, with ten of them in a viewport of 300, the sixth would have its
    // centre at 220 and the target would be 70. A row narrower than the viewport is centred and
    // needs no scrolling.
    const int centre = (inner - row) / 2 + at * thumb + thumb / 2;
    QScrollBar *bar = m_stripScroll->horizontalScrollBar();
    const int target = std::clamp(centre - m_stripScroll->viewport()->width() / 2, 0, bar->maximum());
    // Ends a glide still under way, which would otherwise go on overwriting the value set here.
    m_stripGlide->stop();
    if (!animate || m_inputs.reduceMotion || target == bar->value()) {
        bar->setValue(target);
        return;
    }
    m_stripGlide->setStartValue(bar->value());
    m_stripGlide->setEndValue(target);
    m_stripGlide->start();
}

int FullScreenGallery::stripOffset() const
{
    return m_stripScroll->horizontalScrollBar()->value();
}

// The buttons are made anew each time, because which of them apply depends on the current message
// and on whether its content is locked.
void FullScreenGallery::rebuildActions()
{
    QLayout *row = m_actionsRow->layout();
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::optional<Message> message = messageAt(m_index);
    m_actionsRow->setVisible(actionsApply());
    if (!actionsApply())
        return;
    const ViewerActions &actions = *m_inputs.actions;
    auto add = [&](const QString &icon, const QString &tip, const QString &name, auto onClick) {
        auto *button = ViewerBar::whiteButton(m_actionsRow, Icons::icon(icon, Qt::white), tip, name);
        connect(button, &QToolButton::clicked, this, onClick);
        // A stretch before each button and one after the last spread them evenly over the width.
        static_cast<QHBoxLayout *>(row)->addStretch(1);
        row->addWidget(button);
    };
    add(QStringLiteral("reply"), tr("Reply"), QStringLiteral("viewer-reply"),
        [this] { closeThen(m_inputs.actions->reply); });
    if (!actions.contentLocked)
        add(QStringLiteral("forward"), tr("Forward"), QStringLiteral("viewer-forward"),
            [this] { closeThen(m_inputs.actions->forward); });
    // Delete appears only when the caller supplied the test and it allows this message. The
    // message is captured by value, so the click acts on the one the button was made for.
    if (actions.canDelete && actions.canDelete(*message))
        add(QStringLiteral("delete"), tr("Delete"), QStringLiteral("viewer-delete"), [this, message] {
            runDetached(whileAlive(this, runDelete(*message)), QStringLiteral("gallery"),
                        QStringLiteral("delete"));
        });
    static_cast<QHBoxLayout *>(row)->addStretch(1);
}

// The page fills the gallery and the bars lie over it. A new page is created on top of its
// siblings, so the bars are raised each time. The bottom bar's height depends on which of its rows
// are visible.
void FullScreenGallery::place()
{
    const int w = width();
    const int h = height();
    if (m_page)
        m_page->setGeometry(0, 0, w, h);
    m_topBar->setGeometry(0, 0, w, kTopBarHeight);
    m_topBar->raise();
    const int bottom = m_bottomBar->sizeHint().height();
    m_bottomBar->setGeometry(0, h - bottom, w, bottom);
    m_bottomBar->raise();
}

// --- pages ------------------------------------------------------------------------------

void FullScreenGallery::showPage(int direction)
{
    // The old page's picture slides out as the new page comes in.
    const bool slide = direction != 0 && m_page && !m_inputs.reduceMotion && isVisible();
    // The picture has to be taken while the old page still exists and is shown.
    const QPixmap before = slide ? m_page->grab() : QPixmap();
    if (m_page) {
        // Moving away ends the page, and with it any player it held.
        m_page->hide();
        // Deletion waits for the event loop, since the call may come from an event the old page is
        // still handling.
        m_page->deleteLater();
        m_page = nullptr;
    }
    const Media &media = current();
    // A video without a URL gets the photo page, as there is nothing to play.
    if (MediaFile::isVideo(media) && media.url) {
        m_page = new GalleryVideoPage(media, this);
    } else {
        auto *photo = new GalleryPhotoPage(media, this);
        // An old page lives on until its delayed deletion and could still report a zoom; the
        // comparison lets only the page on show change m_zoomed.
        connect(photo->image(), &ZoomableImage::zoomedChanged, this, [this, photo](bool zoomed) {
            if (photo == m_page)
                m_zoomed = zoomed;
        });
        m_page = photo;
    }
    m_page->show();
    // A new page starts unzoomed. Without this reset, a zoomed photo left through the strip would
    // go on blocking the arrow keys and side taps.
    m_zoomed = false;
    refreshChrome();
    if (slide)
        PageSlide::run(m_page, before, direction, kPageMoveMs);
}

// The one gate for changes of m_index: the current index and indexes outside the list are ignored,
// so callers need not check the ends. The direction tells the slide which way to move.
void FullScreenGallery::goTo(int index)
{
    if (index == m_index || index < 0 || index >= count())
        return;
    const int direction = index > m_index ? 1 : -1;
    m_index = index;
    showPage(direction);
}

void FullScreenGallery::step(int delta)
{
    goTo(m_index + delta);
}

// With tapToShowNext a width of 900 gives 0 to 300 for back, 600 to 900 for forward and the middle
// for showing or hiding the bars. While a photo is zoomed, any tap toggles the bars. A side tap at
// the end of the list changes nothing.
void FullScreenGallery::tap(qreal x)
{
    const int w = width();
    if (m_inputs.tapToShowNext && !m_zoomed && w > 0) {
        if (x < w / 3.0) {
            step(-1);
            return;
        }
        if (x > 2.0 * w / 3.0) {
            step(+1);
            return;
        }
    }
    m_chromeVisible = !m_chromeVisible;
    refreshChrome();
}

// --- actions ----------------------------------------------------------------------------

void FullScreenGallery::closeGallery()
{
    if (m_closed)
        return;
    m_closed = true;
    emit closed();
    Navigator *navigator = Navigator::of(this);
    if (navigator && navigator->top() == this) {
        navigator->pop();
        return;
    }
    hide();
    deleteLater();
}

void FullScreenGallery::closeThen(const std::function<void(const Message &)> &operation)
{
    const std::optional<Message> message = messageAt(m_index);
    // The argument refers to a function stored inside m_inputs, and closing can end the gallery.
    // Both the function and the message are therefore copied first, and no member is used after
    // closeGallery().
    const auto run = operation;
    closeGallery();
    if (message && run)
        run(*message);
}

// The callback both asks the user and deletes; its answer says whether the message is gone. The
// gallery stays open when it answers no, and without a callback nothing happens.
QCoro::Task<> FullScreenGallery::runDelete(Message message)
{
    if (!m_inputs.actions || !m_inputs.actions->confirmDelete)
        co_return;
    const bool deleted = co_await whileAlive(this, m_inputs.actions->confirmDelete(message));
    if (deleted)
        closeGallery();
}

// m_saving admits one save at a time and is cleared at the end of runSave().
void FullScreenGallery::save()
{
    if (m_saving || count() == 0)
        return;
    runDetached(whileAlive(this, runSave()), QStringLiteral("gallery"), QStringLiteral("save"));
}

QCoro::Task<> FullScreenGallery::runSave()
{
    m_saving = true;
    refreshChrome();
    // The save can take long enough for the user to close the gallery, so the guarded pointer is
    // checked before any member is touched again.
    QPointer<FullScreenGallery> self(this);
    try {
        co_await MediaSaveFlow::saveMediaToDevice(this, current(), MediaSaving::SaveTarget::Gallery,
                                                  std::nullopt, true);
    } catch (...) {
        // The flow reports its own failures.
    }
    if (!self)
        co_return;
    m_saving = false;
    refreshChrome();
}

// Asks for the path again, since the menu entry only showed that one was known when the menu
// opened.
void FullScreenGallery::showInFolder()
{
    AppScope *scope = AppScope::of(this);
    if (!scope || !scope->store() || count() == 0)
        return;
    if (std::optional<QString> path = scope->store()->mediaIndex().exportedPath(current().id))
        MediaSaving::showInFinder(*path);
}

// --- events -----------------------------------------------------------------------------

void FullScreenGallery::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

// Paging keys are taken even when a zoomed photo keeps them from acting, so they do not reach the
// parent. Home and End work while zoomed too; in an empty list End asks for index -1, which goTo()
// refuses.
void FullScreenGallery::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        closeGallery();
        return;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        if (!m_zoomed)
            step(-1);
        return;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        if (!m_zoomed)
            step(+1);
        return;
    case Qt::Key_Home:
        goTo(0);
        return;
    case Qt::Key_End:
        goTo(count() - 1);
        return;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus:
        // Zooms about the photo's centre; the two factors are inverses. On a video page the key
        // goes on to the base class.
        if (ZoomableImage *photo = currentPhoto()) {
            photo->zoomAt(event->key() == Qt::Key_Minus ? 1 / 1.5 : 1.5, QRectF(photo->rect()).center());
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void FullScreenGallery::wheelEvent(QWheelEvent *event)
{
    // Sideways scrolling (a touchpad swipe, a tilted wheel, or Shift with the
    // wheel) pages through the items; upright scrolling zooms the photo.
    int sideways = event->angleDelta().x();
    if (sideways == 0 && event->modifiers().testFlag(Qt::ShiftModifier))
        sideways = event->angleDelta().y();
    if (sideways == 0 || m_zoomed) {
        event->ignore();
        return;
    }
    // A touchpad sends many small steps, so they are summed until they reach 120, the value of one
    // common wheel notch: three steps of 40 turn one page. The rest is dropped after a page
    // change, so one large step turns one page as well. Positive movement goes back.
    m_sideScroll += sideways;
    if (std::abs(m_sideScroll) >= 120) {
        step(m_sideScroll > 0 ? -1 : +1);
        m_sideScroll = 0;
    }
    event->accept();
}

void FullScreenGallery::mousePressEvent(QMouseEvent *event)
{
    // Taken, so the release (the tap) comes here.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void FullScreenGallery::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    tap(event->position().x());
}

// The author's name is shortened to the width and the bars are placed by hand, so a new size needs
// the full refresh.
void FullScreenGallery::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refreshChrome();
}

void FullScreenGallery::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Without the focus the arrow keys, Escape and the zoom keys would not arrive here until the
    // user clicked.
    setFocus(Qt::OtherFocusReason);
}
