/*
 * Shows what lies behind a share link: one file, a folder to browse, a password or approval gate,
 * or a message that the link is loading, failed or gone. ShareVisit holds the state: clicks and
 * keys become calls on it, and its changed signal leads to rebuild(), which makes a new body for
 * the visit's current view. The entry list and the password field are moved from one body to the
 * next. Countdown ticks take a shorter path through updateCountdown(), which alters the buttons in
 * place. Loading starts with the first show event, and the destructor deletes the visit first.
 */
#include "features/drive/ShareLinkScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/actions/FileActions.h"
#include "features/actions/ReportScreen.h"
#include "features/drive/CloudStorageDialog.h"
#include "features/drive/PublicEntryDelegate.h"
#include "features/drive/TwoLineNameLabel.h"
#include "features/viewers/FullScreenVideo.h"
#include "models/PublicEntriesModel.h"
#include "services/drive/DriveService.h"
#include "services/drive/ShareVisit.h"
#include "services/media/CachedImage.h"
#include "services/media/MediaTypes.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ShareLinkParts {

// The item a download button fetches, for the countdown's redraw.
constexpr char kItemProperty[] = "shareItemId";

QLabel *text(const QString &value, const QColor &color, int size, QWidget *parent = nullptr)
{
    auto *label = new QLabel(value, parent);
    // Owner and file names pass through here; QLabel would otherwise guess at rich text and render
    // markup found in a name.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Bare declarations ending in a semicolon, so that a caller can append more of them, as
    // buildSavedGone() does for the font weight.
    label->setStyleSheet(AppTheme::scaled(u"color: %1; font-size: %2px;"_s.arg(color.name()).arg(size)));
    return label;
}

// Each look draws a 1 px border, so that all stand at one height.
QString filledStyle()
{
    const AppColors &c = colors();
    return DialogStyle::primaryButton() +
           u" QPushButton { border: 1px solid %1; } QPushButton:disabled { border-color: %2; }"_s.arg(
               c.accent.name(), c.textMuted.name());
}

QString textStyle()
{
    return DialogStyle::textButton() + u" QPushButton { border: 1px solid transparent; }"_s;
}

QString outlinedStyle()
{
    const AppColors &c = colors();
    // The accent fills %1 twice, for the border and for the label; the disabled look replaces both
    // with quieter colours.
    return AppTheme::scaled(
        u"QPushButton { border: 1px solid %1; border-radius: 8px; padding: 0 14px; margin: 0; color: %1;"
        " background: transparent; font-size: 13px; font-weight: 600; }"
        "QPushButton:disabled { border-color: %2; color: %3; }"
        "QPushButton:focus { border-width: 2px; }"_s.arg(c.accent.name(), c.divider.name(),
                                                         c.textMuted.name()));
}

// The button is made without a parent, so the caller must add it to a layout, which hands it to
// the page. The height rule is appended after the look's own rules because, between rules of equal
// weight, the later one wins.
QPushButton *button(const QString &label, const QString &name, const QString &style)
{
    auto *b = new QPushButton(label);
    b->setObjectName(name);
    b->setAccessibleName(label);
    // Filled, outlined and text buttons stand side by side at one height.
    b->setStyleSheet(style + AppTheme::scaled(u"QPushButton { padding-top: 0; padding-bottom: 0;"
                                              " min-height: 34px; max-height: 34px; }"_s));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A column at most `width` wide, centred.
QWidget *centred(QWidget *content, int width)
{
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 24, 16, 24);
    row->addStretch(1);
    content->setMaximumWidth(width);
    // The stretch of 100 against 1 on each side gives the content nearly the whole width until it
    // reaches its maximum; only then do the two spacers grow and centre it.
    row->addWidget(content, 100);
    row->addStretch(1);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    // One part of the spare height goes above and two below, so the content sits higher than the
    // middle: of 300 spare pixels, 100 are above it.
    layout->addStretch(1);
    layout->addWidget(holder);
    layout->addStretch(2);
    return column;
}

// The preview of a single shared photo or video: the picture fitted whole
// into a box of its aspect ratio with rounded corners, or the kind's icon
// when it cannot be shown.
class Preview : public QWidget {
public:
    // Starts loading the picture at once and returns without waiting. Until the image arrives, or
    // if loading throws, paintEvent() draws the icon chosen by `video`. The ratio is width over
    // height and must be above zero, since heightForWidth() divides by it; buildPreview() sees to
    // that.
    Preview(QString url, double ratio, bool video, QWidget *parent = nullptr)
        : QWidget(parent), m_ratio(ratio), m_video(video)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(video ? u"Video preview"_s : u"Photo preview"_s);
        // The load may outlast the widget, so the coroutine holds a guarded pointer and tests it
        // after the wait. Pointer and address are passed as parameters, not captured: parameters
        // are copied into the coroutine's frame, while captures would die with the temporary
        // lambda.
        QPointer<Preview> self(this);
        runDetached(
            [](QPointer<Preview> self, QString url) -> QCoro::Task<> {
                try {
                    const QImage image = co_await CachedImage::load(url);
                    if (self) {
                        self->m_image = image;
                        self->update();
                    }
                } catch (...) {
                    // The kind's icon stays.
                }
            }(self, ShareVisit::resolveUrl(url)),
            u"share page"_s, u"preview failed"_s);
    }
    bool hasHeightForWidth() const override { return true; }
    // The height that fits the ratio, at most half the window and at least 80. At 16:9 a width of
    // 640 asks for 360; in a window 600 high it gets 300.
    int heightForWidth(int width) const override
    {
        const int half = window() ? window()->height() / 2 : 400;
        return std::max(80, std::min(int(width / m_ratio), half));
    }
    QSize sizeHint() const override { return {480, heightForWidth(480)}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // This causes a second resize event, but the same width gives the same height again, so it
        // settles there.
        setFixedHeight(heightForWidth(width()));
        // The Play button's layout saw the height before this one: it is
        // centred on the height the preview keeps.
        if (layout())
            layout()->setGeometry(rect());
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(clip, colors().surface);
        p.setClipPath(clip);
        // A null image means that loading is still going on or has failed; both look the same
        // here.
        if (m_image.isNull()) {
            Icons::paint(&p, QRectF(width() / 2.0 - 24, height() / 2.0 - 24, 48, 48),
                         m_video ? u"film"_s : u"image"_s, colors().textMuted);
            return;
        }
        // The picture is scaled to fit whole and is centred, with the surface colour showing
        // beside it where the box has another shape. A 1600 x 900 picture in a 640 x 300 box is
        // drawn 533 x 300, starting 53 pixels from the left.
        const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        p.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
                    m_image);
    }

private:
    double m_ratio;
    bool m_video;
    QImage m_image;
};

// The page went away meanwhile: there is nobody left to report to.
QCoro::Task<> reportVia(QPointer<ShareVisit> visit, QString reason, std::optional<QString> details)
{
    // The reason and details are taken by value so that the coroutine's frame owns them, and are
    // then moved on to the visit.
    if (visit)
        co_await visit->report(std::move(reason), std::move(details));
}

} // namespace ShareLinkParts

// Builds the parts that live as long as the page, wires the visit's signals and puts up a first
// body. The link itself is not loaded here; showEvent() does that.
ShareLinkScreen::ShareLinkScreen(QString code, SaveToDevice saveToDevice, QWidget *parent)
    : HomePage(u"Shared file"_s, parent), m_code(std::move(code)), m_saveToDevice(std::move(saveToDevice))
{
    setObjectName(u"share-link-screen"_s);
    // Both the scope and its drive may be missing. The visit is made all the same, with a null
    // api, so the rest of the page can rely on m_visit being there.
    AppScope *scope = AppScope::of(this);
    DriveService *drive = scope ? scope->drive() : nullptr;
    m_visit = new ShareVisit(drive ? drive->api() : nullptr, m_code, this);
    if (drive)
        connect(drive, &DriveService::driveEvent, m_visit, &ShareVisit::onStorageEvent);
    m_model = new PublicEntriesModel(this);
    m_delegate = new PublicEntryDelegate(m_visit, this);
    auto *report = HomePage::iconButton(u"flag"_s, u"Report"_s, u"share-report"_s, this);
    report->setToolTip(u"Report"_s);
    connect(report, &QToolButton::clicked, this, &ShareLinkScreen::report);
    addAction(report);
    // Kept because rebuild() shows the button only while the visit's view is Ok.
    m_reportButton = report;

    m_list = new QListView(this);
    m_list->setObjectName(u"share-entries"_s);
    m_list->setAccessibleName(u"Shared files"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    PaintedRows::attach(m_list);
    m_list->setFrameShape(QFrame::NoFrame);
    // Rows differ in height, as a name may take one line or two, so the view has to ask for each
    // row's own size.
    m_list->setUniformItemSizes(false);
    // A narrower list may wrap a name onto a second line: the rows are laid out again.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setStyleSheet(u"QListView { background: transparent; outline: none; }"_s);
    // The folder page scrolls as one, the list with its head and "Load more".
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Mouse releases and resizes of the row area arrive at the viewport, key presses at the list
    // itself, so eventFilter() has to watch both.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    m_list->hide();
    // With its scroll bars off, the list must be as tall as its rows together, so added, removed,
    // reset and changed rows each lead to a new measurement.
    for (const auto rowsChanged : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, rowsChanged, this, &ShareLinkScreen::fitEntryList);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ShareLinkScreen::fitEntryList);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &ShareLinkScreen::fitEntryList);
    // Connected after setModel(), because setting a model gives the view a new selection model.
    // The list does not scroll by itself, so when the arrow keys move the current row, the page
    // around it has to be scrolled.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { revealEntry(current); });

    m_password = new QLineEdit(this);
    m_password->setObjectName(u"share-password"_s);
    m_password->setAccessibleName(u"Password"_s);
    m_password->setPlaceholderText(u"Password"_s);
    m_password->setEchoMode(QLineEdit::Password);
    // The typed password shows as "•".
    m_password->setStyleSheet(DialogStyle::sheet() +
                              QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    m_password->setMinimumHeight(38);
    m_password->hide();
    // Return does the same as the Unlock button of buildLocked(). The connection is made once,
    // here, because the field is reused by each locked page.
    connect(m_password, &QLineEdit::returnPressed, this, [this] { m_visit->unlock(m_password->text()); });

    // Rebuilt on the next turn: a button's own click may have changed the visit.
    connect(m_visit, &ShareVisit::changed, this, [this] {
        // Several changes in one turn of the event loop end in a single rebuild: the first sets
        // the flag and queues the call, the others return here.
        if (m_rebuildPending)
            return;
        m_rebuildPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the rebuild, not after it, so that a change signalled while the
                // page is being built queues another one instead of being lost.
                m_rebuildPending = false;
                rebuild();
            },
            Qt::QueuedConnection);
    });
    // A tick alters labels and enabled states only. A full rebuild here would replace the buttons
    // under the pointer at each tick.
    connect(m_visit, &ShareVisit::ticked, this, &ShareLinkScreen::updateCountdown);
    connect(m_visit, &ShareVisit::passwordAccepted, this, [this] {
        if (m_password)
            m_password->clear();
    });
    connect(m_visit, &ShareVisit::downloadReady, this, &ShareLinkScreen::onDownloadReady);
    connect(m_visit, &ShareVisit::saved, this,
            [this] { showSnackBar(this, u"Saved to your storage"_s, 4000); });
    connect(m_visit, &ShareVisit::storageFull, this, [this](const std::optional<QJsonObject> &details) {
        runDetached(FileActions::showStorageFullDialog(this, details), u"share page"_s,
                    u"storage full dialog"_s);
    });
    // Gives the page a body straight away, before anything has been loaded.
    rebuild();
}

ShareLinkScreen::~ShareLinkScreen()
{
    // The visit goes first: its waits end before the page's parts do.
    delete m_visit;
    // Deleting the visit also took it off this page's list of children, so the base destructor
    // does not delete it a second time. The null keeps the old address from being used during the
    // rest of the teardown.
    m_visit = nullptr;
}

void ShareLinkScreen::showEvent(QShowEvent *event)
{
    HomePage::showEvent(event);
    // Show events come again whenever the page is hidden and shown; the link is loaded for the
    // first one only.
    if (m_started)
        return;
    m_started = true;
    // Runs on the next turn, once the show event is finished. With the visit as the timer's
    // context, the call is dropped if the visit is deleted before then.
    QTimer::singleShot(0, m_visit, [visit = m_visit] { visit->load(); });
}

// Describes a shared item as a Media so that the ordinary saving code can take it. The id is
// "share_" and the 40 hex digits of a hash over the link's code and the item's id: the same item
// in the same link gets the same id each time, and through another link a different one.
Media ShareLinkScreen::mediaOf(const QString &code, const PublicItem &item, const QString &url)
{
    Media media;
    // Ids of a stranger's share must never match a file of the user's own.
    media.id =
        u"share_"_s +
        QString::fromLatin1(
            QCryptographicHash::hash((code + u'/' + item.id).toUtf8(), QCryptographicHash::Sha1).toHex());
    media.fileName = item.name;
    media.fileSize = item.size;
    // A missing type and an empty one are treated alike. The generic type that replaces them makes
    // targetOf() choose Downloads.
    media.mimeType =
        item.mimeType.value_or(QString()).isEmpty() ? u"application/octet-stream"_s : *item.mimeType;
    media.createdAt = item.createdAt;
    media.status = u"ready"_s;
    media.url = url;
    return media;
}

// Pictures and videos go to the gallery, everything else to Downloads: "image/png" is a gallery
// file, "audio/mpeg" is not.
MediaSaving::SaveTarget ShareLinkScreen::targetOf(const Media &media)
{
    return media.mimeType.startsWith(u"image/"_s) || media.mimeType.startsWith(u"video/"_s)
               ? MediaSaving::SaveTarget::Gallery
               : MediaSaving::SaveTarget::Downloads;
}

// Each number picks its own singular or plural, and zero counts as plural: 1 and 0 give "1 view ·
// 0 downloads".
QString ShareLinkScreen::countsText(qint64 views, qint64 downloads)
{
    return QString::number(views) + (views == 1 ? u" view"_s : u" views"_s) + u" · "_s +
           QString::number(downloads) + (downloads == 1 ? u" download"_s : u" downloads"_s);
}

// Ends both ways of fetching an item. With `play` set, the address opens in the full-screen player
// and nothing is saved; otherwise the item is handed to the save callback.
void ShareLinkScreen::onDownloadReady(const PublicItem &item, const QString &url, bool play)
{
    if (play) {
        FullScreenVideo::Inputs inputs;
        inputs.url = ShareVisit::resolveUrl(url);
        inputs.title = item.name;
        // The viewer is created only when there is a navigator to push it on; without one, nothing
        // happens.
        if (Navigator *root = Navigator::root())
            root->push(new FullScreenVideo(std::move(inputs)));
        return;
    }
    const Media media = mediaOf(m_code, item, url);
    // The callback may be empty, and calling an empty std::function throws.
    if (m_saveToDevice)
        m_saveToDevice(this, media, targetOf(media));
}

void ShareLinkScreen::report()
{
    // The report may be sent after this page has closed, so the callback keeps a guarded pointer
    // to the visit and nothing of the page itself.
    QPointer<ShareVisit> visit(m_visit);
    ReportSend send = [visit](QString reason, std::optional<QString> details) {
        return ShareLinkParts::reportVia(visit, std::move(reason), std::move(details));
    };
    runDetached(showReportScreen(this, std::move(send), u"Report link"_s), u"share page"_s,
                u"report failed"_s);
}

// Brings the existing buttons up to date with the visit. It runs on each tick and at the end of
// rebuild(), so it must cope with pages that have no download button, no Play button or no visible
// list.
void ShareLinkScreen::updateCountdown()
{
    const QString label = PublicEntryDelegate::downloadLabel(m_visit->secondsLeft());
    for (const QPointer<QPushButton> &b : std::as_const(m_downloadButtons)) {
        if (!b)
            continue;
        b->setText(label);
        b->setAccessibleName(label);
        // The button carries its item's id as a property, set in fileCard(), because the visit
        // decides for each item whether it can be downloaded.
        b->setEnabled(m_visit->canDownload(b->property(ShareLinkParts::kItemProperty).toString()));
    }
    if (m_play)
        m_play->setEnabled(m_visit->secondsLeft() == 0 && !m_visit->busyItem());
    // The folder's rows are painted by the delegate and have no button widgets to change, so their
    // countdown shows only after a repaint.
    if (m_list)
        m_list->viewport()->update();
}

// --- building the page ----------------------------------------------------------------------

void ShareLinkScreen::rebuild()
{
    // The widgets of the old body are about to be replaced, so focus is remembered by object name
    // and given to the new widget of that name at the end.
    QWidget *focused = focusWidget();
    const QString focusName = focused && isAncestorOf(focused) ? focused->objectName() : QString();
    // The list and the password field outlive rebuilds (scroll position, typed text).
    for (QWidget *kept : {static_cast<QWidget *>(m_list.data()), static_cast<QWidget *>(m_password.data())}) {
        if (kept) {
            kept->hide();
            // A widget deletes its children with it, so both are taken out of the old body before
            // it goes. buildFolder() and buildLocked() adopt them again when they need them.
            kept->setParent(this);
        }
    }
    // These refer to the old body's widgets. fileCard() and buildPreview() fill them again for the
    // new one.
    m_downloadButtons.clear();
    m_play = nullptr;
    const std::optional<PublicShare> &share = m_visit->share();
    // Until the visit has a share with an item, as while loading or behind a password, the general
    // title stands.
    setTitle(share && share->item ? share->item->name : u"Shared file"_s);
    m_reportButton->setVisible(m_visit->view() == ShareVisit::View::Ok);
    QWidget *body = nullptr;
    switch (m_visit->view()) {
    case ShareVisit::View::Loading:
        body = new LoadingState(u"Opening link…"_s);
        break;
    case ShareVisit::View::Error:
        // The retry callback belongs to the error view, so it guards the visit with a pointer of
        // its own and does not rely on the page.
        body = new ErrorStateView(m_visit->errorText(), [visit = QPointer<ShareVisit>(m_visit)] {
            if (visit)
                visit->load();
        });
        break;
    case ShareVisit::View::Gone:
        // If the visitor had saved the file before the link ended, the page points to that copy
        // instead of only saying that the link is gone.
        body = m_visit->savedItem() ? buildSavedGone()
                                    : new EmptyStateView(u"This link is no longer available."_s);
        break;
    case ShareVisit::View::Ok:
        body = buildPage();
        break;
    }
    // The old body leaves the page now (it is deleted later), so nothing finds it.
    if (QWidget *old = this->body()) {
        old->hide();
        old->setParent(nullptr);
    }
    setBody(body);
    // Needs the new body in place and its buttons registered; it sets their labels and enabled
    // states from the visit.
    updateCountdown();
    if (!focusName.isEmpty()) {
        // The new page may have no widget of that name, or one that is hidden or disabled, such as
        // a Download button during the countdown. Focus is then left where it is.
        if (QWidget *again = findChild<QWidget *>(focusName);
            again && again->isVisible() && again->isEnabled())
            again->setFocus();
    }
}

// The visit must have a notice, since it is read here without a test; callers check first. With
// `keyed` the label also gets an object name.
QWidget *ShareLinkScreen::noticeLabel(bool keyed)
{
    QLabel *notice = ShareLinkParts::text(*m_visit->notice(), colors().danger, 14);
    if (keyed)
        notice->setObjectName(u"share-notice"_s);
    notice->setAccessibleName(*m_visit->notice());
    return notice;
}

// Used for the Ok view, where the share must be set. A share without an item is still closed to
// the visitor and shows the gate; a folder brings its own scroll area, while a single file is
// wrapped in one here.
QWidget *ShareLinkScreen::buildPage()
{
    const PublicShare &share = *m_visit->share();
    if (!share.item)
        return buildLocked();
    if (share.item->isFolder)
        return buildFolder();
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildFile(*share.item));
    return scroll;
}

// Fixes the list's height to the sum of its rows plus the frame above and below. Rows of 56, 56
// and 72 with no frame make 184; no rows make 0.
void ShareLinkScreen::fitEntryList()
{
    if (!m_list)
        return;
    int height = 0;
    for (int row = 0; row < m_model->rowCount(); ++row)
        height += m_list->sizeHintForRow(row);
    height += 2 * m_list->frameWidth();
    // The minimum is compared too, since a layout may have given the list this height without its
    // being fixed. When both match, nothing is set and no new layout is caused.
    if (m_list->height() != height || m_list->minimumHeight() != height)
        m_list->setFixedHeight(height);
}

// Scrolls the folder page until the given row is in view. It does nothing while the list is
// outside the page, as between two bodies during a rebuild, because the row's position could not
// be mapped then.
void ShareLinkScreen::revealEntry(const QModelIndex &index)
{
    if (!m_folderScroll || !m_list || !index.isValid() || !m_folderScroll->isAncestorOf(m_list))
        return;
    const QRect row = m_list->visualRect(index);
    const QPoint centre = m_list->viewport()->mapTo(m_folderScroll->widget(), row.center());
    // The margin is measured from the row's centre, so half the row and 8 more keep the whole row
    // clear of the edge: 36 for a row 56 high.
    m_folderScroll->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + 8);
}

QWidget *ShareLinkScreen::buildFolder()
{
    const PublicShare &share = *m_visit->share();
    // A rebuild for the folder already shown keeps the place it was scrolled to.
    const bool sameFolder = m_folderScroll && m_folderScrolled == m_visit->folderId();
    // The old page can still be asked, because rebuild() takes it away only after the new one has
    // been built.
    const int keptAt = sameFolder ? m_folderScroll->verticalScrollBar()->value() : 0;
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"share-folder-page"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_folderScroll = scroll;
    m_folderScrolled = m_visit->folderId();
    if (keptAt > 0) {
        // The range grows once the new page is laid out.
        auto *bar = scroll->verticalScrollBar();
        // The handler has to end its own connection, but that handle exists only once connect()
        // has returned, so the two share it through a pointer. If the place was 900 and the range
        // grows first to 400, then to 1200, the bar goes to 400, then to 900, and the connection
        // ends.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(bar, &QScrollBar::rangeChanged, bar, [bar, keptAt, once](int, int max) {
            bar->setValue(std::min(keptAt, max));
            if (max >= keptAt)
                QObject::disconnect(*once);
        });
    }
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);
    auto *head = new QVBoxLayout;
    head->setContentsMargins(16, 0, 16, 0);
    head->setSpacing(8);
    if (const std::optional<QString> &owner = share.owner.displayName; owner && !owner->isEmpty())
        head->addWidget(ShareLinkParts::text(u"Shared by "_s + *owner, colors().textMuted, 14));
    if (m_visit->notice())
        head->addWidget(noticeLabel(true));
    // Breadcrumbs: the shared folder first; the last one is where we are.
    auto *crumbs = new QWidget;
    crumbs->setObjectName(u"share-crumbs"_s);
    crumbs->setAccessibleName(u"Folder path"_s);
    auto *row = new QHBoxLayout(crumbs);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    const QList<PathCrumb> path = share.path.value_or(QList<PathCrumb>());
    // Without a path, the shared folder's own name stands in for the breadcrumbs.
    if (path.isEmpty()) {
        QLabel *name = ShareLinkParts::text(share.item->name, colors().text, 15);
        name->setWordWrap(false);
        row->addWidget(name, 1);
    }
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (i > 0) {
            auto *chevron = new QLabel;
            chevron->setPixmap(
                Icons::pixmap(u"chevron-right"_s, 16, colors().textMuted, devicePixelRatioF()));
            row->addWidget(chevron);
        }
        auto *step = new QPushButton(path.at(i).name);
        step->setObjectName(u"share-crumb-"_s + QString::number(i));
        step->setAccessibleName(path.at(i).name);
        // Where the visitor stands reads as plain text, not as a link.
        step->setStyleSheet(DialogStyle::textButton() +
                            u" QPushButton:disabled { color: %1; }"_s.arg(colors().textMuted.name()));
        step->setEnabled(i + 1 < path.size());
        // The first crumb loads with no folder id, which means the shared folder itself; the
        // others pass their own id. In a path A, B, C, a click on A loads with none, B loads by
        // id, and C is disabled as the current place.
        const std::optional<QString> target = i == 0 ? std::nullopt : std::optional(path.at(i).id);
        connect(step, &QPushButton::clicked, this, [this, target] { m_visit->load(target); });
        row->addWidget(step);
    }
    row->addStretch(1);
    head->addWidget(crumbs);
    column->addLayout(head);
    if (m_visit->refreshing()) {
        auto *bar = new ProgressIndicator;
        bar->setObjectName(u"share-refreshing"_s);
        bar->setState({ProgressIndicator::State::Kind::Bar, std::nullopt});
        bar->setFixedHeight(2);
        column->addWidget(bar);
    }
    m_model->setItems(m_visit->items());
    // While a refresh is running, an empty list may only mean that nothing has arrived yet, so the
    // message waits until it is over.
    const bool empty = m_visit->items().isEmpty() && !m_visit->refreshing();
    if (empty) {
        column->addWidget(new EmptyStateView(u"This folder is empty."_s), 1);
    } else {
        // Setting a parent hides a widget, so the list has to be shown again after it has joined
        // the page.
        m_list->setParent(page);
        column->addWidget(m_list);
        m_list->show();
        // Measured again in its new place. If the layout later changes the viewport's width,
        // eventFilter() measures once more.
        fitEntryList();
    }
    // A cursor means that the folder has further entries; without one the button is left out.
    if (share.nextCursor) {
        QPushButton *more =
            ShareLinkParts::button(u"Load more"_s, u"share-more"_s, ShareLinkParts::textStyle());
        connect(more, &QPushButton::clicked, m_visit, &ShareVisit::loadMore);
        column->addWidget(more, 0, Qt::AlignHCenter);
    }
    // Keeps the rows at the top of a tall page. The empty message takes the spare height itself.
    if (!empty)
        column->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

QWidget *ShareLinkScreen::buildFile(const PublicItem &item)
{
    const PublicShare &share = *m_visit->share();
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);
    if (const std::optional<QString> &owner = share.owner.displayName; owner && !owner->isEmpty())
        column->addWidget(ShareLinkParts::text(u"Shared by "_s + *owner, colors().textMuted, 14));
    if (m_visit->notice())
        column->addWidget(noticeLabel(true));
    // Null for files that are neither photo nor video, and for those without a picture address;
    // the card then stands alone.
    if (QWidget *preview = buildPreview(item))
        column->addWidget(preview);
    column->addWidget(fileCard(item, true));
    column->addStretch(1);
    return page;
}

QWidget *ShareLinkScreen::buildPreview(const PublicItem &item)
{
    const QString mime = item.mimeType.value_or(QString());
    const bool image = mime.startsWith(u"image/"_s);
    const bool video = mime.startsWith(u"video/"_s);
    std::optional<QString> url;
    // A photo uses the full picture once the visit has its address and the thumbnail until then. A
    // video uses its poster first, then the thumbnail.
    if (image)
        url = m_visit->fullPhotoUrl() ? m_visit->fullPhotoUrl() : item.thumbnailUrl;
    else if (video)
        url = item.posterUrl ? item.posterUrl : item.thumbnailUrl;
    if (!url || url->isEmpty())
        return nullptr;
    // Both sides must be at least 1 to be used, which also rules out a division by zero. 1200 x
    // 800 gives 1.5; a missing or zero side falls back to 16:9.
    const double ratio = item.width.value_or(0) >= 1 && item.height.value_or(0) >= 1
                             ? double(*item.width) / double(*item.height)
                             : 16.0 / 9.0;
    auto *preview = new ShareLinkParts::Preview(*url, ratio, video);
    preview->setObjectName(image && m_visit->fullPhotoUrl() ? u"share-photo-full"_s : u"share-preview"_s);
    if (video) {
        auto *play = new QToolButton(preview);
        play->setObjectName(u"share-play"_s);
        play->setToolTip(u"Play"_s);
        play->setAccessibleName(u"Play"_s);
        // The visit may have no busy item at all, and an empty optional equals no id.
        const bool busy = m_visit->busyItem() == item.id;
        // Over the poster in either theme: a white glyph on a disc of the
        // dark set's background, so a light poster cannot swallow it.
        const AppColors &onMedia = AppColors::dark();
        QColor glyph(Qt::white);
        glyph.setAlphaF(0.9f);
        QColor disc = onMedia.background;
        disc.setAlphaF(0.45f);
        play->setFixedSize(56, 56);
        if (busy) {
            auto *spinner = new ProgressIndicator(play);
            spinner->setObjectName(u"share-play-spinner"_s);
            spinner->setState({ProgressIndicator::State::Kind::Spinner, std::nullopt});
            spinner->setColor(glyph);
            (new QVBoxLayout(play))->addWidget(spinner, 0, Qt::AlignCenter);
        } else {
            play->setIcon(Icons::icon(u"play"_s, glyph, 40));
            play->setIconSize(QSize(40, 40));
        }
        // The radius is half of the button's 56, which makes it a circle. The colour is written
        // with its alpha, as the plain colour name would drop it and give a solid disc.
        play->setStyleSheet(u"QToolButton { background: %1; border-radius: 28px; border: none; }"
                            "QToolButton:focus { border: 2px solid %2; }"_s.arg(disc.name(QColor::HexArgb),
                                                                                onMedia.text.name()));
        // The same rule as in updateCountdown(), which goes on applying it at each tick: no
        // countdown running and no item busy.
        play->setEnabled(m_visit->secondsLeft() == 0 && !m_visit->busyItem());
        // The item is captured by value, so a click does not depend on the visit's share staying
        // as it was. The flag asks for playback instead of saving.
        connect(play, &QToolButton::clicked, this, [this, item] { m_visit->download(item, true); });
        auto *centre = new QHBoxLayout(preview);
        centre->addWidget(play, 0, Qt::AlignCenter);
        // Remembered for updateCountdown(); rebuild() forgets it when the page is replaced.
        m_play = play;
    }
    return preview;
}

QWidget *ShareLinkScreen::fileCard(const PublicItem &item, bool stats)
{
    const AppColors &c = colors();
    auto *card = new QFrame;
    card->setObjectName(u"share-file-"_s + item.id);
    card->setAccessibleName(item.name);
    // The rule is tied to the card's object name. Labels are frames as well, and an open rule
    // would give each of them a border and background too.
    card->setStyleSheet(
        u"#share-file-%1 { background: %2; border: 1px solid %3; border-radius: 12px; }"_s.arg(
            item.id, c.surface.name(), c.divider.name()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *icon = new QLabel;
    icon->setPixmap(Icons::pixmap(u"document"_s, 28, c.textMuted, devicePixelRatioF()));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *name = new TwoLineNameLabel(item.name, AppTheme::font(15, QFont::DemiBold), c.text);
    name->setObjectName(u"share-name"_s);
    names->addWidget(name);
    names->addWidget(ShareLinkParts::text(MediaTypes::formatBytes(item.size), c.textMuted, 13));
    if (stats) {
        QLabel *counts =
            ShareLinkParts::text(countsText(item.viewCount, item.downloadCount), c.textMuted, 13);
        counts->setObjectName(u"share-counts"_s);
        names->addWidget(counts);
    }
    top->addLayout(names, 1);
    column->addLayout(top);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton *download =
        ShareLinkParts::button(PublicEntryDelegate::downloadLabel(m_visit->secondsLeft()),
                               u"share-download-"_s + item.id, ShareLinkParts::filledStyle());
    // updateCountdown() reads the id back from here to ask whether this item can be downloaded.
    download->setProperty(ShareLinkParts::kItemProperty, item.id);
    download->setEnabled(m_visit->canDownload(item.id));
    connect(download, &QPushButton::clicked, this, [this, item] { m_visit->download(item); });
    m_downloadButtons.append(download);
    buttons->addWidget(download);
    const bool busy = m_visit->busyItem() == item.id;
    // Cancel appears only on the item that is busy, and only while its download is waiting to be
    // tried again.
    if (busy && m_visit->waitingToRetry()) {
        QPushButton *cancel =
            ShareLinkParts::button(u"Cancel"_s, u"share-cancel"_s, ShareLinkParts::textStyle());
        connect(cancel, &QPushButton::clicked, m_visit, &ShareVisit::cancelWait);
        buttons->addWidget(cancel);
    }
    QPushButton *save = ShareLinkParts::button(u"Save to my storage"_s, u"share-save-"_s + item.id,
                                               ShareLinkParts::outlinedStyle());
    // Only work on this same item blocks saving; the countdown, which holds back downloads, does
    // not.
    save->setEnabled(!busy);
    connect(save, &QPushButton::clicked, this, [this, item] { m_visit->saveToStorage(item); });
    buttons->addWidget(save);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return card;
}

// The page for a share that has no item yet. A required password is asked for first and returns
// early; the access status matters only for links without one.
QWidget *ShareLinkScreen::buildLocked()
{
    const PublicShare &share = *m_visit->share();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const AppColors &c = colors();
    if (share.requiresPassword) {
        column->addWidget(ShareLinkParts::text(u"This link is protected by a password."_s, c.text, 15));
        if (m_visit->notice())
            column->addWidget(noticeLabel(true));
        // Built with each page: the field itself outlives rebuilds.
        QLabel *label = ShareLinkParts::text(u"Password"_s, c.textMuted, 12);
        label->setObjectName(u"share-password-label"_s);
        label->setBuddy(m_password);
        column->addWidget(label);
        // The field is borrowed from the page and keeps the text typed so far. Changing its parent
        // hides it, hence the show() below.
        m_password->setParent(content);
        column->addWidget(m_password);
        m_password->show();
        if (m_visit->passwordError()) {
            QLabel *error = ShareLinkParts::text(*m_visit->passwordError(), c.danger, 13);
            error->setObjectName(u"share-password-error"_s);
            column->addWidget(error);
        }
        QPushButton *unlock =
            ShareLinkParts::button(u"Unlock"_s, u"share-unlock"_s, ShareLinkParts::filledStyle());
        // Disabled while an attempt is under way, so a second click cannot send the password
        // again.
        unlock->setEnabled(!m_visit->unlocking());
        connect(unlock, &QPushButton::clicked, this, [this] { m_visit->unlock(m_password->text()); });
        column->addWidget(unlock, 0, Qt::AlignLeft);
        // The new page is not on screen yet, so focus is asked for on the next turn. By then
        // another rebuild may have hidden the field, or it may be gone; both are tested before
        // focus is set.
        if (!m_password->hasFocus())
            QTimer::singleShot(0, m_password, [field = m_password] {
                if (field && field->isVisible())
                    field->setFocus();
            });
        return ShareLinkParts::centred(content, 420);
    }
    const AccessStatus status = share.accessStatus;
    // A status other than Pending or Declined, including None, gets the general text about
    // approval.
    const QString says =
        status == AccessStatus::Pending    ? u"Request sent. You can open this when the owner approves it."_s
        : status == AccessStatus::Declined ? u"The owner declined your request."_s
                                           : u"The owner has to approve who opens this link."_s;
    QLabel *access = ShareLinkParts::text(says, c.text, 15);
    access->setObjectName(u"share-access-text"_s);
    column->addWidget(access);
    if (m_visit->notice())
        column->addWidget(noticeLabel(false));
    // None offers to send a request and Pending offers to load the link again; Declined has its
    // text and no button.
    if (status == AccessStatus::None) {
        QPushButton *request =
            ShareLinkParts::button(u"Request access"_s, u"share-request"_s, ShareLinkParts::filledStyle());
        // Held back while a request is being sent, so one visitor does not ask twice by a double
        // click.
        request->setEnabled(!m_visit->requesting());
        connect(request, &QPushButton::clicked, m_visit, &ShareVisit::requestAccess);
        column->addWidget(request, 0, Qt::AlignLeft);
    } else if (status == AccessStatus::Pending) {
        QPushButton *again =
            ShareLinkParts::button(u"Check again"_s, u"share-check-again"_s, ShareLinkParts::outlinedStyle());
        connect(again, &QPushButton::clicked, this, [this] { m_visit->load(); });
        column->addWidget(again, 0, Qt::AlignLeft);
    }
    return ShareLinkParts::centred(content, 420);
}

// Replaces the plain "no longer available" message when the visitor has a saved copy. The visit's
// saved item must be set; rebuild() tests it before calling.
QWidget *ShareLinkScreen::buildSavedGone()
{
    const AppColors &c = colors();
    auto *content = new QWidget;
    content->setObjectName(u"share-gone-saved"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *icon = new QLabel;
    icon->setPixmap(Icons::pixmap(u"cloud-done"_s, 48, c.accent, devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *title = ShareLinkParts::text(u"The sender removed this file"_s, c.text, 17);
    // Appended to the declarations that text() set; a sheet with the weight alone would drop the
    // colour and size.
    title->setStyleSheet(title->styleSheet() + u" font-weight: 600;"_s);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    // A missing name, or one that is not a string, reads as empty, and the sentence then says
    // "this file".
    const QString name = m_visit->savedItem()->value(u"name"_s).toString();
    QLabel *body = ShareLinkParts::text(
        u"You saved it in your storage as \""_s + (name.isEmpty() ? u"this file"_s : name) +
            u"\", so it is still yours. Share it from there with your own link."_s,
        c.textMuted, 14);
    body->setObjectName(u"share-gone-text"_s);
    body->setAlignment(Qt::AlignCenter);
    column->addWidget(body);
    QPushButton *open =
        ShareLinkParts::button(u"Open my storage"_s, u"share-open-saved"_s, ShareLinkParts::filledStyle());
    open->setIcon(Icons::icon(u"folder"_s, Qt::white, 18));
    connect(open, &QPushButton::clicked, this, [this] { openCloudStorage(this, DriveSection::All); });
    column->addWidget(open, 0, Qt::AlignHCenter);
    return ShareLinkParts::centred(content, 420);
}

// --- the folder's entries -----------------------------------------------------------------------

void ShareLinkScreen::activateEntry(int row, bool save)
{
    // With no current entry the row is -1, so the key handler can pass it on unchecked.
    if (row < 0 || row >= m_model->rowCount())
        return;
    // Copied, not referenced: the call on the visit may lead to the model's items being replaced.
    const PublicItem item = m_model->itemAt(row);
    // Folders come first, so the save flag has no effect on them: the save shortcut on a folder
    // opens it, as Enter does.
    if (item.isFolder)
        m_visit->load(item.id);
    else if (save)
        m_visit->saveToStorage(item);
    else
        m_visit->download(item);
}

// Gives the painted rows their clicks and keys. Returning true ends the event here; false, or the
// base class at the end, lets it go on to the list.
bool ShareLinkScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (m_list && watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint pos = mouse->position().toPoint();
        const QModelIndex index = m_list->indexAt(pos);
        // Other mouse buttons and clicks outside the rows are left to the list.
        if (mouse->button() != Qt::LeftButton || !index.isValid())
            return false;
        const PublicItem item = m_model->itemAt(index.row());
        // The buttons in a row are only painted, so the delegate, which knows their places, says
        // which one lies under the pointer within the row's rectangle.
        switch (m_delegate->hitAt(m_list->visualRect(index), index, pos)) {
        case PublicEntryDelegate::Hit::Open:
            m_visit->load(item.id);
            return true;
        case PublicEntryDelegate::Hit::Download:
            m_visit->download(item);
            return true;
        case PublicEntryDelegate::Hit::Cancel:
            m_visit->cancelWait();
            return true;
        case PublicEntryDelegate::Hit::Save:
            m_visit->saveToStorage(item);
            return true;
        // The row was hit beside its buttons; the list handles the release as usual.
        case PublicEntryDelegate::Hit::None:
            return false;
        }
    }
    // A narrower list may wrap a name onto a second line: the rows grow.
    // (The rows are measured at the viewport's width, set after the list's.)
    if (m_list && watched == m_list->viewport() && event->type() == QEvent::Resize &&
        static_cast<QResizeEvent *>(event)->oldSize().width() != m_list->viewport()->width())
        fitEntryList();
    if (m_list && watched == m_list && event->type() == QEvent::KeyPress) {
        // Enter opens a folder or downloads a file; Ctrl+S saves it to the
        // drive; Escape stops a download that waits.
        auto *key = static_cast<QKeyEvent *>(event);
        const int row = m_list->currentIndex().row();
        // The key is used up even when no entry is current, as activateEntry() then does nothing.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            activateEntry(row);
            return true;
        }
        // Compared with the platform's own save shortcut, which is Command+S on macOS.
        if (key->matches(QKeySequence::Save)) {
            activateEntry(row, true);
            return true;
        }
        // Escape is taken only while a download waits; at other times it goes on to the base class
        // and the list.
        if (key->key() == Qt::Key_Escape && m_visit->waitingToRetry()) {
            m_visit->cancelWait();
            return true;
        }
    }
    return HomePage::eventFilter(watched, event);
}
