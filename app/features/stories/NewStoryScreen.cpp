/*
 * Builds the composer and turns what the user enters into a PendingStory. Its mode hangs on
 * m_file: empty means text over a gradient, set means a photo or film over black with a caption.
 * pick() and clearMedia() switch the mode, and refresh() then derives pages, counters, error line
 * and post button from the fields and the two text documents. The constructor therefore has to
 * create all widgets before it connects the signals and calls refresh(). send() copies the entries
 * into the story, hands it to StoryUploads and closes the screen.
 */
#include "features/stories/NewStoryScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/attach/FilePicking.h"
#include "features/home/HomePage.h"
#include "features/stories/StoryText.h"
#include "features/stories/StoryVideo.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaUploader.h"
#include "services/stories/StoryUploads.h"
#include "widgets/avatar/StoryBackgrounds.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QTextOption>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QColor kOverLimit(0xFF, 0xB4, 0xAB);

// A picked photo, shown whole inside its area.
class FittedImage : public QWidget {
public:
    using QWidget::QWidget;
    // A null image is allowed and empties the area; pick() passes one when the file is a video, so
    // the previous photo does not linger.
    void setImage(QImage image)
    {
        m_image = std::move(image);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The photo takes the largest size that fits and is then centred: 4000 × 3000 in an area
        // of 400 × 600 becomes 400 × 300, drawn 150 pixels down. The method needs this-> since the
        // local size hides it.
        const QSize size = m_image.size().scaled(this->size(), Qt::KeepAspectRatio);
        p.drawImage(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size),
                    m_image);
    }

private:
    QImage m_image;
};

QToolButton *whiteButton(const QString &icon, const QString &tip, const QString &name, QWidget *parent)
{
    QToolButton *button = HomePage::iconButton(icon, tip, name, parent);
    button->setIcon(Icons::icon(icon, Qt::white));
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 18px; }"
                       " QToolButton:hover, QToolButton:focus { background: rgba(255, 255, 255, 40); }"));
    return button;
}

// Turns an opacity from 0 to 1 into a style sheet colour with alpha from 0 to 255, cut to a whole
// number: 0.12 gives 30.6 and so 30.
QString whiteRgba(double alpha)
{
    return QStringLiteral("rgba(255, 255, 255, %1)").arg(int(alpha * 255));
}

// The counter stays hidden until count passes shownAbove, and changes colour only beyond the
// limit: 700 of 700 is still white, 701 is not. It knows nothing of the screen's mode, so
// refresh() sets the visibility again afterwards.
void styleCounter(QLabel *counter, qsizetype count, int limit, int shownAbove)
{
    counter->setVisible(count > shownAbove);
    counter->setText(QString::number(count) + QStringLiteral(" / ") + QString::number(limit));
    counter->setStyleSheet(AppTheme::scaled(QStringLiteral("color: %1; font-size: 12px;")
                                                .arg(count > limit ? kOverLimit.name() : whiteRgba(0.7))));
}

// White text with a 60 % white hint over the given fill; the app's focus
// underline is not drawn on the dark screen.
void lookWhite(QTextEdit *field, const QString &fill)
{
    field->setStyleSheet(
        QStringLiteral("QTextEdit, QTextEdit:focus { color: white; background: %1; border: none;"
                       " border-radius: 24px; }")
            .arg(fill));
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 153));
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
}

QTextEdit *plainField(const QString &name, const QString &hint, QWidget *parent)
{
    auto *field = new QTextEdit(parent);
    field->setObjectName(name);
    field->setAccessibleName(hint);
    field->setPlaceholderText(hint);
    // Pasted text loses its formatting, so what the field shows is the plain text that is counted
    // and sent.
    field->setAcceptRichText(false);
    field->setFrameShape(QFrame::NoFrame);
    field->setStyleSheet(
        QStringLiteral("QTextEdit { color: white; background: transparent; border: none; }"));
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 153));
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
    return field;
}

} // namespace

// Here media only decides what the first showEvent() does: open the picker or focus the text. The
// background starts as the first of StoryBackgrounds::all(), so that list must not be empty.
NewStoryScreen::NewStoryScreen(std::optional<QString> channelId, std::optional<QString> channelTitle,
                               bool media, QWidget *parent)
    : QWidget(parent), m_channelId(std::move(channelId)), m_channelTitle(std::move(channelTitle)),
      m_mediaFirst(media), m_background(StoryBackgrounds::all().first().name)
{
    setObjectName(QStringLiteral("new-story-screen"));
    setAccessibleName(QStringLiteral("New update"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    layout->addWidget(buildTopRow());

    m_middle = new QStackedWidget(this);
    auto *textPage = new QWidget(m_middle);
    auto *textLayout = new QVBoxLayout(textPage);
    textLayout->setContentsMargins(28, 0, 28, 0);
    m_text = plainField(QStringLiteral("story-text"), QStringLiteral("Type an update"), textPage);
    QTextOption centred(Qt::AlignHCenter);
    centred.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_text->document()->setDefaultTextOption(centred);
    StoryText::shape(m_text->document());
    m_textCounter = new QLabel(textPage);
    m_textCounter->setObjectName(QStringLiteral("story-text-counter"));
    m_textCounter->setAlignment(Qt::AlignRight);
    textLayout->addStretch(1);
    textLayout->addWidget(m_text);
    textLayout->addWidget(m_textCounter);
    textLayout->addStretch(1);
    // The text page is index 0 and the media area, added below, index 1; refresh() switches by
    // these numbers.
    m_middle->addWidget(textPage);

    m_mediaArea = new QWidget(m_middle);
    m_mediaArea->setObjectName(QStringLiteral("story-media"));
    // An inner stack with the photo at index 0 and the film icon at index 1. pick() finds it as
    // the QStackedWidget under m_mediaArea, casts widget 0 to FittedImage and appends the player's
    // widget behind both, so this order must hold.
    auto *mediaLayout = new QStackedWidget(m_mediaArea);
    auto *mediaBox = new QVBoxLayout(m_mediaArea);
    mediaBox->setContentsMargins(0, 0, 0, 0);
    mediaBox->addWidget(mediaLayout);
    m_photo = nullptr;
    auto *photo = new FittedImage(mediaLayout);
    photo->setObjectName(QStringLiteral("story-photo"));
    photo->setAccessibleName(QStringLiteral("Picked photo"));
    mediaLayout->addWidget(photo);
    m_film = new QLabel(mediaLayout);
    m_film->setObjectName(QStringLiteral("story-film"));
    m_film->setAlignment(Qt::AlignCenter);
    m_film->setPixmap(
        Icons::pixmap(QStringLiteral("video"), 72, QColor(255, 255, 255, 138), devicePixelRatioF()));
    mediaLayout->addWidget(m_film);
    m_middle->addWidget(m_mediaArea);
    layout->addWidget(m_middle, 1);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("story-error"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setContentsMargins(16, 0, 16, 8);
    m_errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(kOverLimit.name()));
    layout->addWidget(m_errorLabel);
    layout->addWidget(buildBottomBar());

    connect(m_text, &QTextEdit::textChanged, this, &NewStoryScreen::refresh);
    connect(m_caption, &QTextEdit::textChanged, this, &NewStoryScreen::refresh);
    refresh();
}

NewStoryScreen::~NewStoryScreen() = default;

QWidget *NewStoryScreen::buildTopRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);
    QToolButton *close =
        whiteButton(QStringLiteral("close"), QStringLiteral("Close"), QStringLiteral("story-close"), row);
    connect(close, &QToolButton::clicked, this, &NewStoryScreen::close);
    auto *heading = new QLabel(row);
    heading->setObjectName(QStringLiteral("story-heading"));
    const QString title =
        m_channelTitle ? QStringLiteral("Update · ") + *m_channelTitle : QStringLiteral("New update");
    heading->setText(heading->fontMetrics().elidedText(title, Qt::ElideRight, 420));
    heading->setAccessibleName(title);
    heading->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: white; font-weight: 600; font-size: 21px;")));
    m_colour = whiteButton(QStringLiteral("palette"), QStringLiteral("Change colour"),
                           QStringLiteral("story-colour"), row);
    connect(m_colour, &QToolButton::clicked, this, &NewStoryScreen::nextBackground);
    m_textInstead = whiteButton(QStringLiteral("text"), QStringLiteral("Write text instead"),
                                QStringLiteral("story-text-instead"), row);
    connect(m_textInstead, &QToolButton::clicked, this, &NewStoryScreen::clearMedia);
    QToolButton *media = whiteButton(QStringLiteral("gallery"), QStringLiteral("Photo or video"),
                                     QStringLiteral("story-pick"), row);
    connect(media, &QToolButton::clicked, this,
            [this] { runDetached(pick(), QStringLiteral("stories"), QStringLiteral("pick failed")); });
    layout->addWidget(close);
    layout->addWidget(heading, 1);
    layout->addWidget(m_colour);
    layout->addWidget(m_textInstead);
    layout->addWidget(media);
    return row;
}

// Lays out the caption over a row with the audience and the post button. A channel gets a fixed
// note instead of the audience chip, so m_audienceChip stays null there and setAudience() has to
// allow for that.
QWidget *NewStoryScreen::buildBottomBar()
{
    auto *bar = new QWidget(this);
    auto *layout = new QVBoxLayout(bar);
    layout->setContentsMargins(12, 0, 12, 0);
    m_caption = plainField(QStringLiteral("story-caption"), QStringLiteral("Add a caption…"), bar);
    lookWhite(m_caption, whiteRgba(0.12));
    // fitHeights() adds 24 pixels for this margin, 12 above and 12 below; change both together.
    m_caption->document()->setDocumentMargin(12);
    m_captionCounter = new QLabel(bar);
    m_captionCounter->setObjectName(QStringLiteral("story-caption-counter"));
    m_captionCounter->setAlignment(Qt::AlignRight);
    layout->addWidget(m_caption);
    layout->addWidget(m_captionCounter);

    auto *row = new QHBoxLayout();
    if (m_channelId) {
        auto *note = new QLabel(QStringLiteral("Subscribers will see it"), bar);
        note->setObjectName(QStringLiteral("story-subscribers"));
        note->setStyleSheet(
            AppTheme::scaled(QStringLiteral("color: %1; font-size: 13px;").arg(whiteRgba(0.7))));
        row->addWidget(note);
    } else {
        m_audienceChip = new QToolButton(bar);
        m_audienceChip->setObjectName(QStringLiteral("story-audience"));
        m_audienceChip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_audienceChip->setIconSize(QSize(18, 18));
        m_audienceChip->setStyleSheet(
            QStringLiteral("QToolButton { color: white; background: %1; border: none;"
                           " border-radius: 16px; padding: 6px 12px; }")
                .arg(whiteRgba(0.16)));
        connect(m_audienceChip, &QToolButton::clicked, this, [this] {
            QMenu menu(this);
            menu.setObjectName(QStringLiteral("story-audience-menu"));
            menu.setToolTip(QStringLiteral("Who can see this"));
            menu.setAccessibleName(QStringLiteral("Who can see this"));
            const QList<std::pair<QString, QString>> choices{
                {QStringLiteral("connections"), QStringLiteral("My contacts")},
                {QStringLiteral("public"), QStringLiteral("Everyone")}};
            for (const auto &choice : choices) {
                const QString value = choice.first;
                QAction *action = menu.addAction(choice.second, this, [this, value] { setAudience(value); });
                action->setCheckable(true);
                action->setChecked(value == m_audience);
            }
            menu.exec(m_audienceChip->mapToGlobal(QPoint(0, m_audienceChip->height())));
        });
        row->addWidget(m_audienceChip);
    }
    row->addStretch(1);
    m_post = new QToolButton(bar);
    m_post->setObjectName(QStringLiteral("story-post"));
    m_post->setToolTip(QStringLiteral("Post update"));
    m_post->setAccessibleName(QStringLiteral("Post update"));
    m_post->setIcon(Icons::icon(QStringLiteral("send"), Qt::white));
    m_post->setIconSize(QSize(22, 22));
    m_post->setFixedSize(48, 48);
    m_post->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 24px; }"
                                         " QToolButton:disabled { background: %2; }")
                              .arg(colors().accent.name(), whiteRgba(0.2)));
    connect(m_post, &QToolButton::clicked, this, &NewStoryScreen::send);
    row->addWidget(m_post);
    layout->addLayout(row);
    setAudience(m_audience);
    return bar;
}

// Walks the UTF-16 units and skips the second half of each surrogate pair: a letter, an emoji
// stored as a pair and another letter are four units but three code points. An unpaired surrogate
// counts as one.
qsizetype NewStoryScreen::codePoints(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

int NewStoryScreen::textPointSize(qsizetype codePoints)
{
    return codePoints < 60 ? 30 : codePoints < 200 ? 24 : 18;
}

// Minutes are not carried over into hours, and the seconds are padded to two digits: 3725 gives
// 62:05.
QString NewStoryScreen::clock(qint64 seconds)
{
    return QString::number(seconds / 60) + QLatin1Char(':') +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A photo or film may go without a caption, so only the caption's length matters. A text needs
// something besides white space, and its limit applies to the text as typed, spaces at the ends
// included. The post button follows this, and send() asks again.
bool NewStoryScreen::canSend() const
{
    if (m_file)
        return codePoints(m_caption->toPlainText()) <= kCaptionLimit;
    const QString text = m_text->toPlainText();
    return !text.trimmed().isEmpty() && codePoints(text) <= kTextLimit;
}

// Any value but public is shown as My contacts. Without a chip, as in a channel, only the value is
// stored.
void NewStoryScreen::setAudience(const QString &audience)
{
    m_audience = audience;
    if (!m_audienceChip)
        return;
    const bool everyone = audience == QLatin1String("public");
    m_audienceChip->setText(everyone ? QStringLiteral("Everyone") : QStringLiteral("My contacts"));
    m_audienceChip->setAccessibleName(QStringLiteral("Who can see this: ") + m_audienceChip->text());
    m_audienceChip->setIcon(
        Icons::icon(everyone ? QStringLiteral("globe") : QStringLiteral("group"), Qt::white));
}

// Brings the widgets in line with the state: methods change the fields first and call this after.
// It also runs on each edit of the text or the caption, since counters, font size, heights and the
// post button depend on them.
void NewStoryScreen::refresh()
{
    const bool media = m_file.has_value();
    m_middle->setCurrentIndex(media ? 1 : 0);
    m_colour->setVisible(!media);
    m_textInstead->setVisible(media);
    m_caption->setVisible(media);
    const qsizetype textCount = codePoints(m_text->toPlainText());
    QFont font = AppTheme::font(textPointSize(textCount), QFont::DemiBold);
    if (m_text->font() != font) {
        m_text->setFont(font);
        m_text->setAlignment(Qt::AlignCenter);
    }
    // Blocks keep the spaced lines they were made with; only a text set
    // from scratch would lose them.
    StoryText::shape(m_text->document());
    fitHeights();
    styleCounter(m_textCounter, textCount, kTextLimit, 600);
    m_textCounter->setVisible(!media && textCount > 600);
    const qsizetype captionCount = codePoints(m_caption->toPlainText());
    styleCounter(m_captionCounter, captionCount, kCaptionLimit, 924);
    // The caption counter lies outside the two pages, so in text mode nothing else would hide it
    // when a long caption is left over from a removed photo.
    m_captionCounter->setVisible(media && captionCount > 924);
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_post->setEnabled(canSend());
    update();
}

void NewStoryScreen::fitHeights()
{
    // The text stands centred and grows until it fills the middle, then
    // scrolls; the caption takes one to four lines.
    const int text = int(m_text->document()->size().height()) + 8;
    // Between 48 pixels and the middle's height less 40: a middle of 500 lets the text grow to
    // 460. The inner std::max keeps the upper bound from falling below the lower one while the
    // middle is still small, which std::clamp requires.
    m_text->setFixedHeight(std::clamp(text, 48, std::max(48, m_middle->height() - 40)));
    const int line = m_caption->fontMetrics().lineSpacing();
    const int lines = std::clamp(int(m_caption->document()->size().height()) / std::max(1, line), 1, 4);
    m_caption->setFixedHeight(lines * line + 24);
}

void NewStoryScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitHeights();
}

void NewStoryScreen::nextBackground()
{
    m_background = StoryBackgrounds::next(m_background);
    update();
}

// The message stays until a pick succeeds or clearMedia() runs. Media taken earlier is left as it
// was, so the user can still post it.
void NewStoryScreen::showError(const QString &text)
{
    m_error = text;
    refresh();
}

// Checks the file in local variables and changes the story's fields only after the last co_await,
// so a refused or abandoned pick leaves the current story alone apart from the error text. The
// screen may be destroyed during a wait, hence the check of self after each one before a member is
// used.
QCoro::Task<> NewStoryScreen::pick()
{
    QPointer<NewStoryScreen> self(this);
    const QStringList paths = co_await FilePicking::pick(this, FilePicking::Request{true, {}, true});
    if (!self || paths.isEmpty())
        co_return;
    const QString path = paths.first();
    QPair<MediaCategory, QString> kind;
    try {
        kind = MediaUploader::inspect(path);
    } catch (const MediaValidationError &e) {
        showError(e.message());
        co_return;
    }
    if (kind.first != MediaCategory::Image && kind.first != MediaCategory::Video) {
        showError(QStringLiteral("Pick a photo or a video."));
        co_return;
    }
    const bool video = kind.first == MediaCategory::Video;
    QPointer<StoryVideo> player;
    QImage photo;
    if (video) {
        const std::optional<qint64> seconds = co_await MediaUploader::probeDuration()(path);
        if (!self)
            co_return;
        // Exactly 60 seconds passes, 61 is refused and named as 1:01. A film whose length is not
        // known goes through.
        if (seconds && *seconds > kVideoSeconds) {
            showError(QStringLiteral("Videos can be at most 1 minute — this one is ") + clock(*seconds) +
                      QStringLiteral(". Trim it and try again."));
            co_return;
        }
        player = StoryVideo::make(QUrl::fromLocalFile(path), m_mediaArea);
        try {
            co_await player->initialise();
            if (player) {
                player->setLooping(true);
                player->setVolume(0);
                player->play();
            }
        } catch (...) {
            // The film icon stays in its place.
            delete player.data();
        }
        // Reached also after a failed start, where the player is already deleted and the pointer
        // null; deleting null does nothing.
        if (!self) {
            delete player.data();
            co_return;
        }
    } else {
        photo = QImageReader(path).read();
    }
    delete m_player.data();
    m_player = player;
    // Setting m_file is what turns the screen to media mode at the refresh() below; category and
    // MIME type go with it into the story.
    m_file = path;
    m_category = video ? QStringLiteral("video") : QStringLiteral("image");
    m_mimeType = kind.second;
    m_error.reset();
    auto *stack = m_mediaArea->findChild<QStackedWidget *>();
    static_cast<FittedImage *>(stack->widget(0))->setImage(photo);
    // m_player is null for a photo and for a film that could not start; the latter falls back to
    // the icon at index 1.
    if (m_player) {
        stack->addWidget(m_player->widget());
        stack->setCurrentWidget(m_player->widget());
    } else {
        stack->setCurrentIndex(video ? 1 : 0);
    }
    refresh();
}

// Returns to text mode. Text typed before a photo was picked is still in its own field, and a
// caption also stays in its field for the next pick.
void NewStoryScreen::clearMedia()
{
    delete m_player.data();
    m_file.reset();
    m_category.reset();
    m_mimeType.reset();
    m_error.reset();
    refresh();
}

// Copies what the upload needs into the story, so the screen can go at once. If no upload service
// or API is at hand, it returns and the screen stays open with its entries.
void NewStoryScreen::send()
{
    if (!canSend())
        return;
    if (m_player)
        m_player->pause();
    AppScope *scope = AppScope::of(this);
    StoryUploads *uploads = scope ? scope->storyUploads() : nullptr;
    if (!uploads || !scope->api())
        return;
    const QString body = (m_file ? m_caption->toPlainText() : m_text->toPlainText()).trimmed();
    PendingStory story;
    story.type = m_category.value_or(QStringLiteral("text"));
    story.file = m_file;
    story.mimeType = m_mimeType;
    // An empty caption leaves body unset rather than sending an empty string.
    if (!body.isEmpty())
        story.body = body;
    if (!m_file)
        story.background = m_background;
    story.privacy = m_audience;
    story.channelId = m_channelId;
    uploads->post(*scope->api(), std::move(story));
    close();
}

// Hides QWidget::close(), so the close button and send() come here. When closeScreen() returns
// false the screen deletes itself, through deleteLater() because a click handler of its own button
// may still be running. Its destruction makes StoriesFeedScreen reload.
void NewStoryScreen::close()
{
    if (!PopupRouting::closeScreen(this))
        deleteLater();
}

void NewStoryScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_file)
        p.fillRect(rect(), Qt::black);
    else
        p.fillRect(rect(), StoryBackgrounds::gradient(m_background, rect()));
}

// A widget can be hidden and shown again, so m_opened limits the start to the first time:
// otherwise returning to the screen would open the picker again.
void NewStoryScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    // The picker waits for the next turn of the event loop, so the show event is finished first.
    // With this as context the timer does nothing if the screen is gone by then.
    if (m_mediaFirst)
        QTimer::singleShot(0, this, [this] {
            runDetached(pick(), QStringLiteral("stories"), QStringLiteral("pick failed"));
        });
    else
        m_text->setFocus();
}
