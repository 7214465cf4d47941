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
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

SharePreview::SharePreview(QWidget *context, QStringList files, const std::optional<QString> &caption)
    : QDialog(context ? context->window() : nullptr), m_files(std::move(files))
{
    setObjectName(u"share-preview"_s);
    setWindowTitle(u"Share"_s);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"#share-preview { background: black; } QLabel { color: white; }"_s);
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
    connect(m_draw, &QToolButton::clicked, this,
            [this] { runDetached(draw(), u"attach"_s, u"draw failed"_s); });
    top->addWidget(m_draw);
    column->addLayout(top);
    m_pages = new QStackedWidget(this);
    for (const QString &file : std::as_const(m_files))
        m_pages->addWidget(pageFor(file));
    column->addWidget(m_pages, 1);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 12);
    m_caption = new QLineEdit(caption.value_or(QString()), this);
    m_caption->setObjectName(u"preview-caption"_s);
    m_caption->setPlaceholderText(u"Add a caption…"_s);
    m_caption->setAccessibleName(u"Caption"_s);
    m_caption->setStyleSheet(u"QLineEdit { color: white; background: rgba(255,255,255,30); border: none;"
                             " border-radius: 18px; padding: 8px 14px; }"_s);
    bar->addWidget(m_caption, 1);
    auto *sendButton = new QPushButton(this);
    sendButton->setObjectName(u"preview-send"_s);
    sendButton->setToolTip(u"Send"_s);
    sendButton->setAccessibleName(u"Send"_s);
    sendButton->setIcon(Icons::icon(u"send"_s, Qt::white));
    sendButton->setStyleSheet(DialogStyle::primaryButton());
    connect(sendButton, &QPushButton::clicked, this, &SharePreview::send);
    connect(m_caption, &QLineEdit::returnPressed, this, &SharePreview::send);
    bar->addWidget(sendButton);
    m_badge = new QLabel(this);
    m_badge->setObjectName(u"preview-count"_s);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setMinimumWidth(22);
    m_badge->setStyleSheet(u"QLabel { background: white; color: black; border-radius: 11px; padding: 2px 6px;"
                           " font-weight: 600; }"_s);
    bar->addWidget(m_badge);
    column->addLayout(bar);
    refresh();
}

SharePreview::~SharePreview()
{
    for (const QString &folder : std::as_const(m_temporary))
        PrivateTempFile::remove(folder);
}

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
    if (m_files.size() < 2)
        return {};
    return u"%1 of %2"_s.arg(m_page + 1).arg(m_files.size());
}

void SharePreview::setPage(int page)
{
    m_page = std::clamp(page, 0, int(m_files.size()) - 1);
    refresh();
}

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
}

void SharePreview::send()
{
    const QString caption = m_caption->text().trimmed();
    if (const std::optional<QString> tooLong = captionTooLong(caption)) {
        showSnackBar(this, *tooLong);
        return;
    }
    m_answer = caption;
    accept();
}

QCoro::Task<> SharePreview::draw()
{
    const int page = m_page;
    const QString file = m_files.value(page);
    const QPointer<SharePreview> self(this);
    const std::optional<PrivateTempFile::Written> edited = co_await PhotoEditor::edit(this, file, true);
    if (!edited)
        co_return;
    if (!self || m_files.value(page) != file) {
        PrivateTempFile::remove(edited->folder);
        co_return;
    }
    if (m_temporary.contains(file))
        PrivateTempFile::remove(m_temporary.take(file));
    m_files[page] = edited->file;
    m_temporary.insert(edited->file, edited->folder);
    QWidget *old = m_pages->widget(page);
    m_pages->insertWidget(page, pageFor(edited->file));
    m_pages->removeWidget(old);
    old->deleteLater();
    refresh();
}

void SharePreview::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Right && !m_caption->hasFocus())
        setPage(m_page + 1);
    else if (event->key() == Qt::Key_Left && !m_caption->hasFocus())
        setPage(m_page - 1);
    else
        QDialog::keyPressEvent(event);
}

QCoro::Task<std::optional<QString>> SharePreview::ask(QWidget *context, QStringList &files,
                                                      QHash<QString, QString> &temporary,
                                                      std::optional<QString> caption)
{
    auto *preview = new SharePreview(context, files, caption);
    QPointer<SharePreview> guard(preview);
    co_await SheetDialog::run(preview);
    if (!guard)
        co_return std::nullopt;
    files = guard->m_files;
    temporary.insert(guard->m_temporary);
    guard->m_temporary.clear();
    co_return guard->m_answer;
}
