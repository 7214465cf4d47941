/*
 * Shows files one page at a time over the parent window, with a caption field and a Send button,
 * and hands back the caption together with the file list as it stands at closing. The caller
 * awaits ask(), which runs the dialog and then moves the results out of it. Page i of the stack
 * belongs to entry i of m_files, and m_page selects both; page turns go through setPage() and
 * refresh(), which bring title, buttons and badge in line. Drawing on a picture swaps its file for
 * a newly written one, whose folder the dialog owns until ask() passes it on.
 */
#include "features/attach/SharePreview.h"

#include "core/Async.h"
#include "features/attach/AttachFiles.h"
#include "features/attach/AttachImages.h"
#include "features/attach/PhotoEditor.h"
#include "features/attach/VideoFilePreview.h"
#include "features/viewers/ZoomableImage.h"
#include "services/chats/LongText.h"
#include "services/media/MediaTypes.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QFileInfo>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextDocument>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace SharePreviewLocal {
// How far the count stands out past the Send button's corner.
constexpr int kBadgeOverhang = 9;
} // namespace SharePreviewLocal

using SharePreviewLocal::kBadgeOverhang;

// Builds a page for each file up front, in list order, because draw() and refresh() use the same
// index for the file and its page. The file list is the dialog's own copy, so the caller's list is
// untouched until ask() writes it back.
SharePreview::SharePreview(QWidget *context, QStringList files, const std::optional<QString> &caption)
    : QDialog(context ? context->window() : nullptr), m_files(std::move(files))
{
    setObjectName(u"share-preview"_s);
    setWindowTitle(u"Share"_s);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"#share-preview { background: black; } QLabel { color: white; }"_s);
    // A dialog is a window of its own, so the parent's corner has to be turned into screen
    // coordinates before the dialog can cover it exactly.
    if (QWidget *window = parentWidget())
        setGeometry(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(8, 8, 8, 8);
    auto *discard = PhotoEditor::barButton(this, u"preview-discard"_s, u"Discard"_s, u"close"_s);
    connect(discard, &QToolButton::clicked, this, &QDialog::reject);
    top->addWidget(discard);
    m_title = new QLabel(this);
    m_title->setObjectName(u"preview-title"_s);
    top->addWidget(m_title, 1);
    m_draw = PhotoEditor::barButton(this, u"preview-edit"_s, u"Draw"_s, u"pencil"_s);
    // draw() is a coroutine and a click handler cannot await it, so it runs detached, with the
    // texts given for reporting a failure.
    connect(m_draw, &QToolButton::clicked, this,
            [this] { runDetached(draw(), u"attach"_s, u"draw failed"_s); });
    top->addWidget(m_draw);
    column->addLayout(top);
    m_pages = new QStackedWidget(this);
    for (const QString &file : std::as_const(m_files))
        m_pages->addWidget(pageFor(file));
    // With several files, the pages turn by these buttons, the wheel and the
    // arrow keys.
    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(8, 0, 8, 0);
    m_previous = PhotoEditor::barButton(this, u"preview-previous"_s, u"Previous"_s, u"chevron-left"_s);
    m_next = PhotoEditor::barButton(this, u"preview-next"_s, u"Next"_s, u"chevron-right"_s);
    connect(m_previous, &QToolButton::clicked, this, [this] { setPage(m_page - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { setPage(m_page + 1); });
    middle->addWidget(m_previous);
    middle->addWidget(m_pages, 1);
    middle->addWidget(m_next);
    column->addLayout(middle, 1);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 12);
    m_caption = new QPlainTextEdit(caption.value_or(QString()), this);
    m_caption->setObjectName(u"preview-caption"_s);
    m_caption->setPlaceholderText(u"Add a caption…"_s);
    m_caption->setAccessibleName(u"Caption"_s);
    m_caption->setTabChangesFocus(true);
    m_caption->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_caption->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_caption->setStyleSheet(u"QPlainTextEdit { color: white; background: rgba(255,255,255,30); border: none;"
                             " border-radius: 18px; padding: 4px 10px; }"_s);
    // The filter sees key presses before the text field does, which lets Enter send rather than
    // insert a line break.
    m_caption->installEventFilter(this);
    // One line to start, growing with the text up to four.
    connect(m_caption->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &SharePreview::fitCaption);
    bar->addWidget(m_caption, 1, Qt::AlignBottom);
    auto *sendButton = new QPushButton(this);
    sendButton->setObjectName(u"preview-send"_s);
    sendButton->setToolTip(u"Send"_s);
    sendButton->setAccessibleName(u"Send"_s);
    sendButton->setIcon(Icons::icon(u"send"_s, Qt::white));
    sendButton->setStyleSheet(DialogStyle::primaryButton());
    connect(sendButton, &QPushButton::clicked, this, &SharePreview::send);
    // The count sits on the Send button's top right corner, half over it.
    auto *sendCorner = new QWidget(this);
    auto *cornerLayout = new QHBoxLayout(sendCorner);
    // A child widget is clipped to its parent, so the corner widget leaves 9 pixels free above and
    // to the right of the button for the badge to stand out into.
    cornerLayout->setContentsMargins(0, kBadgeOverhang, kBadgeOverhang, 0);
    cornerLayout->addWidget(sendButton);
    // Installed before m_badge is created, which is why eventFilter() tests m_badge before using
    // it.
    sendCorner->installEventFilter(this);
    bar->addWidget(sendCorner, 0, Qt::AlignBottom);
    m_badge = new QLabel(sendCorner);
    m_badge->setObjectName(u"preview-count"_s);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setMinimumWidth(22);
    m_badge->setStyleSheet(u"QLabel { background: white; color: black; border-radius: 11px; padding: 2px 6px;"
                           " font-weight: 600; }"_s);
    column->addLayout(bar);
    refresh();
    // The opening caption was set before the size signal was connected, so the first height has to
    // be worked out by hand.
    fitCaption();
}

void SharePreview::fitCaption()
{
    // The layout of a plain text edit reports its height in lines, not pixels. An empty caption
    // counts as 1 and six lines are held to 4, after which the field scrolls.
    const int lines = std::clamp(int(std::ceil(m_caption->document()->size().height())), 1, 4);
    const QMargins margins = m_caption->contentsMargins();
    // Turns lines into pixels and adds the space around the text. With a line spacing of 17, a
    // document margin of 4 and no contents margins, two lines give 34 + 8 + 0 + 8 = 50.
    const int height = m_caption->fontMetrics().lineSpacing() * lines +
                       int(2 * m_caption->document()->documentMargin()) + margins.top() + margins.bottom() +
                       8;
    m_caption->setFixedHeight(height);
}

QString SharePreview::caption() const
{
    return m_caption->toPlainText();
}

bool SharePreview::eventFilter(QObject *watched, QEvent *event)
{
    // The badge is in no layout, so it has to be moved again whenever its parent changes size.
    if (m_badge && watched == m_badge->parentWidget() && event->type() == QEvent::Resize)
        placeBadge();
    // Enter sends; Shift+Enter starts a new line.
    if (watched == m_caption && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            // Returning true swallows the key even when send() refuses the caption, so no stray
            // line break is left in the text.
            send();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SharePreview::wheelEvent(QWheelEvent *event)
{
    // What a picture does not take for its zoom turns the page: sideways
    // scrolling, or the wheel over anything else.
    const QPoint delta = event->angleDelta();
    // The larger axis wins and a tie goes to the vertical one: a delta of (30, -120) counts as
    // -120.
    const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    if (m_files.size() < 2 || steps == 0) {
        QDialog::wheelEvent(event);
        return;
    }
    // Fine-grained wheels and touchpads send small deltas, so they add up until they reach 120,
    // one notch of an ordinary wheel. Three events of -50 give -150 and turn one page forward; the
    // sum then restarts at 0 and the extra 30 is dropped. One large delta also turns a single
    // page.
    m_wheel += steps;
    if (std::abs(m_wheel) >= 120) {
        setPage(m_page + (m_wheel < 0 ? 1 : -1));
        m_wheel = 0;
    }
    event->accept();
}

// Removes the folders of drawn-on pictures that were not handed over. After ask() has taken them
// the map is empty and nothing is deleted here.
SharePreview::~SharePreview()
{
    for (const QString &folder : std::as_const(m_temporary))
        PrivateTempFile::remove(folder);
}

// Picks the view by category. A picture that cannot be decoded falls through to the document page,
// so each file gets a page and the indexes stay aligned.
QWidget *SharePreview::pageFor(const QString &file)
{
    const std::optional<MediaCategory> kind = AttachFiles::categoryOf(file);
    if (kind == MediaCategory::Video)
        return new VideoFilePreview(file);
    if (kind == MediaCategory::Image) {
        const QImage image = AttachImages::decodeScaled(file, 2560);
        if (!image.isNull()) {
            // Keyed by the file: a drawn-on picture comes as a new view, unzoomed.
            auto *picture = new ZoomableImage;
            picture->setObjectName(u"preview-image"_s);
            picture->setImage(image);
            picture->setAccessibleName(AttachFiles::nameOf(file));
            picture->setProperty("file", file);
            return picture;
        }
    }
    // A file that no longer exists is shown with size 0.
    const qint64 size = QFileInfo(file).exists() ? QFileInfo(file).size() : 0;
    auto *page = new QWidget;
    page->setObjectName(u"preview-document"_s);
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    auto *icon = new QLabel(page);
    icon->setPixmap(Icons::pixmap(u"document"_s, 64, Qt::white, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    auto *name = new QLabel(AttachFiles::nameOf(file), page);
    name->setObjectName(u"preview-document-name"_s);
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    name->setFont(AppTheme::font(16, QFont::DemiBold));
    auto *bytes = new QLabel(MediaTypes::formatBytes(size), page);
    bytes->setObjectName(u"preview-document-size"_s);
    bytes->setAlignment(Qt::AlignCenter);
    bytes->setStyleSheet(u"color: #bdbdbd;"_s);
    column->addWidget(icon);
    column->addWidget(name);
    column->addWidget(bytes);
    column->addStretch(1);
    return page;
}

QString SharePreview::title() const
{
    // A single file needs no position; with three files, m_page 1 reads "2 of 3".
    if (m_files.size() < 2)
        return {};
    return u"%1 of %2"_s.arg(m_page + 1).arg(m_files.size());
}

void SharePreview::setPage(int page)
{
    // Clamping lets callers ask for m_page - 1 or m_page + 1 without checking the ends: going past
    // the last page stays on it.
    m_page = std::clamp(page, 0, int(m_files.size()) - 1);
    refresh();
}

// Brings everything that depends on m_page or m_files up to date, so it must run after either one
// changes.
void SharePreview::refresh()
{
    m_title->setText(title());
    m_pages->setCurrentIndex(m_page);
    // A video left on another page stops where it was.
    for (int i = 0; i < m_pages->count(); ++i)
        if (auto *video = qobject_cast<VideoFilePreview *>(m_pages->widget(i));
            video && i != m_page && video->isPlaying())
            video->toggle();
    m_draw->setVisible(AttachFiles::categoryOf(m_files.value(m_page)) == MediaCategory::Image);
    m_badge->setText(m_files.size() >= 2 ? QString::number(m_files.size()) : QString());
    m_badge->setVisible(m_files.size() >= 2);
    // Comes after the text is set, since the badge's width depends on the digits in it.
    placeBadge();
    m_previous->setVisible(m_files.size() >= 2);
    m_next->setVisible(m_files.size() >= 2);
    m_previous->setEnabled(m_page > 0);
    m_next->setEnabled(m_page + 1 < m_files.size());
}

void SharePreview::placeBadge()
{
    m_badge->adjustSize();
    // Lines the badge up with the parent's right edge: in a parent 60 wide, a badge of 22 goes to
    // x = 38. Raising it then keeps it above the button.
    m_badge->move(m_badge->parentWidget()->width() - m_badge->width(), 0);
    m_badge->raise();
}

void SharePreview::send()
{
    const QString caption = m_caption->toPlainText().trimmed();
    // A caption that is too long keeps the dialog open with its text intact, so it can be
    // shortened.
    if (const std::optional<QString> tooLong = captionTooLong(caption)) {
        showSnackBar(this, *tooLong);
        return;
    }
    // Set only on this path and before closing, since ask() returns it. An empty caption is still
    // an answer, distinct from cancelling.
    m_answer = caption;
    accept();
}

QCoro::Task<> SharePreview::draw()
{
    // The user may turn the page or close the dialog while the editor is open, so page and file
    // are noted before the wait and the dialog is watched through a QPointer.
    const int page = m_page;
    const QString file = m_files.value(page);
    const QPointer<SharePreview> self(this);
    const std::optional<PrivateTempFile::Written> edited = co_await PhotoEditor::edit(this, file, true);
    if (!edited)
        co_return;
    // If the dialog is gone, or this page has received another file meanwhile, nobody will use the
    // new picture and its folder is removed at once. The test of self must come first, because
    // m_files cannot be read after destruction.
    if (!self || m_files.value(page) != file) {
        PrivateTempFile::remove(edited->folder);
        co_return;
    }
    // Drawing again on an already drawn picture discards the earlier result. A file that came from
    // the caller is not in m_temporary and is left alone.
    if (m_temporary.contains(file))
        PrivateTempFile::remove(m_temporary.take(file));
    m_files[page] = edited->file;
    m_temporary.insert(edited->file, edited->folder);
    QWidget *old = m_pages->widget(page);
    // Inserting pushes the old page to page + 1, and removing it brings the later pages back to
    // their places. The stack does not delete a removed widget, hence deleteLater().
    m_pages->insertWidget(page, pageFor(edited->file));
    m_pages->removeWidget(old);
    old->deleteLater();
    refresh();
}

void SharePreview::keyPressEvent(QKeyEvent *event)
{
    // While the caption has the focus, the arrows are left to move its text cursor.
    if (event->key() == Qt::Key_Right && !m_caption->hasFocus())
        setPage(m_page + 1);
    else if (event->key() == Qt::Key_Left && !m_caption->hasFocus())
        setPage(m_page - 1);
    else
        QDialog::keyPressEvent(event);
}

// files is both input and output: afterwards it names the drawn-on versions in place of the
// originals, even if the user cancelled. temporary gains the folder of each such file, and
// removing them becomes the caller's task.
QCoro::Task<std::optional<QString>> SharePreview::ask(QWidget *context, QStringList &files,
                                                      QHash<QString, QString> &temporary,
                                                      std::optional<QString> caption)
{
    auto *preview = new SharePreview(context, files, caption);
    QPointer<SharePreview> guard(preview);
    co_await SheetDialog::run(preview);
    // The dialog can be destroyed during the wait; files and temporary then stay as they were, and
    // the destructor has removed the drawn pictures.
    if (!guard)
        co_return std::nullopt;
    files = guard->m_files;
    // Entries are added to those the caller already has, so a folder belonging to a file that was
    // drawn over stays listed for the caller to remove.
    temporary.insert(guard->m_temporary);
    // Without this, the destructor would delete the pictures just handed to the caller.
    guard->m_temporary.clear();
    co_return guard->m_answer;
}
