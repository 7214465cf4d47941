/*
 * Shows the chosen files before they are sent and lets the user edit, rename, hide, replace or
 * remove them and write a caption. The items in m_items are the one source of truth: a method that
 * changes them calls rebuild(), which makes all item views anew. Files in temporary folders are
 * tracked in m_temporary; releaseUnused() removes those no item uses, send() hands some on in the
 * result, and the destructor removes the rest. ask() runs the dialog and returns what send() left
 * in m_result. Work that waits for a menu, picker or editor runs in coroutines, which check after
 * the wait that the dialog still exists.
 */
#include "features/attach/SendFilesDialog.h"

#include "core/Async.h"
#include "features/attach/AttachImages.h"
#include "features/attach/FilePicking.h"
#include "features/attach/PastedFiles.h"
#include "features/attach/PhotoEditor.h"
#include "features/attach/SpoilerCover.h"
#include "features/attach/VideoFilePreview.h"
#include "features/composer/ComposerPanel.h"
#include "features/composer/ComposerTextEdit.h"
#include "features/composer/EmojiPickerView.h"
#include "features/composer/EmojiSearchPicker.h"
#include "features/composer/EntityTextController.h"
#include "features/composer/RichPaste.h"
#include "services/chats/SendFilesChoice.h"
#include "services/media/MediaTypes.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/KeyedMenu.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace SendFilesDialogLocal {

// The hook lives in a function-local static, so it is created on first use and shared by all
// dialogs. It stays empty until setEditImage() fills it, and edit() then prefers it to the photo
// editor.
SendFilesDialog::EditImage &editHook()
{
    static SendFilesDialog::EditImage hook;
    return hook;
}

// The counterpart of editHook() for schedule(): once set, it replaces askTime().
SendFilesDialog::PickTime &timeHook()
{
    static SendFilesDialog::PickTime hook;
    return hook;
}

// A day and time from now on, within a year (the dialog's own picker).
std::optional<QDateTime> askTime(QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(u"Schedule message"_s);
    auto *column = new QVBoxLayout(&dialog);
    const QDateTime now = QDateTime::currentDateTime();
    auto *when = new QDateTimeEdit(now.addSecs(3600), &dialog);
    when->setObjectName(u"send-files-schedule-time"_s);
    when->setAccessibleName(u"Send at"_s);
    when->setCalendarPopup(true);
    // These limits apply to days and not to times, so an earlier hour of today can still be
    // picked. schedule() refuses such a time afterwards.
    when->setMinimumDate(now.date());
    when->setMaximumDate(now.addSecs(31536000).date());
    column->addWidget(when);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QDateTime picked = when->dateTime();
    // Seconds are dropped, so a picked 14:05:37 becomes 14:05:00.
    return QDateTime(picked.date(), QTime(picked.time().hour(), picked.time().minute()));
}

// The picture cut to rounded corners, covering the size.
QPixmap rounded(const QImage &image, QSize size, qreal radius, qreal ratio)
{
    // The pixmap is sized in device pixels and painted in logical ones: 80 x 80 at a ratio of 1.5
    // holds 120 x 120 pixels, yet the drawing below still works with 80.
    QPixmap out(size * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    painter.setClipPath(clip);
    // A picture that did not decode becomes a black tile with the same rounded corners, as the
    // clip is already set.
    if (image.isNull()) {
        painter.fillRect(QRect(QPoint(0, 0), size), Qt::black);
        return out;
    }
    // The picture is enlarged or shrunk until it covers the size, then centred, and the overhang
    // is clipped. A 400 x 300 picture in an 80 x 80 tile is drawn about 106.7 wide from x = -13.3,
    // losing an equal strip on the left and right.
    const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(size), Qt::KeepAspectRatioByExpanding);
    const QRectF target(QPointF((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2),
                        scaled);
    painter.drawImage(target, image);
    return out;
}

QToolButton *smallButton(QWidget *parent, const QString &objectName, const QString &tip, const QString &icon,
                         const QColor &color)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setIcon(Icons::icon(icon, color, 20));
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace SendFilesDialogLocal

using namespace SendFilesDialogLocal;

// Applies to every dialog from the next edit on, not just to one; an empty function brings the
// photo editor back.
void SendFilesDialog::setEditImage(EditImage edit)
{
    editHook() = std::move(edit);
}

void SendFilesDialog::setPickTime(PickTime pick)
{
    timeHook() = std::move(pick);
}

SendFilesDialog::SendFilesDialog(QWidget *context, const QStringList &files, bool asDocument,
                                 const CaptionText &caption, const QHash<QString, QString> &temporary)
    : QDialog(context ? context->window() : nullptr), m_asDocument(asDocument), m_temporary(temporary),
      m_caption(new EntityTextController(this))
{
    setObjectName(u"send-files-dialog"_s);
    setStyleSheet(DialogStyle::sheet());
    // The holds are kept in m_held beside the paths in m_temporary; adopt() extends both together
    // for files that arrive later.
    m_held = FilesInUse::holdAll(m_temporary.keys());
    appendFiles(files);
    const AppColors &c = colors();
    const int windowWidth = context ? context->window()->width() : 800;
    const bool wide = windowWidth >= 600;
    // In a wide window 448 leaves exactly 400 for the previews between the two 24 px margins. A
    // 360 px window gives 328, and the width does not go below 280.
    setFixedWidth(wide ? 400 + 48 : std::max(280, windowWidth - 32));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 12);
    column->setSpacing(8);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(24, 0, 12, 0);
    m_title = new QLabel(this);
    m_title->setObjectName(u"send-files-title"_s);
    m_title->setFont(AppTheme::font(18, QFont::DemiBold));
    titleRow->addWidget(m_title, 1);
    auto *more = smallButton(this, u"send-files-more"_s, u"More"_s, u"more"_s, c.textMuted);
    connect(more, &QToolButton::clicked, this, [this, more] {
        KeyedMenu menu(this, u"send-files-more-menu"_s);
        menu.add(u"silent"_s, u"Send without sound"_s, u"bell-off"_s);
        menu.add(u"schedule"_s, u"Schedule message"_s, u"clock"_s);
        // The lambda captures nothing and takes all it needs as parameters, because parameters are
        // copied into the coroutine's frame while captures would die with the lambda before the
        // menu is answered. The QPointer tells afterwards whether the dialog is still there.
        runDetached(
            [](QPointer<SendFilesDialog> self, KeyedMenu menu, QPoint at) -> QCoro::Task<> {
                const std::optional<QString> key = co_await menu.choose(at);
                if (!self || !key)
                    co_return;
                if (*key == u"silent")
                    self->send(std::nullopt, true);
                else
                    self->schedule();
            }(this, menu, more->mapToGlobal(QPoint(0, more->height()))),
            u"attach"_s, u"menu failed"_s);
    });
    titleRow->addWidget(more);
    column->addLayout(titleRow);

    // Only this middle part scrolls; the title row above and the buttons below stay in view
    // however many files there are.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *inner = new QVBoxLayout(content);
    inner->setContentsMargins(24, 0, 24, 0);
    inner->setSpacing(8);
    // The item views have a holder and a column of their own, so rebuild() can empty that column
    // without touching the hint, the boxes or the caption.
    m_itemsHolder = new QWidget(content);
    m_itemsColumn = new QVBoxLayout(m_itemsHolder);
    m_itemsColumn->setContentsMargins(0, 0, 0, 0);
    m_itemsColumn->setSpacing(8);
    // The edit hint sits closer under the pictures (4 px) than the rest of the column.
    auto *items = new QVBoxLayout;
    items->setSpacing(4);
    items->addWidget(m_itemsHolder);
    m_hint = new QLabel(u"Left-click on the photo to edit."_s, content);
    m_hint->setObjectName(u"send-files-edit-hint"_s);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setFont(AppTheme::font(13));
    m_hint->setStyleSheet(u"color: %1;"_s.arg(c.textMuted.name()));
    items->addWidget(m_hint);
    inner->addLayout(items);
    m_documentBox = new QCheckBox(u"Send as a document"_s, content);
    m_documentBox->setObjectName(u"send-as-document"_s);
    connect(m_documentBox, &QCheckBox::toggled, this, &SendFilesDialog::setAsDocument);
    inner->addWidget(m_documentBox);
    m_rememberBox = new QCheckBox(u"Remember this choice"_s, content);
    m_rememberBox->setObjectName(u"send-files-remember"_s);
    // Ticking the box only sets the field. The choice is stored by saveRemembered() when the files
    // are sent, so Cancel leaves the stored choice as it was.
    connect(m_rememberBox, &QCheckBox::toggled, this, [this](bool on) { m_remember = on; });
    inner->addWidget(m_rememberBox);
    m_error = new QLabel(content);
    m_error->setObjectName(u"send-files-error"_s);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(u"color: %1;"_s.arg(c.danger.name()));
    m_error->hide();
    inner->addWidget(m_error);

    auto *captionLabel = new QLabel(u"Caption"_s, content);
    captionLabel->setStyleSheet(AppTheme::scaled(u"color: %1; font-size: 12px;"_s.arg(c.accent.name())));
    inner->addWidget(captionLabel);
    auto *captionRow = new QHBoxLayout;
    m_field = new ComposerTextEdit(m_caption, content);
    m_field->setObjectName(u"send-files-caption"_s);
    m_field->setAccessibleName(u"Caption"_s);
    // The caption goes as plain text.
    m_field->setFormattingOffered(false);
    m_field->setMaxLines(4);
    m_field->setStyleSheet(
        u"QTextEdit { border: 1px solid %1; border-radius: 8px; padding: 4px; }"_s.arg(c.divider.name()));
    captionLabel->setBuddy(m_field);
    // The filter sees key presses before the field does, which lets eventFilter() treat the
    // repeats of a held key differently from its first press.
    m_field->installEventFilter(this);
    m_field->setMinimumWidth(120);
    // The field offers no formatting, so none comes in from the composer.
    m_caption->setWithEntities(caption.text);
    connect(m_field, &ComposerTextEdit::sendRequested, this, [this] { send(); });
    connect(m_field, &ComposerTextEdit::pasteRequested, this,
            [this] { runDetached(paste(), u"attach"_s, u"paste failed"_s); });
    captionRow->addWidget(m_field, 1);
    m_emojiToggle = smallButton(content, u"send-files-emoji"_s, u"Emoji"_s, u"emoji"_s, c.textMuted);
    connect(m_emojiToggle, &QToolButton::clicked, this, [this] {
        // isHidden() reads the picker's own flag, which setVisible() sets, and does not depend on
        // whether the parents are on screen.
        const bool show = m_emoji->isHidden();
        m_emoji->setVisible(show);
        m_emojiToggle->setIcon(Icons::icon(show ? u"keyboard"_s : u"emoji"_s, colors().textMuted, 20));
    });
    captionRow->addWidget(m_emojiToggle, 0, Qt::AlignBottom);
    inner->addLayout(captionRow);
    // The composer's emoji picker with a search under it: while the search
    // holds text its results stand in for the picker.
    m_emoji = new QWidget(content);
    m_emoji->setObjectName(u"send-files-emoji-picker"_s);
    m_emoji->setFixedHeight(250);
    auto *emojiColumn = new QVBoxLayout(m_emoji);
    emojiColumn->setContentsMargins(0, 0, 0, 0);
    emojiColumn->setSpacing(4);
    EmojiPickerView::Options pickerLook;
    pickerLook.noRecentsText = u"No Recents"_s;
    pickerLook.backspace = true;
    pickerLook.emojiSize = 24;
    pickerLook.barHeight = 46;
    pickerLook.lineIcons = true;
    pickerLook.slidingIndicator = true;
    auto *panel = new EmojiPickerView(pickerLook, ComposerPanel::recentEmoji(), m_emoji);
    // A chosen emoji takes the place of the caption's selection. Its use is noted first and the
    // recents are read after that, so the picker's list already includes it.
    connect(panel, &EmojiPickerView::chosen, this, [this, panel](const QString &emoji) {
        m_caption->replaceSelection(emoji);
        ComposerPanel::noteUsed(emoji);
        panel->setRecent(ComposerPanel::recentEmoji());
    });
    connect(panel, &EmojiPickerView::backspacePressed, m_caption, &EntityTextController::deleteBackward);
    auto *search = new EmojiSearchPicker(m_emoji);
    emojiColumn->addWidget(panel, 1);
    emojiColumn->addWidget(search, 0);
    // Picker and search share the fixed 250 px. During a search the picker is hidden and the
    // search gets the stretch, so its results fill the space; afterwards the stretch goes back to
    // 0 and the picker fills it again.
    connect(search, &EmojiSearchPicker::searchingChanged, this, [panel, search, emojiColumn](bool searching) {
        panel->setVisible(!searching);
        emojiColumn->setStretchFactor(search, searching ? 1 : 0);
    });
    connect(search, &EmojiSearchPicker::chosen, this, [this](const QString &emoji) {
        m_caption->replaceSelection(emoji);
        ComposerPanel::noteUsed(emoji);
    });
    m_emoji->hide();
    inner->addWidget(m_emoji);
    inner->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(16, 0, 16, 0);
    auto *addButton = new QPushButton(u"Add"_s, this);
    addButton->setObjectName(u"send-files-add"_s);
    addButton->setStyleSheet(DialogStyle::textButton());
    connect(addButton, &QPushButton::clicked, this,
            [this] { runDetached(add(), u"attach"_s, u"add failed"_s); });
    actions->addWidget(addButton);
    actions->addStretch(1);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setObjectName(u"send-files-cancel"_s);
    cancel->setStyleSheet(DialogStyle::textButton());
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel);
    auto *sendButton = new QPushButton(u"Send"_s, this);
    sendButton->setObjectName(u"send-files-send"_s);
    sendButton->setStyleSheet(DialogStyle::primaryButton());
    connect(sendButton, &QPushButton::clicked, this, [this] { send(); });
    actions->addWidget(sendButton);
    column->addLayout(actions);

    // Over the whole window, 24 px from its top and bottom edges.
    setFixedHeight(std::max(320, (context ? context->window()->height() : 760) - 48));
    // The stored choice has to be read before rebuild(), which takes the title, the item views and
    // the state of both boxes from m_asDocument and m_remember.
    loadRemembered();
    rebuild();
    m_field->setFocus();
}

SendFilesDialog::~SendFilesDialog()
{
    // What was not handed on in a result goes with the dialog.
    for (const QString &folder : std::as_const(m_temporary))
        PrivateTempFile::remove(folder);
}

QCoro::Task<std::optional<SendFilesResult>> SendFilesDialog::ask(QWidget *context, QStringList files,
                                                                 bool asDocument, CaptionText caption,
                                                                 QHash<QString, QString> temporary)
{
    auto *dialog = new SendFilesDialog(context, files, asDocument, caption, temporary);
    // The dialog may be destroyed while it runs, so it is reached through the guard afterwards. A
    // result exists only if send() got to its end; closing in another way gives none.
    QPointer<SendFilesDialog> guard(dialog);
    co_await SheetDialog::run(dialog);
    if (!guard)
        co_return std::nullopt;
    co_return guard->m_result;
}

void SendFilesDialog::appendFiles(const QStringList &files)
{
    // Nothing is filtered here, so a path given twice makes two items. The views are not updated
    // either: the caller has to run rebuild() afterwards, as the constructor does at its end.
    for (const QString &file : files)
        m_items.append({file, AttachFiles::nameOf(file), false});
}

bool SendFilesDialog::isMedia(const Item &item) const
{
    // The kind comes from the item's shown name and not from the file's content, so a rename can
    // turn a picture into a plain document row or back.
    const std::optional<MediaCategory> kind = AttachFiles::categoryOf(item.name);
    return kind == MediaCategory::Image || kind == MediaCategory::Video;
}

bool SendFilesDialog::anyMedia() const
{
    return std::any_of(m_items.begin(), m_items.end(), [this](const Item &item) { return isMedia(item); });
}

QString SendFilesDialog::title() const
{
    const bool asFiles = m_asDocument && anyMedia();
    QString singular = u"a file"_s;
    QString plural = u"files"_s;
    if (!asFiles) {
        // The set holds each kind once, with -1 for files of no known kind. Two images give "Send
        // 2 images", an image and a video "Send 2 photos and videos". One PDF among them leaves a
        // kind outside both sets, so the wording stays at "files", as it does when media go as
        // documents.
        QSet<int> kinds;
        for (const Item &item : m_items) {
            const std::optional<MediaCategory> kind = AttachFiles::categoryOf(item.name);
            kinds.insert(kind ? int(*kind) : -1);
        }
        const QSet<int> image{int(MediaCategory::Image)};
        const QSet<int> video{int(MediaCategory::Video)};
        if (kinds == image) {
            singular = u"an image"_s;
            plural = u"images"_s;
        } else if (kinds == video) {
            singular = u"a video"_s;
            plural = u"videos"_s;
        } else if (!kinds.isEmpty() && (kinds - image - video).isEmpty()) {
            singular = u"a photo or video"_s;
            plural = u"photos and videos"_s;
        }
    }
    if (m_items.size() == 1)
        return u"Send "_s + singular;
    return u"Send %1 %2"_s.arg(m_items.size()).arg(plural);
}

QString SendFilesDialog::errorText() const
{
    // isHidden() is used because it reports the label's own flag, so the text can be read even
    // while the dialog is not on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

// An empty text hides the label, so this both shows and clears a message.
void SendFilesDialog::setError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

void SendFilesDialog::setAsDocument(bool on)
{
    // An unchanged value does nothing, which spares a rebuild that would decode the previews
    // again.
    if (m_asDocument == on)
        return;
    m_asDocument = on;
    rebuild();
}

void SendFilesDialog::rebuild()
{
    setWindowTitle(title());
    m_title->setText(title());
    while (QLayoutItem *old = m_itemsColumn->takeAt(0)) {
        // deleteLater() matters here: the rebuild may have been started by a click on a button
        // inside one of these views, and that button must outlive its own signal. The layout item
        // is no widget and can go at once.
        if (QWidget *view = old->widget())
            view->deleteLater();
        delete old;
    }
    // Each view remembers its position in m_items, so views made before a change to the list would
    // point at the wrong item. That is why all of them are made again.
    for (int i = 0; i < m_items.size(); ++i)
        m_itemsColumn->addWidget(itemView(i));
    const bool images = !m_asDocument && std::any_of(m_items.begin(), m_items.end(), [](const Item &item) {
        return AttachFiles::categoryOf(item.name) == MediaCategory::Image;
    });
    m_hint->setVisible(images);
    const bool media = anyMedia();
    m_documentBox->setVisible(media);
    m_rememberBox->setVisible(media);
    // The boxes follow the fields here, so their toggled signals are held back until the end of
    // the method; only a click by the user should reach the handlers.
    const QSignalBlocker quiet(m_documentBox);
    m_documentBox->setChecked(m_asDocument);
    const QSignalBlocker quietRemember(m_rememberBox);
    m_rememberBox->setChecked(m_remember);
}

QWidget *SendFilesDialog::controlsFor(int index, QWidget *parent, bool onPicture)
{
    // On a picture the buttons are white over a dark pill; in a document row they take the muted
    // text colour and no background.
    const QColor tint = onPicture ? QColor(Qt::white) : colors().textMuted;
    auto *pill = new QWidget(parent);
    pill->setObjectName(u"send-files-controls"_s);
    if (onPicture) {
        pill->setAttribute(Qt::WA_StyledBackground);
        pill->setStyleSheet(
            u"#send-files-controls { background: rgba(0, 0, 0, 138); border-radius: 14px; }"_s);
        // Its ends are round only while the radius is half its height.
        pill->setFixedHeight(28);
    }
    auto *row = new QHBoxLayout(pill);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    const QString name = m_items[index].name;
    auto *menu = smallButton(pill, u"send-files-menu-"_s + name, u"More"_s, u"more"_s, tint);
    // The index is captured by value and fits the list as it is at this rebuild; the next rebuild
    // replaces the buttons together with their indexes.
    connect(menu, &QToolButton::clicked, this, [this, index, menu] {
        runDetached(itemMenu(index, menu->mapToGlobal(QPoint(0, menu->height()))), u"attach"_s,
                    u"item menu failed"_s);
    });
    auto *remove = smallButton(pill, u"send-files-remove-"_s + name, u"Remove"_s, u"close"_s, tint);
    connect(remove, &QToolButton::clicked, this, [this, index] { this->remove(index); });
    row->addWidget(menu);
    row->addWidget(remove);
    return pill;
}

QWidget *SendFilesDialog::documentRow(int index, bool controls, QWidget *parent)
{
    const Item &item = m_items[index];
    const AppColors &c = colors();
    auto *row = new QWidget(parent);
    row->setObjectName(u"send-files-document-"_s + item.name);
    auto *line = new QHBoxLayout(row);
    // Without controls of its own the row keeps 96 px free on the right for those that itemView()
    // adds beside it.
    line->setContentsMargins(0, 0, controls ? 0 : 96, 0);
    line->setSpacing(12);
    auto *thumb = new QLabel(row);
    thumb->setFixedSize(80, 80);
    QImage picture;
    // Only pictures are decoded, at 160, twice the thumbnail's side. A picture that cannot be read
    // falls through to the document icon, like any other file.
    if (AttachFiles::categoryOf(item.name) == MediaCategory::Image)
        picture = AttachImages::decodeScaled(item.file, 160);
    if (!picture.isNull()) {
        thumb->setPixmap(rounded(picture, QSize(80, 80), 8, devicePixelRatioF()));
    } else {
        thumb->setAttribute(Qt::WA_StyledBackground);
        thumb->setStyleSheet(u"background: %1; border-radius: 8px;"_s.arg(c.accent.name()));
        thumb->setAlignment(Qt::AlignCenter);
        thumb->setPixmap(Icons::pixmap(u"document"_s, 36, Qt::white, devicePixelRatioF()));
    }
    line->addWidget(thumb);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new QLabel(row);
    name->setFont(AppTheme::font(15, QFont::DemiBold));
    // A label left to itself guesses whether its text is markup, so a file named with tags would
    // be shown formatted instead of literally.
    name->setTextFormat(Qt::PlainText);
    // What the row leaves for the name: the content's width less the
    // thumbnail, the gap and the controls (or the room kept for the overlay).
    const int room = std::max(60, width() - 48 - 80 - 12 - (controls ? 72 : 96));
    name->setText(name->fontMetrics().elidedText(item.name, Qt::ElideRight, room));
    name->setToolTip(item.name);
    // A file that has gone from the disk is listed with a size of 0 instead of failing the row.
    auto *size = new QLabel(
        MediaTypes::formatBytes(QFileInfo(item.file).exists() ? QFileInfo(item.file).size() : 0), row);
    size->setFont(AppTheme::font(13));
    size->setStyleSheet(u"color: %1;"_s.arg(c.textMuted.name()));
    texts->addStretch(1);
    texts->addWidget(name);
    texts->addWidget(size);
    texts->addStretch(1);
    line->addLayout(texts, 1);
    if (controls)
        line->addWidget(controlsFor(index, row, false));
    return row;
}

QWidget *SendFilesDialog::itemView(int index)
{
    const Item &item = m_items[index];
    const std::optional<MediaCategory> kind = AttachFiles::categoryOf(item.name);
    const bool picture = kind == MediaCategory::Image && !m_asDocument;
    const bool video = kind == MediaCategory::Video && !m_asDocument;
    // Documents, unknown kinds and all items in document mode take the plain row; only pictures
    // and videos get a preview box.
    if (!picture && !video)
        return documentRow(index, true, m_itemsHolder);
    constexpr int kWidth = 400;
    const int width = std::min(kWidth, this->width() - 48);
    auto *box = new QWidget(m_itemsHolder);
    QLabel *face = new QLabel(box);
    face->setAlignment(Qt::AlignCenter);
    if (picture) {
        const QImage image = AttachImages::decodeScaled(item.file, 800);
        // A picture that cannot be decoded has no preview to click, so the half-built box goes,
        // with the face inside it, and a document row with the controls at its side takes its
        // place.
        if (image.isNull()) {
            delete box;
            auto *holder = new QWidget(m_itemsHolder);
            auto *row = documentRow(index, false, holder);
            row->setParent(holder);
            auto *controls = controlsFor(index, holder, false);
            auto *stack = new QHBoxLayout(holder);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->addWidget(row, 1);
            stack->addWidget(controls, 0, Qt::AlignTop);
            return holder;
        }
        box->setObjectName(u"send-files-preview-"_s + item.name);
        // The height follows the picture's proportions within 48 to 320. At a width of 400, an 800
        // x 600 picture gets 300, an 800 x 2000 one would need 1000 and is cut to 320, and an 800
        // x 40 one is raised to 48. The product is computed in 64 bits so that it cannot overflow.
        const int height =
            std::clamp(int(qint64(image.height()) * width / std::max(1, image.width())), 48, 320);
        box->setFixedSize(width, height);
        // The spoiler blurs only what is shown here; the file itself is left unchanged.
        face->setPixmap(rounded(
            item.spoiler ? SpoilerCover::blurred(image, QSize(width, height), devicePixelRatioF()) : image,
            QSize(width, height), 8, devicePixelRatioF()));
        face->setAccessibleName(u"Edit image"_s);
        face->setCursor(Qt::PointingHandCursor);
        face->installEventFilter(this);
        // eventFilter() recognises a clickable picture by this property and takes the item's
        // position from it.
        face->setProperty("editIndex", index);
    } else {
        box->setObjectName(u"send-files-video-"_s + item.name);
        box->setFixedSize(width, 200);
        QPixmap black(QSize(width, 200) * devicePixelRatioF());
        black.setDevicePixelRatio(devicePixelRatioF());
        black.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is handed to the label, since a
            // pixmap should not be used elsewhere while a painter is active on it.
            QPainter painter(&black);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(Qt::black);
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(QRectF(0, 0, width, 200), 8, 8);
        }
        face->setPixmap(black);
        face->setAccessibleName(item.name);
        // The video itself plays in the box; under a spoiler it stays
        // covered, and clicks still reach it.
        auto *video = new VideoFilePreview(item.file, box);
        video->setObjectName(u"send-files-player-"_s + item.name);
        // The player sits 4 px inside the black rounded tile, which shows as a frame round it: 392
        // x 192 in a box of 400 x 200.
        video->setGeometry(4, 4, width - 8, 192);
        if (item.spoiler)
            new SpoilerCover(video, 8, box);
    }
    face->setGeometry(0, 0, box->width(), box->height());
    // The face is the backdrop of the box; the player, the cover, the label and the controls all
    // have to lie above it.
    face->lower();
    if (item.spoiler) {
        auto *label = new QLabel(u"Spoiler"_s, box);
        label->setObjectName(u"media-spoiler"_s);
        // Clicks pass through the label, so pressing on the word still reaches what lies beneath
        // it, such as a picture that opens for editing.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setStyleSheet(
            u"background: rgba(0,0,0,138); color: white; border-radius: 16px; padding: 4px 12px; font-weight: 600;"_s);
        label->adjustSize();
        // Round ends: the radius is half the height.
        label->setFixedHeight(32);
        label->move((box->width() - label->width()) / 2, (box->height() - label->height()) / 2);
    }
    QWidget *controls = controlsFor(index, box, true);
    // The box has no layout, so the controls are given their natural size first; their width is
    // needed to place them 4 px from the right edge.
    controls->adjustSize();
    controls->move(box->width() - controls->width() - 4, 4);
    return box;
}

bool SendFilesDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        // Only the first key-down of a held key pastes or sends; its repeats
        // get what a plain text field does with them (a line break, a paste
        // of the clipboard's text), so a held Ctrl+V adds the files once.
        const auto *key = static_cast<QKeyEvent *>(event);
        // A first press goes on to the field untouched, and the field itself signals a send or a
        // paste.
        if (!key->isAutoRepeat())
            return false;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            m_caption->replaceSelection(u"\n"_s);
            return true;
        }
        if (key->key() == Qt::Key_V && (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            m_field->paste();
            return true;
        }
        // Other keys repeat as usual, for instance a held letter or arrow.
        return false;
    }
    // In this dialog only the faces of decoded pictures carry the property, so a release on any
    // other watched object goes on to the base class.
    if (event->type() == QEvent::MouseButtonRelease && watched->property("editIndex").isValid()) {
        const int index = watched->property("editIndex").toInt();
        runDetached(edit(index), u"attach"_s, u"edit failed"_s);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QCoro::Task<> SendFilesDialog::itemMenu(int index, QPoint at)
{
    // The index was captured when the view was made, so it is checked before the item is looked
    // up.
    if (index >= m_items.size())
        co_return;
    const Item &item = m_items[index];
    const std::optional<MediaCategory> kind = AttachFiles::categoryOf(item.name);
    KeyedMenu menu(this, u"send-files-item-menu"_s);
    // Editing and the spoiler are offered only where a preview is shown, so not in document mode;
    // the other entries fit every file.
    if (!m_asDocument && kind == MediaCategory::Image)
        menu.add(u"edit"_s, u"Edit Image"_s, u"crop"_s);
    if (!m_asDocument && isMedia(item))
        menu.add(u"spoiler"_s, item.spoiler ? u"Remove Spoiler"_s : u"Hide with Spoiler"_s, u"lock"_s);
    menu.add(u"replace"_s, u"Replace attachment"_s, u"attach"_s);
    menu.add(u"rename"_s, u"Rename file"_s, u"pencil"_s);
    menu.add(u"caption"_s, u"Edit Caption"_s, u"chat"_s);
    const QPointer<SendFilesDialog> self(this);
    const std::optional<QString> key = co_await menu.choose(at);
    // While the menu was open the dialog may have closed or the list become shorter, so both are
    // checked again. The item reference from above is not used past this point.
    if (!self || !key || index >= m_items.size())
        co_return;
    if (*key == u"edit")
        co_await edit(index);
    else if (*key == u"spoiler")
        toggleSpoiler(index);
    else if (*key == u"replace")
        co_await replace(index);
    else if (*key == u"rename")
        co_await askRename(index);
    else if (*key == u"caption")
        m_field->setFocus();
}

void SendFilesDialog::toggleSpoiler(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    // The mark survives a switch to document mode and back; send() ignores it while documents are
    // sent.
    m_items[index].spoiler = !m_items[index].spoiler;
    rebuild();
}

void SendFilesDialog::remove(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    // The dialog is not left without files: removing the last one closes it like Cancel, and the
    // destructor then clears the temporary folders.
    if (m_items.size() == 1) {
        reject();
        return;
    }
    m_items.removeAt(index);
    // The item must be out of the list first, since releaseUnused() keeps every folder whose file
    // an item still names.
    releaseUnused();
    rebuild();
}

// Makes the dialog the owner of a temporary folder. When releaseUnused() is to follow, an item
// must already name the file, or the new folder would be removed at once.
void SendFilesDialog::adopt(const QString &file, const QString &folder)
{
    m_temporary.insert(file, folder);
    m_held.push_back(FilesInUse::hold(file));
}

void SendFilesDialog::releaseUnused()
{
    for (auto it = m_temporary.begin(); it != m_temporary.end();) {
        const QString path = it.key();
        // Paths are compared, not positions: when two items share one temporary file, its folder
        // stays until the second of them is gone too.
        const bool used =
            std::any_of(m_items.begin(), m_items.end(), [&](const Item &item) { return item.file == path; });
        if (used) {
            ++it;
            continue;
        }
        PrivateTempFile::remove(it.value());
        // erase() returns the next entry, so the iterator moves on either by this or by the
        // increment above, not by both.
        it = m_temporary.erase(it);
    }
}

QCoro::Task<> SendFilesDialog::add()
{
    const QPointer<SendFilesDialog> self(this);
    QStringList picked;
    try {
        picked = co_await FilePicking::pickWithFilePicker(this, false);
    } catch (...) {
    }
    if (!self || picked.isEmpty())
        co_return;
    appendFiles(picked);
    rebuild();
}

QCoro::Task<> SendFilesDialog::replace(int index)
{
    const QPointer<SendFilesDialog> self(this);
    QStringList picked;
    try {
        picked = co_await FilePicking::pickWithFilePicker(this, false);
    } catch (...) {
    }
    if (!self || picked.isEmpty() || index >= m_items.size())
        co_return;
    // Only the first of the picked files is used. The file and its name change together, which
    // drops an earlier rename, while the spoiler mark stays with the position.
    m_items[index].file = picked.first();
    m_items[index].name = AttachFiles::nameOf(picked.first());
    releaseUnused();
    rebuild();
}

QCoro::Task<> SendFilesDialog::edit(int index)
{
    if (index < 0 || index >= m_items.size())
        co_return;
    const QPointer<SendFilesDialog> self(this);
    // The path is remembered to recognise the item after the wait, because the position alone
    // could by then belong to another file.
    const QString file = m_items[index].file;
    std::optional<PrivateTempFile::Written> edited;
    if (const EditImage &hook = editHook())
        edited = co_await hook(this, file);
    else
        edited = co_await PhotoEditor::edit(this, file, false);
    if (!edited)
        co_return;
    // If the dialog has closed, or the item was removed or replaced meanwhile, nobody will use the
    // edited picture, so its folder is removed here. A rename in the meantime does no harm, as it
    // leaves the path alone.
    if (!self || index >= m_items.size() || m_items[index].file != file) {
        PrivateTempFile::remove(edited->folder);
        co_return;
    }
    Item &item = m_items[index];
    const qsizetype dot = item.name.lastIndexOf(QLatin1Char('.'));
    // The edited picture takes the old name with a new extension: "trip.jpg" becomes "trip.png"
    // and "a.b.jpg" becomes "a.b.png". A dot in first place does not count as an extension, so
    // ".photo" becomes ".photo.png".
    item.name = (dot > 0 ? item.name.left(dot) : item.name) + u".png"_s;
    item.file = edited->file;
    adopt(edited->file, edited->folder);
    // Now that the item names the new file, the result of an earlier edit is no longer used and
    // its folder goes; a file of the user's own is not in m_temporary and stays.
    releaseUnused();
    rebuild();
}

std::optional<QString> SendFilesDialog::cleanedName(const QString &typed)
{
    QString name = typed.trimmed();
    // Characters that Windows does not allow in file names, the path separators among them, become
    // underscores: "a/b?.txt" turns into "a_b_.txt". The name therefore cannot lead into another
    // folder.
    for (const QChar bad : u"\\/:*?\"<>|"_s)
        name.replace(bad, QLatin1Char('_'));
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::nullopt;
    return name;
}

void SendFilesDialog::rename(int index, const QString &typed)
{
    if (index < 0 || index >= m_items.size())
        return;
    const QString trimmed = typed.trimmed();
    // These two names get a message of their own, while a blank name is ignored below and the old
    // one stays.
    if (trimmed == u"." || trimmed == u"..") {
        setError(u"A file can't be named \"%1\". Choose another name."_s.arg(trimmed));
        return;
    }
    const std::optional<QString> name = cleanedName(typed);
    if (!name)
        return;
    // Only the shown name changes. The file on disk keeps its own until send() makes a copy under
    // the new one.
    m_items[index].name = *name;
    rebuild();
}

QCoro::Task<> SendFilesDialog::askRename(int index)
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(u"send-files-rename"_s);
    dialog->setWindowTitle(u"Rename file"_s);
    dialog->setStyleSheet(DialogStyle::sheet());
    auto *column = new QVBoxLayout(dialog);
    auto *label = new QLabel(u"Name"_s, dialog);
    auto *field = new QLineEdit(m_items[index].name, dialog);
    field->setObjectName(u"send-files-rename-field"_s);
    field->setAccessibleName(u"Name"_s);
    label->setBuddy(field);
    column->addWidget(label);
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(u"Cancel"_s, dialog);
    cancel->setStyleSheet(DialogStyle::textButton());
    auto *save = new QPushButton(u"Save"_s, dialog);
    save->setObjectName(u"send-files-rename-save"_s);
    save->setStyleSheet(DialogStyle::primaryButton());
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(save, &QPushButton::clicked, dialog, &QDialog::accept);
    // Return in the field does the same as Save.
    connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    field->setFocus();
    field->selectAll();
    const QPointer<SendFilesDialog> self(this);
    QPointer<QLineEdit> guard(field);
    const int answer = co_await SheetDialog::run(dialog);
    // The new name is read from the field itself, so the field must still exist after the dialog
    // has closed; the outer dialog is checked for the same reason.
    if (!self || !guard || answer != QDialog::Accepted)
        co_return;
    rename(index, guard->text());
}

QCoro::Task<> SendFilesDialog::paste()
{
    const QPointer<SendFilesDialog> self(this);
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    const QStringList files = PastedFiles::localFiles(data);
    // Copied files win over any picture or text the clipboard offers with them, and they are
    // listed by their own paths, without a temporary copy.
    if (!files.isEmpty()) {
        appendFiles(files);
        rebuild();
        co_return;
    }
    // The text is read before the picture is written: the clipboard may
    // change while that runs.
    QCoro::Task<std::optional<PastedText>> text = RichPaste::fromMimeData(data);
    const std::optional<PrivateTempFile::Written> written = co_await PastedFiles::writeContent(data);
    const std::optional<PastedText> pasted = co_await std::move(text);
    // The picture was written to a folder that no dialog will clean up any more, so it is removed
    // here.
    if (written && !self) {
        PrivateTempFile::remove(written->folder);
        co_return;
    }
    if (!self)
        co_return;
    if (written) {
        // Adopted first, so that the folder has an owner from the moment the file is listed. A
        // written file also wins over the text, which is then dropped.
        adopt(written->file, written->folder);
        appendFiles({written->file});
        rebuild();
        co_return;
    }
    // Pasted text comes without its formatting.
    if (pasted)
        m_caption->insertWithEntities(pasted->text, {});
}

void SendFilesDialog::schedule()
{
    const QPointer<SendFilesDialog> self(this);
    const std::optional<QDateTime> when = timeHook() ? timeHook()(this) : askTime(this);
    if (!self || !when)
        return;
    // A time must lie at least 30 seconds ahead. Since askTime() drops the seconds, at 14:05:10
    // the choice 14:06 is 50 seconds away and passes, while at 14:05:40 it is only 20 away and is
    // refused. The dialog stays open with the message.
    if (*when < QDateTime::currentDateTime().addSecs(30)) {
        setError(u"Pick a time in the future."_s);
        return;
    }
    send(when, false);
}

void SendFilesDialog::loadRemembered()
{
    // A caller that asks for documents has decided already, so the stored choice is not read.
    if (m_asDocument)
        return;
    if (const std::optional<bool> stored = SendFilesChoice::load()) {
        // A stored "no" counts as a choice as well, so in both cases the box appears ticked.
        m_asDocument = *stored;
        m_remember = true;
    }
}

void SendFilesDialog::saveRemembered()
{
    // With the box unticked an empty value is passed instead of the current mode.
    SendFilesChoice::save(m_remember ? std::optional(m_asDocument) : std::nullopt);
}

void SendFilesDialog::send(std::optional<QDateTime> scheduleAt, bool silent)
{
    // Guards against a second send, say by a double click. The flag is cleared only when preparing
    // a file fails, so that the user can try again.
    if (m_sending)
        return;
    m_sending = true;
    SendFilesResult result;
    const bool media = anyMedia();
    for (const Item &item : std::as_const(m_items)) {
        QString file = item.file;
        // The result carries paths without separate names, so a renamed item is copied to a file
        // that bears the new name: "IMG_1.jpg" shown as "cat.jpg" goes out as a copy called
        // "cat.jpg". Items with their own name go out as they are, without a copy.
        if (item.name != AttachFiles::nameOf(item.file)) {
            try {
                const PrivateTempFile::Written copy =
                    PrivateTempFile::copy(item.file, item.name, u"kestrano_send"_s);
                // The copy is owned by the dialog until the end of this method. If a later file
                // fails, the copies made so far stay in m_temporary and are removed by
                // releaseUnused() or the destructor.
                adopt(copy.file, copy.folder);
                file = copy.file;
            } catch (const std::exception &error) {
                m_sending = false;
                // Only the part before the first ": " is shown, so "cat.jpg: No space left" gives
                // "Couldn't prepare cat.jpg."
                const QString named = QString::fromLocal8Bit(error.what()).section(u": "_s, 0, 0);
                setError(u"Couldn't prepare "_s + (named.isEmpty() ? u"a file"_s : named) + u"."_s);
                return;
            }
        }
        result.files.append(file);
        // One entry is added per file, so spoilers and files match by position. The mark is masked
        // for documents and for items that are no longer media after a rename.
        result.spoilers.append(item.spoiler && !m_asDocument && isMedia(item));
    }
    // Without media the two boxes are hidden, so there was no choice to store.
    if (media)
        saveRemembered();
    result.asDocument = m_asDocument && media;
    const TrimmedText caption = m_caption->trimmed();
    // Plain text: whatever formatting the field might hold stays behind.
    result.caption = {caption.text, {}};
    result.scheduleAt = scheduleAt;
    result.silent = silent;
    // The files the result names are handed on; the rest stays with the
    // dialog, which removes them.
    for (const QString &file : std::as_const(result.files)) {
        // take() moves the folder out of the dialog's care, so the destructor will not remove a
        // file that is about to be sent. A path listed twice is handed on once, as the second
        // lookup finds nothing. A temporary original that was copied for a rename is not in the
        // result and stays behind for removal.
        if (m_temporary.contains(file))
            result.temporary.insert(file, m_temporary.take(file));
    }
    // The result must be in place before accept(), because ask() reads it once the dialog has
    // finished.
    m_result = std::move(result);
    accept();
}
