/*
 * Shows a text file on a page of its own, with actions to copy the text and save the file. Opening
 * the page starts a read: the fetch gives a path, a worker thread reads and decodes the file, and
 * the result picks the failed, empty or text page in a stack that began on loading. Retry takes
 * the same path again, and a flag keeps two reads from overlapping. The page may be destroyed
 * during a read, so the read checks for that before it touches the page again.
 */
#include "features/thread/bubble/contents/TextFileViewer.h"

#include "features/viewers/ViewerSpinner.h"

#include "core/Async.h"
#include "features/media/MediaSaveFlow.h"
#include "features/thread/bubble/contents/FileLooks.h"
#include "services/chats/LongText.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/theme/AppTheme.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtCore/QStringDecoder>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace TextFileViewerParts {

constexpr qsizetype kPiece = 2000;

// The stretches above and below hold the widget in the middle; the layout makes it a child of the
// holder.
QWidget *centred(QWidget *inner, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->addStretch();
    column->addWidget(inner, 0, Qt::AlignHCenter);
    column->addStretch();
    return holder;
}

} // namespace TextFileViewerParts

TextFileViewer::TextFileViewer(const Media &media, std::optional<QString> chatId, Fetch fetch,
                               QWidget *parent)
    : HomePage(media.fileName.value_or(QString()).isEmpty() ? QStringLiteral("Text") : *media.fileName,
               parent),
      m_media(media), m_chatId(std::move(chatId)), m_fetch(std::move(fetch))
{
    setObjectName(QStringLiteral("text-viewer"));
    m_copy = iconButton(QStringLiteral("frames"), QStringLiteral("Copy"), QStringLiteral("text-viewer-copy"),
                        this);
    // Stays off until showText has stored a text to copy.
    m_copy->setEnabled(false);
    connect(m_copy, &QToolButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(m_text);
        showSnackBar(this, QStringLiteral("Copied"));
    });
    addAction(m_copy);
    auto *save = iconButton(QStringLiteral("folder"), QStringLiteral("Save to Downloads"),
                            QStringLiteral("text-viewer-save"), this);
    connect(save, &QToolButton::clicked, this, [this] {
        // Saving works from the media record, not from the text shown, so it does not wait for the
        // read to succeed.
        runDetached(
            MediaSaveFlow::saveMediaToDevice(this, m_media, MediaSaving::SaveTarget::Downloads, m_chatId),
            QStringLiteral("text viewer"), QStringLiteral("save"));
    });
    addAction(save);

    auto *body = new QWidget(this);
    m_pages = new QStackedLayout(body);
    auto *spinner = new ViewerSpinner(32, colors().accent, body);
    spinner->setObjectName(QStringLiteral("text-viewer-loading"));
    spinner->setAccessibleName(QStringLiteral("Loading"));
    m_loading = TextFileViewerParts::centred(spinner, body);
    m_pages->addWidget(m_loading);

    auto *failure = new QWidget(body);
    auto *failureColumn = new QVBoxLayout(failure);
    auto *failureText = new QLabel(QStringLiteral("Couldn't open this file."), failure);
    failureText->setStyleSheet(QStringLiteral("color: %1;").arg(colors().danger.name()));
    failureColumn->addWidget(failureText, 0, Qt::AlignHCenter);
    failureColumn->addSpacing(12);
    auto *retry = new QPushButton(QStringLiteral("Retry"), failure);
    retry->setObjectName(QStringLiteral("text-viewer-retry"));
    connect(retry, &QPushButton::clicked, this, &TextFileViewer::reload);
    failureColumn->addWidget(retry, 0, Qt::AlignHCenter);
    m_failed = TextFileViewerParts::centred(failure, body);
    m_pages->addWidget(m_failed);

    auto *empty = new QLabel(QStringLiteral("This file is empty."), body);
    empty->setStyleSheet(QStringLiteral("color: %1;").arg(colors().textMuted.name()));
    m_empty = TextFileViewerParts::centred(empty, body);
    m_pages->addWidget(m_empty);

    // One paragraph per piece in one read-only text: it lays out only what
    // is in view, and a selection runs across pieces and copies with the
    // usual menu and keys.
    m_list = new QPlainTextEdit(body);
    m_list->setObjectName(QStringLiteral("text-viewer-pieces"));
    m_list->setReadOnly(true);
    m_list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_list->setFont(QFont(QStringLiteral("monospace")));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->document()->setDocumentMargin(16);
    m_pages->addWidget(m_list);
    setBody(body);
    reload();
}

// Bytes that are not valid UTF-8 become replacement characters, so a file in another encoding
// still opens. No member is used, which lets the worker thread call it.
QString TextFileViewer::decode(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

QStringList TextFileViewer::pieces(const QString &text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    for (const TextChunk &chunk : splitLongText(text, {}, TextFileViewerParts::kPiece))
        out.append(chunk.body);
    return out;
}

void TextFileViewer::reload()
{
    if (m_reading)
        return;
    // Set before the read starts and cleared when it ends, so a second Retry in between does
    // nothing.
    m_reading = true;
    m_pages->setCurrentWidget(m_loading);
    runDetached(read(), QStringLiteral("text viewer"), QStringLiteral("read"));
}

QCoro::Task<> TextFileViewer::read()
{
    // The coroutine can outlive the page; after a wait, members may be used only once this pointer
    // has been checked.
    QPointer<TextFileViewer> self(this);
    std::optional<QString> text;
    try {
        const QString path = co_await m_fetch();
        // The worker gets its own copy of the path and nothing of the page, so it can finish after
        // the page is gone.
        text = co_await QtConcurrent::run([path]() -> std::optional<QString> {
            // The size the sender announced chose this viewer; the file on
            // disk is what is read, and only while it stays small.
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || file.size() > FileLooks::kTextViewerLimit)
                return std::nullopt;
            // One byte more than the limit is asked for, so a file that grew after the size check
            // is turned down instead of being shown cut off.
            const QByteArray bytes = file.read(FileLooks::kTextViewerLimit + 1);
            if (bytes.size() > FileLooks::kTextViewerLimit)
                return std::nullopt;
            return TextFileViewer::decode(bytes);
        });
    } catch (...) {
        // An exception from the fetch or the worker ends like an unreadable file, on the failure
        // page.
        text.reset();
    }
    if (!self)
        co_return;
    // Cleared before the result is shown, so that Retry on the failure page can start a new read.
    m_reading = false;
    if (text)
        showText(*text);
    else
        showFailure();
    // Sent after success and failure alike, once the page shows its result; a page destroyed
    // meanwhile sends nothing.
    emit settled();
}

void TextFileViewer::showText(const QString &text)
{
    // Copy takes this whole text, without the breaks put between pieces below; a blank file keeps
    // its spaces here although the empty page is shown.
    m_text = text;
    m_copy->setEnabled(true);
    if (text.trimmed().isEmpty()) {
        m_pages->setCurrentWidget(m_empty);
        return;
    }
    m_list->setPlainText(pieces(text).join(QLatin1Char('\n')));
    m_pages->setCurrentWidget(m_list);
}

void TextFileViewer::showFailure()
{
    m_pages->setCurrentWidget(m_failed);
}
