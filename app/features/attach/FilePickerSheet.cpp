/*
 * Shows a bottom sheet with two pages of file rows, one with the recent files and one with the
 * app's own, and closes it with the files to send. Both lists share m_ticked, the record of what
 * is selected; the boxes are redrawn from it by refreshTicks, so a selection can span the pages.
 * Lists are filled by loadList, which swaps in loading, error and empty views. Ticked files and
 * files from the system's dialog both end in finish, which makes plain copies, notes the picked
 * paths as recent, sets m_result and accepts. Coroutines check that the sheet still exists after a
 * wait before touching it.
 */
#include "features/attach/FilePickerSheet.h"

#include "core/Async.h"
#include "features/attach/AttachImages.h"
#include "features/attach/FilePicking.h"
#include "features/attach/FileRowDelegate.h"
#include "features/thread/bubble/contents/FileLooks.h"
#include "services/media/MediaTypes.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SectionTextArea.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace FilePickerSheetLocal {

// Holds a row's file path, by which the click and change handlers find the row in m_ticked.
constexpr int kPathRole = Qt::UserRole + 1;

// The 44 × 44 leading square: the picture itself, else the type's tile.
QIcon thumbnailFor(const PickableFile &row, qreal ratio)
{
    // Sized in device pixels and painted in logical ones: at a ratio of 2 the pixmap is 88 × 88,
    // while the drawing below still works in a 44 × 44 square.
    QPixmap square(QSize(44, 44) * ratio);
    square.setDevicePixelRatio(ratio);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 44, 44), 8, 8);
    painter.setClipPath(clip);
    QImage picture;
    if (MediaTypes::mimeTypeForFilename(row.name).startsWith(u"image/"_s))
        picture = AttachImages::decodeScaled(row.path, 88);
    if (!picture.isNull()) {
        // Fills the square and centres the overflow, which the clip cuts off. An 80 × 40 picture
        // becomes 88 × 44 and is drawn from x = -22.
        const QSizeF size = QSizeF(picture.size()).scaled(QSizeF(44, 44), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(QPointF((44 - size.width()) / 2, (44 - size.height()) / 2), size), picture);
    } else {
        painter.fillRect(QRectF(0, 0, 44, 44), colors().accent);
        // The type's own icon: a picture that does not decode, a film, a note, a document.
        const QString icon = FileLooks::mimeIconName(MediaTypes::mimeTypeForFilename(row.name));
        Icons::paint(&painter, QRectF(10, 10, 24, 24), icon, Qt::white);
    }
    return QIcon(square);
}

QListWidget *fileList(QWidget *parent, const QString &name)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(name);
    list->setIconSize(QSize(44, 44));
    list->setFrameShape(QFrame::NoFrame);
    list->setUniformItemSizes(true);
    list->setSpacing(2);
    // Rows are picked by their check boxes, so the list's own selection stays off.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setItemDelegate(new FileRowDelegate(list));
    return list;
}

// A file list with its loading, error and empty views in its place.
StateStack *listStates(QListWidget *list, QWidget *parent)
{
    auto *states = new StateStack(parent);
    states->setObjectName(list->objectName() + u"-state"_s);
    list->setParent(states);
    states->addWidget(list);
    return states;
}

} // namespace FilePickerSheetLocal

using namespace FilePickerSheetLocal;

// The recent loader reads the account and downloads from the members when it is called, not from
// the constructor's arguments, which have been moved from by then.
FilePickerSheet::FilePickerSheet(QWidget *context, QString accountId, QList<Download> downloads,
                                 QStringList mediaPaths)
    : BottomSheet(context, 0.7, {0.4, 0.7, 1.0}), m_accountId(std::move(accountId)),
      m_downloads(std::move(downloads)), m_mediaPaths(std::move(mediaPaths)),
      m_loadRecent([this] { return RecentFiles::load(m_accountId, m_downloads); })
{
    setObjectName(u"file-picker-sheet"_s);
    setWindowTitle(u"Select file"_s);
    const AppColors &c = colors();

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 4, 16, 8);
    m_back = new QToolButton(this);
    m_back->setObjectName(u"file-picker-back"_s);
    m_back->setToolTip(u"Back"_s);
    m_back->setAccessibleName(u"Back"_s);
    m_back->setAutoRaise(true);
    m_back->setIcon(Icons::icon(u"back"_s, c.text));
    connect(m_back, &QToolButton::clicked, this, &FilePickerSheet::showHome);
    header->addWidget(m_back);
    m_title = new QLabel(u"Select file"_s, this);
    m_title->setObjectName(u"file-picker-title"_s);
    m_title->setFont(AppTheme::font(18, QFont::DemiBold));
    header->addWidget(m_title, 1);
    body()->addLayout(header);
    m_error = new QLabel(this);
    m_error->setObjectName(u"file-picker-error"_s);
    m_error->setContentsMargins(16, 0, 16, 6);
    m_error->setStyleSheet(u"color: %1;"_s.arg(c.danger.name()));
    m_error->hide();
    body()->addWidget(m_error);

    m_pages = new QStackedWidget(this);
    // homePage also creates m_recentList and its states, so it has to run before the connections
    // and showHome below. Pages are switched by index: home is added first as 0, the own files
    // second as 1.
    m_pages->addWidget(homePage());
    auto *own = new QWidget(m_pages);
    auto *ownColumn = new QVBoxLayout(own);
    ownColumn->setContentsMargins(8, 0, 8, 0);
    m_ownList = fileList(own, u"file-picker-own"_s);
    m_ownStates = listStates(m_ownList, own);
    ownColumn->addWidget(m_ownStates, 1);
    m_pages->addWidget(own);
    body()->addWidget(m_pages, 1);

    m_sendBar = new QWidget(this);
    m_sendBar->setObjectName(u"file-picker-send-bar"_s);
    auto *bar = new QHBoxLayout(m_sendBar);
    bar->setContentsMargins(12, 8, 12, 12);
    SectionTextArea::Options caption;
    caption.hint = u"Add a caption…"_s;
    // One line that grows with the text up to four.
    caption.maxLines = 4;
    m_caption = new SectionTextArea(caption, m_sendBar);
    m_caption->setObjectName(u"file-picker-caption"_s);
    m_caption->layout()->setContentsMargins(0, 0, 0, 0);
    m_caption->input()->setAccessibleName(u"Caption"_s);
    bar->addWidget(m_caption, 1, Qt::AlignBottom);
    m_send = new QPushButton(m_sendBar);
    m_send->setObjectName(u"file-picker-send"_s);
    m_send->setToolTip(u"Send"_s);
    m_send->setAccessibleName(u"Send"_s);
    m_send->setStyleSheet(DialogStyle::primaryButton());
    m_send->setIcon(Icons::icon(u"send"_s, Qt::white));
    m_send->setFixedSize(56, 40);
    // The count of ticked rows rides on the button's corner.
    m_sendBadge = new QLabel(m_send);
    m_sendBadge->setObjectName(u"file-picker-send-badge"_s);
    m_sendBadge->setTextFormat(Qt::PlainText);
    m_sendBadge->setAlignment(Qt::AlignCenter);
    // The badge lies over the button, so clicks on it have to pass through to send.
    m_sendBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_sendBadge->setStyleSheet(AppTheme::scaled(
        u"background: %1; color: white; border-radius: 8px; padding: 0 4px; font-size: 11px; "
        "font-weight: 600; min-height: 16px; min-width: 8px;"_s.arg(c.danger.name())));
    connect(m_send, &QPushButton::clicked, this,
            [this] { runDetached(sendTicked(), u"attach"_s, u"send failed"_s); });
    bar->addWidget(m_send, 0, Qt::AlignBottom);
    body()->addWidget(m_sendBar);

    // Both lists get the same handlers and change the one m_ticked, so a file present in both is
    // ticked in both.
    for (QListWidget *list : {m_recentList, m_ownList}) {
        connect(list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
            // itemChanged also reports changes other than the box. The file is toggled when the
            // box and m_ticked disagree, as after Space, so that updates already in line do not
            // flip it back.
            const QString path = item->data(kPathRole).toString();
            if ((item->checkState() == Qt::Checked) != m_ticked.contains(path))
                toggle(path);
        });
        // Enter on a row toggles it; a double click is two clicks already.
        connect(list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
            if (QGuiApplication::mouseButtons() == Qt::NoButton)
                toggle(item->data(kPathRole).toString());
        });
        // A click anywhere on the row, its trailing box included, toggles it
        // (the delegate leaves clicks to the list; Space reaches itemChanged).
        connect(list, &QListWidget::itemClicked, this,
                [this](QListWidgetItem *item) { toggle(item->data(kPathRole).toString()); });
    }
    // Puts the title, back button and send bar in their starting state. It ends in refreshTicks,
    // so both lists and the send bar must exist by now.
    showHome();
    runDetached(loadRecent(), u"attach"_s, u"recent files failed"_s);
}

QWidget *FilePickerSheet::homePage()
{
    // The whole page scrolls, the source rows together with the recent files.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(8, 0, 8, 8);
    auto row = [this](const QString &key, const QString &title, const QString &subtitle, const QString &icon,
                      const QColor &tile, std::function<void()> tap) {
        SettingsRow::Options options;
        options.icon = Icons::icon(icon, Qt::white);
        options.iconColor = tile;
        options.title = title;
        options.subtitle = subtitle;
        options.onTap = std::move(tap);
        options.chevron = false;
        auto *made = new SettingsRow(options, this);
        made->setObjectName(u"file-picker-"_s + key);
        made->setAccessibleName(title);
        return made;
    };
    // The two rows that open the system's dialog differ in the flag they pass to pickSystem; the
    // middle one switches the page inside this sheet.
    QList<QWidget *> rows{
        row(u"storage"_s, u"Internal storage"_s, u"Browse your files"_s, u"folder"_s,
            QColor(0x1E, 0x88, 0xE5),
            [this] { runDetached(pickSystem(false), u"attach"_s, u"pick failed"_s); }),
        row(u"kestrano"_s, u"Kestrano"_s, u"Files you sent and downloaded"_s, u"send"_s,
            QColor(0x00, 0x89, 0x7B), [this] { showOwnFiles(); }),
        row(u"gallery"_s, u"Gallery"_s, u"Send photos and videos without compression"_s, u"gallery"_s,
            QColor(0x43, 0xA0, 0x47),
            [this] { runDetached(pickSystem(true), u"attach"_s, u"pick failed"_s); }),
    };
    column->addWidget(new SettingsSection({}, rows, page));
    auto *recentTitle = new QLabel(u"Recent files"_s, page);
    // Titled like every settings section: accent, 15 px semi-bold.
    recentTitle->setObjectName(u"file-picker-recent-title"_s);
    recentTitle->setFont(AppTheme::font(15, QFont::DemiBold));
    recentTitle->setContentsMargins(8, 12, 8, 8);
    recentTitle->setStyleSheet(u"color: %1;"_s.arg(colors().accent.name()));
    column->addWidget(recentTitle);
    m_recentList = fileList(page, u"file-picker-recent"_s);
    m_recentStates = listStates(m_recentList, page);
    m_recentStates->setMinimumHeight(240);
    column->addWidget(m_recentStates, 1);
    scroll->setWidget(page);
    return scroll;
}

QCoro::Task<std::optional<AttachResult>>
FilePickerSheet::ask(QWidget *context, QString accountId, QList<Download> downloads, QStringList mediaPaths)
{
    auto *sheet =
        new FilePickerSheet(context, std::move(accountId), std::move(downloads), std::move(mediaPaths));
    // The sheet may be gone once the dialog has run; that counts as no answer, like a dismissal.
    QPointer<FilePickerSheet> guard(sheet);
    co_await SheetDialog::run(sheet);
    co_return guard ? guard->m_result : std::nullopt;
}

QString FilePickerSheet::errorText() const
{
    // isHidden tells whether the label itself was hidden, not whether it is on screen, so the text
    // is also reported while the sheet is not shown.
    return m_error->isHidden() ? QString() : m_error->text();
}

void FilePickerSheet::fill(QListWidget *list, const QList<PickableFile> &rows)
{
    // Without this, setting the path of an already ticked file before its check mark would look
    // like a box being cleared, and the itemChanged handler would untick the file.
    const QSignalBlocker quiet(list);
    list->clear();
    for (const PickableFile &row : rows) {
        auto *item = new QListWidgetItem(list);
        item->setText(row.name + u"\n"_s + MediaTypes::formatBytes(row.size) + u" · "_s +
                      row.at.toLocalTime().toString(u"yyyy-MM-dd"_s));
        item->setIcon(thumbnailFor(row, devicePixelRatioF()));
        item->setData(kPathRole, row.path);
        // Screen readers get the name alone, without the size and date that share the visible
        // text.
        item->setData(Qt::AccessibleTextRole, row.name);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // Ticks come from m_ticked, so they survive a reload. A ticked path missing from the new
        // rows stays selected although no row here shows it.
        item->setCheckState(m_ticked.contains(row.path) ? Qt::Checked : Qt::Unchecked);
        item->setSizeHint(QSize(0, 56));
    }
}

// Loads one list and shows how that went. The Listing is taken by value, so its loader and text
// live in this coroutine for as long as the load runs.
QCoro::Task<> FilePickerSheet::loadList(Listing listing)
{
    const QPointer<FilePickerSheet> self(this);
    listing.states->showState(new LoadingState(u"Loading files…"_s));
    QList<PickableFile> rows;
    // Carries the failure out of the catch block, so one check of self covers both outcomes before
    // the sheet is touched.
    bool failed = false;
    try {
        rows = co_await listing.load();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        // The retry asks for this same list again.
        listing.states->showState(new ErrorStateView(u"Couldn't load files."_s, [this, listing] {
            runDetached(loadList(listing), u"attach"_s, u"file list failed"_s);
        }));
        co_return;
    }
    fill(listing.list, rows);
    listing.states->showState(rows.isEmpty() ? new EmptyStateView(listing.emptyText) : nullptr, listing.list);
}

QCoro::Task<> FilePickerSheet::loadRecent()
{
    // The loader is copied into the Listing here, which is why a new one takes effect at the next
    // load and not in one already running.
    co_await loadList({m_recentStates, m_recentList, u"No recent files"_s, m_loadRecent});
}

QCoro::Task<> FilePickerSheet::loadOwn()
{
    // The lambda is itself a coroutine and reaches this through its closure. The closure sits in
    // the Listing that loadList holds, so it outlives the wait.
    co_await loadList({m_ownStates, m_ownList, u"No files from Kestrano yet"_s,
                       [this]() -> QCoro::Task<QList<PickableFile>> {
                           co_return RecentFiles::ownFiles(m_downloads, m_mediaPaths);
                       }});
}

void FilePickerSheet::showOwnFiles()
{
    // The ticks are left alone, so files chosen on the home page stay selected here. The list is
    // loaded afresh on each visit.
    m_own = true;
    m_back->show();
    m_title->setText(u"Kestrano"_s);
    m_pages->setCurrentIndex(1);
    runDetached(loadOwn(), u"attach"_s, u"own files failed"_s);
}

void FilePickerSheet::showHome()
{
    m_own = false;
    m_back->hide();
    m_title->setText(u"Select file"_s);
    m_pages->setCurrentIndex(0);
    refreshTicks();
}

void FilePickerSheet::toggle(const QString &path)
{
    // m_ticked keeps the order of ticking and holds a path at most once. With 10 files ticked a
    // further one is not added, while unticking still works.
    if (m_ticked.contains(path))
        m_ticked.removeAll(path);
    else if (m_ticked.size() < kMaxTicked)
        m_ticked.append(path);
    // Runs even when nothing was added: Space on an eleventh row has already checked its box, and
    // this clears it again.
    refreshTicks();
}

void FilePickerSheet::refreshTicks()
{
    for (QListWidget *list : {m_recentList, m_ownList}) {
        // The boxes are being set to what m_ticked already says, so the handlers have nothing to
        // learn from these changes.
        const QSignalBlocker quiet(list);
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem *item = list->item(i);
            item->setCheckState(m_ticked.contains(item->data(kPathRole).toString()) ? Qt::Checked
                                                                                    : Qt::Unchecked);
        }
    }
    m_sendBar->setVisible(!m_ticked.isEmpty());
    m_sendBadge->setText(QString::number(m_ticked.size()));
    // Resized to the new number before it is moved, as the position depends on its width: a badge
    // 16 px wide on the 56 px button starts at x = 38, which leaves 2 px at the right.
    m_sendBadge->adjustSize();
    m_sendBadge->move(m_send->width() - m_sendBadge->width() - 2, 2);
    m_send->setAccessibleDescription(u"%1 selected"_s.arg(m_ticked.size()));
}

QCoro::Task<> FilePickerSheet::pickSystem(bool gallery)
{
    const QPointer<FilePickerSheet> self(this);
    try {
        const QStringList picked = co_await FilePicking::pickWithFilePicker(this, gallery);
        if (!self)
            co_return;
        // These files go without a caption, even if one was typed for the ticked rows. A dialog
        // that returned no paths ends in finish too, which then leaves the sheet open.
        co_await finish(picked, std::nullopt);
    } catch (...) {
        // A failure while finishing the picked files lands here as well and shows the same
        // message.
        if (self) {
            m_error->setText(u"Couldn't open the file picker."_s);
            m_error->show();
        }
    }
}

QCoro::Task<> FilePickerSheet::sendTicked()
{
    const QString caption = m_caption->text().trimmed();
    // A caption of blanks is passed on as none. The ticked paths are handed over by value, so
    // ticking during the wait does not change what is being sent.
    co_await finish(m_ticked, caption.isEmpty() ? std::nullopt : std::optional(caption));
}

QCoro::Task<> FilePickerSheet::finish(QStringList paths, std::optional<QString> caption)
{
    // m_finishing turns away a second call, such as another click on send, while the copies are
    // still being made.
    if (paths.isEmpty() || m_finishing)
        co_return;
    m_finishing = true;
    const QPointer<FilePickerSheet> self(this);
    QStringList plain;
    QStringList opened;
    // The results come as pairs of a picked path and its plain copy, and both lists are filled
    // from the same pair, so a path that comes back without one is in neither.
    for (const auto &[picked, copy] : co_await RecentFiles::plainCopies(paths)) {
        opened.append(picked);
        plain.append(copy);
    }
    if (!self)
        co_return;
    m_finishing = false;
    // No file came back with a copy: the sheet stays open with its ticks, and sending can be tried
    // again.
    if (plain.isEmpty())
        co_return;
    // The sealed paths are what the person picked; their plain copies come and go.
    if (!m_accountId.isEmpty())
        co_await RecentFiles::add(m_accountId, opened);
    if (!self)
        co_return;
    // The result carries the plain copies, not the picked paths. It has to be set before accept,
    // because ask reads it once the dialog has ended.
    m_result = AttachResult{std::nullopt, plain, caption, true};
    accept();
}
