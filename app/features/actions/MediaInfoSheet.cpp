/*
 * Shows the facts of a message's file and, for a file of the user's own, whether a copy is in the
 * cloud drive and how its share links are doing. The lookup's state is kept in m_drive, m_error,
 * m_saved and the link counters; loadDriveNow sets them and then calls rebuild, which makes the
 * whole content anew from them. The constructor either starts that lookup, which begins by showing
 * a spinner, or calls rebuild directly. "Retry" runs the same lookup again.
 */
#include "features/actions/MediaInfoSheet.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "services/drive/DriveService.h"
#include "services/media/MediaTypes.h"
#include "services/session/SessionService.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace MediaInfoSheetParts {

constexpr int kSpinnerSide = 20;

// Plain text keeps markup in file names, sender labels and server messages from being interpreted:
// a file called "<b>a</b>" shows just like that. The label has no parent yet, so the caller must
// put it into a layout or give it one.
QLabel *label(const QString &text, const QColor &color, int size)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: %2px;").arg(color.name()).arg(size)));
    return label;
}

// A fact: the label in a column 104 wide, then the value.
QWidget *factRow(const QString &name, const QString &value)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("media-info-") + name);
    row->setAccessibleName(name + QStringLiteral(": ") + value);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(0);
    QLabel *key = label(name, colors().textMuted, 14);
    key->setFixedWidth(104);
    key->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    line->addWidget(key, 0, Qt::AlignTop);
    QLabel *text = label(value, colors().text, 14);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(text, 1);
    return row;
}

// The rule is one pixel high; the 24-pixel holder around it supplies the space above and below.
QWidget *divider()
{
    auto *holder = new QWidget;
    holder->setFixedHeight(24);
    auto *line = new QVBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    auto *rule = new QFrame(holder);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(colors().divider.name()));
    line->addWidget(rule, 0, Qt::AlignVCenter);
    return holder;
}

// Adds a plain "s" for every count but 1: "0 views", "1 view", 2 gives "2 views". It suits only
// words with a regular plural.
QString counted(qint64 count, const QString &one)
{
    return QString::number(count) + QLatin1Char(' ') + one + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace MediaInfoSheetParts

MediaInfoSheet::MediaInfoSheet(QWidget *context, ChatsStore *store, Message message, bool mine,
                               std::function<void()> seenBy, QString senderLabel)
    : QDialog(context ? context->window() : nullptr), m_store(store), m_message(std::move(message)),
      m_mine(mine), m_seenBy(std::move(seenBy)), m_senderLabel(std::move(senderLabel))
{
    setObjectName(QStringLiteral("media-info-sheet"));
    setWindowTitle(QStringLiteral("Info"));
    setAccessibleName(QStringLiteral("File info"));
    setStyleSheet(DialogStyle::sheet());
    setMinimumWidth(360);
    // The layout must exist before the branch below, because both paths lead to rebuild, which
    // adds the content to layout().
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (ownFile())
        loadDrive();
    else
        rebuild();
}

QCoro::Task<> MediaInfoSheet::show(QWidget *context, ChatsStore *store, Message message, bool mine,
                                   std::function<void()> seenBy, QString senderLabel)
{
    auto *sheet = new MediaInfoSheet(context, store, std::move(message), mine, std::move(seenBy),
                                     std::move(senderLabel));
    co_await SheetDialog::run(sheet);
}

// Decides both whether the lookup starts and whether the Cloud Storage section is shown, so the
// two stay in step. A file forwarded from another user does not count as the user's own, even in a
// message they sent. The media is checked for presence before isReady is asked.
bool MediaInfoSheet::ownFile() const
{
    return m_mine && !m_message.extra().forwardedFromUserId && m_message->media &&
           m_message->media->isReady();
}

// Name, type and size are listed for every file, with "Untitled" for a missing or empty name. A
// missing or zero duration leaves its row out, and the dimensions need both width and height above
// zero.
QList<QPair<QString, QString>> MediaInfoSheet::mediaFacts(const Media &media)
{
    QList<QPair<QString, QString>> facts;
    const QString name = media.fileName.value_or(QString());
    facts.append({QStringLiteral("Name"), name.isEmpty() ? QStringLiteral("Untitled") : name});
    facts.append({QStringLiteral("Type"), fileTypeLabel(media.mimeType, media.fileName)});
    facts.append({QStringLiteral("Size"), MediaTypes::formatBytes(media.fileSize)});
    if (media.durationSeconds.value_or(0) > 0)
        facts.append({QStringLiteral("Duration"), MediaTypes::formatDuration(*media.durationSeconds)});
    if (media.width.value_or(0) > 0 && media.height.value_or(0) > 0)
        facts.append({QStringLiteral("Dimensions"), QString::number(*media.width) + QStringLiteral(" × ") +
                                                        QString::number(*media.height)});
    return facts;
}

// Joins a kind from the first half of the MIME type with a short form from the last piece of the
// second half. "image/svg+xml" gives "Photo · XML". "application/octet-stream" ends in "stream",
// which tells nothing, so the file name's extension is used: "report.pdf" gives "File · PDF".
QString MediaInfoSheet::fileTypeLabel(const QString &mimeType, const std::optional<QString> &fileName)
{
    // Parameters ("; charset=utf-8") say nothing of the type.
    const QString type = mimeType.section(QLatin1Char(';'), 0, 0).trimmed();
    const QString major = type.section(QLatin1Char('/'), 0, 0);
    const QString kind = major == QLatin1String("image")   ? QStringLiteral("Photo")
                         : major == QLatin1String("video") ? QStringLiteral("Video")
                         : major == QLatin1String("audio") ? QStringLiteral("Audio")
                                                           : QStringLiteral("File");
    QString sub;
    if (type.contains(QLatin1Char('/'))) {
        static const QRegularExpression cuts(QStringLiteral("[.+;-]"));
        // Splitting yields at least one piece, even from empty text, so constLast has something to
        // answer.
        sub = type.section(QLatin1Char('/'), 1, 1).split(cuts).constLast();
    }
    if (sub.isEmpty() || sub == QLatin1String("octet") || sub == QLatin1String("stream")) {
        const QString name = fileName.value_or(QString());
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // The dot must not be the first character: ".profile" and a name without a dot give no
        // extension, and the label is then the kind alone. "archive.tar.gz" gives "gz".
        sub = dot > 0 ? name.mid(dot + 1) : QString();
    }
    return sub.isEmpty() ? kind : kind + QStringLiteral(" · ") + sub.toUpper();
}

// Three links with 1 view and 5 downloads in total read "3 · 1 view · 5 downloads". The first
// number has no noun because the row is already labelled "Share links".
QString MediaInfoSheet::linksSummary(qint64 links, qint64 views, qint64 downloads)
{
    if (links == 0)
        return QStringLiteral("None");
    return QString::number(links) + QStringLiteral(" · ") +
           MediaInfoSheetParts::counted(views, QStringLiteral("view")) + QStringLiteral(" · ") +
           MediaInfoSheetParts::counted(downloads, QStringLiteral("download"));
}

// Starts the coroutine without waiting for it, which lets the constructor and the "Retry" button's
// click, neither of which can await, use it.
void MediaInfoSheet::loadDrive()
{
    runDetached(loadDriveNow(), QStringLiteral("media info"), QStringLiteral("cloud copy failed"));
}

// Ends in one of three visible states: in the drive with its link figures, not in the drive, or
// failed with a text and "Retry". The first rebuild shows the spinner before the request goes out.
QCoro::Task<> MediaInfoSheet::loadDriveNow()
{
    m_drive = Drive::Loading;
    m_error.clear();
    rebuild();
    AppScope *scope = AppScope::of(this);
    if (!m_store || !m_message->media || !scope)
        co_return;
    if (!scope->drive()) {
        // Without a drive there is nothing to look up: the sheet says so.
        m_error = QStringLiteral("Something went wrong. Check your connection and try again.");
        m_drive = Drive::Failed;
        rebuild();
        co_return;
    }
    // The lambda captures nothing and takes its arguments by value, because a coroutine keeps its
    // parameters in its own frame, while captures stay in the lambda object and could be gone
    // after a wait.
    auto lookUp = [](QPointer<DriveService> drive, Media media) -> QCoro::Task<QList<ShareLink>> {
        const std::optional<DriveItem> item = co_await drive->itemForMedia(media);
        // The drive can disappear during the first wait, so it is checked again before its second
        // use. The out_of_range exception serves as the mark for "not in the drive" and is told
        // apart from real failures further down.
        if (!item || !drive)
            throw std::out_of_range("not in the drive");
        co_return co_await drive->itemLinks(item->id);
    };
    // The result arrives as either a value or a stored exception, so the wait itself needs no try
    // block.
    const Settled<QList<ShareLink>> done =
        co_await settleWhileAlive(this, lookUp(scope->drive(), *m_message->media));
    // The sums start from zero on every run, so a retry does not add to older figures. Loaded is
    // assumed first; only a real failure below changes it.
    m_links = m_views = m_downloads = 0;
    m_saved = false;
    m_drive = Drive::Loaded;
    if (done.ok()) {
        m_saved = true;
        m_links = done.value->size();
        for (const ShareLink &link : *done.value) {
            m_views += link.viewCount;
            m_downloads += link.downloadCount;
        }
    } else {
        try {
            // Rethrown only to sort it by type. An out_of_range leaves the state at Loaded with
            // m_saved false, so the section says "No". Anything else becomes Failed, with the
            // server's message if it sent one and a general text if not.
            std::rethrow_exception(done.error);
        } catch (const std::out_of_range &) {
        } catch (...) {
            const std::optional<ServerRefusal> refusal = ServerRefusal::of(done.error);
            m_error = refusal && !refusal->message.isEmpty()
                          ? refusal->message
                          : QStringLiteral("Something went wrong. Check your connection and try again.");
            m_drive = Drive::Failed;
        }
    }
    rebuild();
}

// Builds every row from the current fields instead of patching single ones, so a change of state
// needs no more than setting the fields and calling this.
void MediaInfoSheet::rebuild()
{
    delete m_content;
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("media-info"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget(scroll);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto *heading = new QLabel(QStringLiteral("Info"), page);
    heading->setFont(AppTheme::font(18, QFont::DemiBold));
    column->addWidget(heading);
    column->addSpacing(8);
    if (m_message->media) {
        for (const auto &[name, value] : mediaFacts(*m_message->media))
            column->addWidget(MediaInfoSheetParts::factRow(name, value));
    }
    // A creation time that does not parse as ISO 8601 leaves the "Sent" row out. A valid one is
    // shown in the user's local time.
    const QDateTime sent = QDateTime::fromString(m_message->createdAt, Qt::ISODateWithMs);
    if (sent.isValid())
        column->addWidget(
            MediaInfoSheetParts::factRow(QStringLiteral("Sent"), exactDateTime(sent.toLocalTime())));
    column->addWidget(MediaInfoSheetParts::factRow(QStringLiteral("From"), m_senderLabel));
    if (ownFile())
        addDriveSection(column);
    // An empty callback means there is nothing to open, so the row and its divider are left out.
    if (m_seenBy) {
        column->addWidget(MediaInfoSheetParts::divider());
        auto *seen = new QPushButton(QStringLiteral("Seen by"), page);
        seen->setObjectName(QStringLiteral("media-info-seen"));
        seen->setIcon(Icons::icon(QStringLiteral("double-check"), colors().textMuted, 20));
        seen->setStyleSheet(AppTheme::scaled(
            QStringLiteral("QPushButton { text-align: left; border: none; padding: 8px 0;"
                           " font-size: 14px; font-weight: normal; color: %1; background: transparent; }"
                           "QPushButton:focus { background: %2; }")
                .arg(colors().text.name(), colors().surface.name())));
        QLabel *chevron = MediaInfoSheetParts::label(QStringLiteral("›"), colors().textMuted, 20);
        // The arrow sits inside the button, pushed to the right edge by the stretch. As a plain
        // label it does not handle mouse presses, so a click on it still reaches the button.
        chevron->setParent(seen);
        auto *inner = new QHBoxLayout(seen);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addStretch(1);
        inner->addWidget(chevron);
        connect(seen, &QPushButton::clicked, this, [this] {
            // Copied to a local first, because closing the sheet may end its life and that of
            // m_seenBy with it. The copy can be called after reject either way, and the sheet is
            // closed before the next view opens.
            const std::function<void()> open = m_seenBy;
            reject();
            open();
        });
        column->addWidget(seen);
    }
    column->addStretch(1);
    scroll->setWidget(page);
    m_content = scroll;
    layout()->addWidget(scroll);
    // The area asks for the height of its content plus 4, up to 560: content of 300 asks for 304,
    // content of 700 for 560 and scrolls.
    const int wanted = page->sizeHint().height() + 4;
    scroll->setMinimumHeight(std::min(wanted, 560));
}

// Loading and Failed add their own widgets and return, so the rows after the switch are reached
// only with a finished lookup. The column must already belong to a widget, which then becomes the
// parent of what is added here.
void MediaInfoSheet::addDriveSection(QVBoxLayout *column)
{
    column->addWidget(MediaInfoSheetParts::divider());
    column->addWidget(MediaInfoSheetParts::label(QStringLiteral("Cloud Storage"), colors().textMuted, 13));
    switch (m_drive) {
    case Drive::Loading: {
        auto *busy = ProgressIndicator::spinner(MediaInfoSheetParts::kSpinnerSide, nullptr);
        busy->setObjectName(QStringLiteral("media-info-loading"));
        auto *holder = new QHBoxLayout;
        holder->setContentsMargins(12, 12, 12, 12);
        holder->addWidget(busy);
        holder->addStretch(1);
        column->addLayout(holder);
        return;
    }
    case Drive::Failed: {
        QLabel *error = MediaInfoSheetParts::label(m_error, colors().danger, 13);
        error->setObjectName(QStringLiteral("media-info-error"));
        column->addWidget(error);
        auto *retry = new QPushButton(QStringLiteral("Retry"));
        retry->setObjectName(QStringLiteral("media-info-retry"));
        retry->setStyleSheet(DialogStyle::textButton());
        connect(retry, &QPushButton::clicked, this, &MediaInfoSheet::loadDrive);
        column->addWidget(retry, 0, Qt::AlignLeft);
        return;
    }
    case Drive::Loaded:
        break;
    }
    QWidget *saved = MediaInfoSheetParts::factRow(QStringLiteral("Saved"),
                                                  m_saved ? QStringLiteral("Yes, in your Cloud Storage")
                                                          : QStringLiteral("No"));
    column->addWidget(saved);
    // The link figures mean something only for a file that is in the drive; otherwise "Saved: No"
    // stands alone.
    if (m_saved) {
        QWidget *links = MediaInfoSheetParts::factRow(QStringLiteral("Share links"),
                                                      linksSummary(m_links, m_views, m_downloads));
        // Replaces the name factRow made from the label, "media-info-Share links", with one that
        // has no space in it.
        links->setObjectName(QStringLiteral("media-info-Links"));
        column->addWidget(links);
    }
}
