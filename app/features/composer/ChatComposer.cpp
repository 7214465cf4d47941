/*
 * Builds the composer's widgets and derives their whole look from one stored set of inputs plus
 * the stage of the current voice note. New inputs replace the old ones and lead to refresh(),
 * which also runs when the recording changes; theme and panel changes lead to restyle(), and both
 * end up in refreshVoice() for the main button. Clicks, keys and gestures leave as signals, except
 * that voice notes are driven directly as detached coroutines. The panel has two homes: inline,
 * where this class creates and deletes it, or at the side, where it only asks and waits for
 * setSidePanel() to report the result.
 */
#include "features/composer/ChatComposer.h"

#include "core/Async.h"
#include "features/composer/ComposerPanel.h"
#include "features/composer/ComposerTextEdit.h"
#include "features/composer/EmojiSuggestionStrip.h"
#include "features/composer/EntityTextController.h"
#include "features/composer/ReplyThumb.h"
#include "features/composer/RichPaste.h"
#include "features/composer/SlowModeTimer.h"
#include "features/recorder/PressGesture.h"
#include "features/recorder/VoiceRecorderBar.h"
#include "features/recorder/VoiceRecording.h"
#include "features/thread/bubble/QuotePreview.h"
#include "widgets/icons/Icons.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ChatComposerLocal {

constexpr int kPanelHeight = 300;

// The tip doubles as the accessible name because these buttons carry no text. No icon is set here:
// icons depend on the theme's colours, so restyle() and refreshVoice() supply them. Callers may
// override the sizes afterwards, as the send button does.
QToolButton *iconButton(QWidget *parent, const QString &name, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(40, 40);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace ChatComposerLocal

// Both build functions must have run before refresh() and restyle(), which use the child widgets
// without null checks. The voice note and the panel are still null at this point, and those two
// are checked wherever they are used.
ChatComposer::ChatComposer(EntityTextController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(u"chat-composer"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 8);
    column->setSpacing(4);
    // The order of these calls is the order on screen from top to bottom. openPanel() later
    // appends the inline panel to the same column, which puts it below the input row.
    column->addWidget(buildContextStrip());
    m_suggestions = new EmojiSuggestionStrip(controller, this);
    column->addWidget(m_suggestions, 0, Qt::AlignLeft);
    column->addWidget(buildInputRow());
    connect(controller, &EntityTextController::edited, this, &ChatComposer::draftChanged);
    connect(&AppTheme::instance(), &AppTheme::changed, this, &ChatComposer::restyle);
    refresh();
    restyle();
}

// The row holds the icon at index 0, the spacing at 1 and the texts at 2. refreshStripThumb()
// inserts the picture at index 2, so adding anything before the texts means changing that number
// as well.
QWidget *ChatComposer::buildContextStrip()
{
    m_strip = new QWidget(this);
    m_strip->setObjectName(u"composer-context"_s);
    auto *row = new QHBoxLayout(m_strip);
    row->setContentsMargins(8, 2, 4, 2);
    m_stripIcon = new QLabel(m_strip);
    m_stripIcon->setFixedSize(16, 16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    // One line each, cut with an ellipsis at the width the row gives them.
    m_stripTitle = new ElidedLabel(QString(), Qt::ElideRight, m_strip);
    m_stripTitle->setObjectName(u"reply-bar-name"_s);
    m_stripTitle->setFont(AppTheme::font(13, QFont::DemiBold));
    m_stripText = new ElidedLabel(QString(), Qt::ElideRight, m_strip);
    m_stripText->setFont(AppTheme::font(13));
    texts->addWidget(m_stripTitle);
    texts->addWidget(m_stripText);
    m_stripClose = ChatComposerLocal::iconButton(m_strip, u"composer-context-close"_s, u"Close"_s);
    m_stripClose->setIconSize(QSize(18, 18));
    // The click only forwards a signal. The strip stays up until new inputs arrive without an
    // edit, reply or forward.
    connect(m_stripClose, &QToolButton::clicked, this, &ChatComposer::cancelReplyOrEdit);
    row->addWidget(m_stripIcon, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addLayout(texts, 1);
    row->addWidget(m_stripClose);
    return m_strip;
}

QWidget *ChatComposer::buildInputRow()
{
    using ChatComposerLocal::iconButton;
    auto *row = new QWidget(this);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    m_pill = new QFrame(row);
    m_pill->setObjectName(u"composer-pill"_s);
    auto *inside = new QHBoxLayout(m_pill);
    inside->setContentsMargins(4, 4, 4, 4);
    inside->setSpacing(2);
    m_panelButton = iconButton(m_pill, u"composer-panel-button"_s, u"Emoji and GIFs"_s);
    // Closing from this button passes true so that the field gets the focus back and typing can go
    // on.
    connect(m_panelButton, &QToolButton::clicked, this, [this] {
        if (panelOpen())
            closePanel(true);
        else
            openPanel();
    });
    m_field = new ComposerTextEdit(m_controller, m_pill);
    // As tall as its lines (up to five), not as tall as the row allows.
    m_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The filter lets eventFilter() see Escape and ArrowUp before the field handles them itself.
    m_field->installEventFilter(this);
    connect(m_field, &ComposerTextEdit::sendRequested, this, [this] { emit sendRequested(false); });
    connect(m_field, &ComposerTextEdit::pasteRequested, this,
            [this] { runDetached(paste(), u"composer"_s, u"paste failed"_s); });
    connect(m_field, &ComposerTextEdit::contentInserted, this, &ChatComposer::contentInserted);
    connect(m_field, &ComposerTextEdit::clicked, this, [this] {
        // The side column stays open while the user types.
        if (!m_side)
            closePanel();
    });
    m_attachButton = iconButton(m_pill, u"composer-attach"_s, u"Attach"_s);
    connect(m_attachButton, &QToolButton::clicked, this, &ChatComposer::attachRequested);
    inside->addWidget(m_panelButton, 0, Qt::AlignBottom);
    inside->addWidget(m_field, 1, Qt::AlignVCenter);
    inside->addWidget(m_attachButton, 0, Qt::AlignBottom);
    // The main button is a child of the row, not of the pill, so it stays usable while the pill is
    // hidden during a recording.
    m_sendButton = iconButton(row, u"send-button"_s, u"Send"_s);
    m_sendButton->setFixedSize(48, 48);
    m_sendButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_sendButton, &QToolButton::clicked, this, &ChatComposer::mainButtonTapped);
    connect(m_sendButton, &QToolButton::customContextMenuRequested, this,
            [this](const QPoint &at) { offerSendOptions(m_sendButton->mapToGlobal(at)); });
    // From the keyboard (the menu key, or Shift+F10 where there is none) the
    // options open at the button, wherever the pointer is.
    m_sendButton->installEventFilter(this);
    m_press = new PressGesture(m_sendButton);
    // A long press has the same two meanings as a tap: with content waiting it opens the send
    // options, with none it starts a voice note if that is allowed. While an edit is being saved
    // it does nothing.
    connect(m_press, &PressGesture::began, this, [this](const QPoint &at) {
        if (m_inputs.savingEdit)
            return;
        if (sendMode() && !(m_voice && m_voice->recording()))
            showSendOptions(at);
        else if (m_voice && !m_voice->recording() && m_inputs.canSendVoice)
            runDetached(m_voice->start(), u"composer"_s, u"voice start failed"_s);
    });
    connect(m_press, &PressGesture::moved, this, [this](const QPoint &offset) {
        if (m_voice)
            m_voice->dragTo(offset);
    });
    connect(m_press, &PressGesture::ended, this, [this] {
        if (m_voice)
            runDetached(m_voice->release(), u"composer"_s, u"voice send failed"_s);
    });
    m_slowTimer = new SlowModeTimer(row);
    line->addWidget(m_pill, 1);
    line->addWidget(m_sendButton, 0, Qt::AlignBottom);
    line->addWidget(m_slowTimer, 0, Qt::AlignBottom);
    return row;
}

// Tells whether the main button stands for sending the waiting content. A running recording wins:
// with text typed and a recording under way this is false, so a tap sends the voice note and
// leaves the text alone.
bool ChatComposer::sendMode() const
{
    return m_inputs.hasContent && !(m_voice && m_voice->recording());
}

void ChatComposer::setInputs(const ComposerInputs &inputs)
{
    m_inputs = inputs;
    refresh();
}

// Safe to repeat with unchanged inputs, which happens because it is also the slot for the
// recording's change signal. Anything added here must therefore set a state rather than toggle it.
void ChatComposer::refresh()
{
    m_field->setCanSendText(m_inputs.canSendText);
    m_field->setSendWithEnter(m_inputs.sendWithEnter);
    m_field->setSavingEdit(m_inputs.savingEdit);
    m_suggestions->setAllowed(m_inputs.canSendText &&
                              !(m_voice && m_voice->stage() != VoiceRecording::Stage::Idle));
    m_attachButton->setVisible(m_inputs.canAttach);
    m_panelButton->setEnabled(m_inputs.canSendText || m_inputs.stickers || m_inputs.gifs);
    // An open panel is told about changed permissions instead of being rebuilt, so it stays in
    // place.
    if (m_panel)
        m_panel->setOffered(m_inputs.canSendText, m_inputs.stickers, m_inputs.gifs);
    const bool recording = m_voice && m_voice->recording();
    const bool voice = m_voice && m_inputs.canSendVoice;
    // A recording keeps the button visible whatever else holds, since it is the way to send the
    // note. Otherwise slow mode hides it, and what remains must be sendable: text with canSendText
    // false hides it, an empty field with voice allowed shows it as a microphone. Slow mode is
    // tested for presence, not value, so a wait of 0 ms still hides the button.
    const bool showSend =
        recording || (!m_inputs.slowModeLeft &&
                      ((m_inputs.hasContent && m_inputs.canSendText) || (!m_inputs.hasContent && voice)));
    m_sendButton->setVisible(showSend);
    m_sendButton->setEnabled(!m_inputs.savingEdit);
    // This condition excludes the one for the send button, so the chip and the button are never
    // asked to show together.
    m_slowTimer->setVisible(!recording && m_inputs.slowModeLeft.has_value());
    refreshVoice();
    if (m_inputs.slowModeLeft)
        m_slowTimer->setWait(*m_inputs.slowModeLeft);
    refreshStrip();
}

// One strip serves three states, and the first match wins: an edit hides a reply, and a reply
// hides a waiting forward. The icon name doubles as the flag for having something to show; while
// it stays empty, the strip is hidden.
void ChatComposer::refreshStrip()
{
    const AppColors &palette = colors();
    QString icon;
    QString title;
    QString text;
    QColor titleColor = palette.accent;
    if (m_inputs.editing) {
        icon = u"pencil"_s;
        title = u"Editing message"_s;
    } else if (m_inputs.replyTo) {
        icon = u"reply"_s;
        title = m_inputs.replyAuthorName ? u"Reply to "_s + *m_inputs.replyAuthorName : u"Reply"_s;
        titleColor = m_inputs.replyAuthorColor.value_or(palette.accent);
        // A picture, a file or a voice note has no body: its kind stands in.
        text = quotePreview(*m_inputs.replyTo);
    } else if (m_inputs.forward) {
        icon = u"forward"_s;
        title = m_inputs.forward->first;
        text = m_inputs.forward->second;
    }
    m_strip->setVisible(!icon.isEmpty());
    // The picture follows the same precedence as the texts, with none for an edit. This runs
    // before the early return so that a picture from an earlier message is also dealt with when
    // the strip is being hidden.
    refreshStripThumb(m_inputs.editing   ? std::nullopt
                      : m_inputs.replyTo ? m_inputs.replyTo
                                         : m_inputs.forwardFirst);
    if (icon.isEmpty())
        return;
    m_stripIcon->setPixmap(Icons::pixmap(icon, 16, palette.accent, devicePixelRatioF()));
    m_stripTitle->setFullText(title);
    m_stripTitle->setStyleSheet(u"color: %1;"_s.arg(titleColor.name()));
    // Line breaks and runs of spaces become single spaces, because the label has one line: "a",
    // two line breaks and "b" show as "a b".
    m_stripText->setFullText(text.simplified());
    m_stripText->setVisible(!text.isEmpty());
    m_strip->setAccessibleName(text.isEmpty() ? title : title + u": "_s + text);
}

void ChatComposer::refreshStripThumb(const std::optional<Message> &message)
{
    // The picture is loaded once per message, not on every change of inputs.
    const QString id = message ? message->data().id : QString();
    if (m_stripThumb && m_stripThumb->messageId() == id)
        return;
    // Deleting the widget also takes it out of the layout, so the new picture can go in at the
    // same index. On the first call the pointer is null and the delete does nothing.
    delete m_stripThumb;
    m_stripThumb = message ? ReplyThumb::of(*message, 36, m_strip) : nullptr;
    if (m_stripThumb) {
        auto *row = static_cast<QHBoxLayout *>(m_strip->layout());
        // After the icon and its spacing, before the texts.
        row->insertWidget(2, m_stripThumb, 0, Qt::AlignVCenter);
    }
}

// Colours are baked into the icons and style sheets, so they have to be made again on a theme
// change. It also has to run after the panel opens or closes, because the panel button's icon and
// tip depend on panelOpen().
void ChatComposer::restyle()
{
    const AppColors &palette = colors();
    m_panelButton->setIcon(Icons::icon(panelOpen() ? u"keyboard"_s : u"emoji"_s, palette.textMuted));
    const QString tip = panelOpen() ? u"Keyboard"_s : u"Emoji and GIFs"_s;
    m_panelButton->setToolTip(tip);
    m_panelButton->setAccessibleName(tip);
    m_attachButton->setIcon(Icons::icon(u"attach"_s, palette.textMuted));
    refreshVoice();
    m_stripClose->setIcon(Icons::icon(u"close"_s, palette.textMuted, 18));
    // The object name in the selector keeps the border and background off the field, which is a
    // QFrame too by inheritance. A button of 40 with margins of 4 above and below makes the pill
    // about 48 high at its smallest, so a radius of 24 rounds its ends fully.
    m_pill->setStyleSheet(
        u"QFrame#composer-pill { background: %1; border: 1px solid %2; border-radius: 24px; }"_s.arg(
            palette.surface.name(), palette.divider.name()));
    m_field->setStyleSheet(
        u"QTextEdit { background: transparent; border: none; color: %1; }"_s.arg(palette.text.name()));
    m_stripText->setStyleSheet(u"color: %1;"_s.arg(palette.textMuted.name()));
}

// Called by the page to report its layout, not to request one. Open counts only together with
// available, so (false, true) is handled like (false, false). With the inline panel open, (true,
// false) deletes it and asks for the side column; a later (false, false) while that column is open
// brings the inline panel back.
void ChatComposer::setSidePanel(bool available, bool open)
{
    const bool wasSide = m_side;
    const bool wasOpen = m_sideOpen;
    // A report that changes nothing stops here, so repeated calls during a resize neither restyle
    // nor send another request.
    if (available == wasSide && (available && open) == wasOpen)
        return;
    m_side = available;
    m_sideOpen = available && open;
    if (available && !wasSide && m_panelOpen) {
        // The open panel moves to the side once this frame is done, if the
        // page is still wide then.
        closeInline();
        if (!m_sideOpen)
            QTimer::singleShot(0, this, [this] {
                if (m_side && !m_sideOpen)
                    emit sidePanelRequested(true);
            });
    } else if (!available && wasSide && wasOpen) {
        // m_side is already false here, so openPanel() takes its inline branch. Calling it before
        // the assignments above would only send a request to the page.
        openPanel();
    }
    restyle();
}

// Deletes the panel at once, so it must not be called directly from one of the panel's own
// signals. Callers restyle afterwards, since the panel button's look depends on the flag cleared
// here.
void ChatComposer::closeInline()
{
    m_panelOpen = false;
    delete m_panel;
    m_panel = nullptr;
}

void ChatComposer::openPanel()
{
    if (m_side) {
        // m_sideOpen is left alone: it changes only when the page answers through setSidePanel().
        if (!m_sideOpen)
            emit sidePanelRequested(true);
        return;
    }
    // Without this check a second call would put another panel in the column and lose the pointer
    // to the first.
    if (m_panelOpen)
        return;
    m_panelOpen = true;
    m_field->clearFocus();
    m_panel = new ComposerPanel(m_controller, m_inputs.canSendText, m_inputs.stickers, m_inputs.gifs, this);
    m_panel->setFixedHeight(ChatComposerLocal::kPanelHeight);
    // A sticker leaves the panel open, so several can be chosen in a row.
    connect(m_panel, &ComposerPanel::stickerChosen, this, &ChatComposer::stickerChosen);
    // The inline panel closes for a GIF; it goes once its own click is over.
    const auto closeSoon = [this] {
        // closePanel() deletes the panel, which is the sender of the signal being handled. Queuing
        // the call lets the panel finish its own handler first.
        QMetaObject::invokeMethod(
            this, [this] { closePanel(); }, Qt::QueuedConnection);
    };
    connect(m_panel, &ComposerPanel::gifChosen, this, [this, closeSoon](const Gif &gif) {
        closeSoon();
        emit gifChosen(gif);
    });
    connect(m_panel, &ComposerPanel::pickGifFileRequested, this, [this, closeSoon] {
        closeSoon();
        emit pickGifFileRequested();
    });
    static_cast<QVBoxLayout *>(layout())->addWidget(m_panel);
    m_panel->setFocus();
    restyle();
}

// The focus request does not depend on a panel having been open. A click in the field leaves
// keyboard false.
void ChatComposer::closePanel(bool keyboard)
{
    if (m_side) {
        if (m_sideOpen)
            emit sidePanelRequested(false);
    } else if (m_panelOpen) {
        closeInline();
        restyle();
    }
    if (keyboard && m_inputs.canSendText)
        m_field->setFocus();
}

bool ChatComposer::closePanelOnLeave()
{
    // Only the inline panel holds the page: the side column stays open.
    if (m_side || !m_panelOpen)
        return false;
    closePanel(true);
    return true;
}

// Shows the menu without checking whether there is anything to send; the callers do that. The
// popup does not block and the menu deletes itself on closing. The queued connections deliver the
// choice from the event loop, outside the menu's own click handling.
void ChatComposer::showSendOptions(const QPoint &globalPos)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(u"send-options"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(u"QMenu::item { height: 48px; padding: 0 24px 0 36px; }"_s);
    const AppColors &palette = colors();
    connect(
        menu->addAction(Icons::icon(u"bell-off"_s, palette.textMuted), u"Send without sound"_s),
        &QAction::triggered, this, [this] { emit sendRequested(true); }, Qt::QueuedConnection);
    connect(menu->addAction(Icons::icon(u"clock"_s, palette.textMuted), u"Schedule message"_s),
            &QAction::triggered, this, &ChatComposer::scheduleRequested, Qt::QueuedConnection);
    menu->popup(globalPos);
}

void ChatComposer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The field takes the focus when the composer first appears.
    if (!std::exchange(m_shown, true) && m_inputs.canSendText)
        m_field->setFocus();
}

void ChatComposer::offerSendOptions(const QPoint &globalPos)
{
    if (sendMode() && !m_inputs.savingEdit)
        showSendOptions(globalPos);
}

// Handles only requests made from the keyboard; a right-click falls through to the button's custom
// context menu signal. The keys count as handled even when offerSendOptions() decides to show
// nothing, so they do not travel on to other widgets.
bool ChatComposer::sendButtonEvent(QEvent *event)
{
    const QPoint atButton = m_sendButton->mapToGlobal(m_sendButton->rect().center());
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        offerSendOptions(atButton);
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            offerSendOptions(atButton);
            return true;
        }
    }
    return false;
}

bool ChatComposer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_sendButton && sendButtonEvent(event))
        return true;
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // The conversation unwinds its own layers first (a recording, a
            // selection, the reply); leaving it closes the inline panel instead.
            // A held key acts once: its repeats must not unwind layer after layer.
            if (!key->isAutoRepeat())
                emit escapePressed();
            return true;
        }
        // Arrow keys can carry the keypad modifier, on macOS for example, so it is masked out
        // before comparing. m_editLast() comes last because calling it starts the edit: it must
        // not run while the field holds text, and even a single space counts. If it returns false,
        // the field gets the key as usual.
        if (key->key() == Qt::Key_Up && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            m_controller->text().isEmpty() && m_editLast && m_editLast())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Sees keys that the focused child did not accept and passed up to its parent. Accepting Escape,
// repeats included, stops it from travelling on to the widgets above.
void ChatComposer::keyPressEvent(QKeyEvent *event)
{
    // Escape from inside the inline panel (its grid, its search field) takes
    // the same way as from the field.
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        if (!event->isAutoRepeat())
            emit escapePressed();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Files are tried before text, and the text is read only if no file was taken. The composer may be
// destroyed during either wait, so self is tested after each one before any member is touched.
QCoro::Task<> ChatComposer::paste()
{
    const QPointer<ChatComposer> self(this);
    if (m_pasteFiles) {
        const bool took = co_await m_pasteFiles();
        if (!self || took)
            co_return;
    }
    const std::optional<PastedText> pasted = co_await RichPaste::read();
    // Permission is checked after the wait, so a change that arrived while the clipboard was being
    // read still counts.
    if (!self || !pasted || !m_inputs.canSendText)
        co_return;
    m_controller->insertWithEntities(pasted->text, pasted->entities);
}

// The recording is not owned here but is read on each refresh, so its owner has to pass null or
// another one before destroying it. The bar is deleted because it was built for the old recording;
// if the new one is already running, refresh() builds a fresh bar.
void ChatComposer::setVoice(VoiceRecording *voice)
{
    if (voice == m_voice)
        return;
    if (m_voice)
        m_voice->disconnect(this);
    delete std::exchange(m_voiceBar, nullptr);
    m_voice = voice;
    if (voice)
        connect(voice, &VoiceRecording::changed, this, &ChatComposer::refresh);
    refresh();
}

// The order of the tests decides what a tap means: a running recording is sent first, then waiting
// content, and only an empty composer starts a new voice note.
void ChatComposer::mainButtonTapped()
{
    if (m_inputs.savingEdit)
        return;
    if (m_voice && m_voice->recording())
        runDetached(m_voice->send(), u"composer"_s, u"voice send failed"_s);
    else if (sendMode())
        emit sendRequested(false);
    else if (m_voice && m_inputs.canSendVoice)
        runDetached(m_voice->start(true), u"composer"_s, u"voice start failed"_s);
}

// Brings the recorder bar and the main button in line with the recording's stage. The bar exists
// only outside the idle stage and is created once, so repeated calls during a recording keep the
// same one.
void ChatComposer::refreshVoice()
{
    using Stage = VoiceRecording::Stage;
    const Stage stage = m_voice ? m_voice->stage() : Stage::Idle;
    const bool recording = stage != Stage::Idle;
    if (recording && !m_voiceBar) {
        m_voiceBar = new VoiceRecorderBar(m_voice, m_pill->parentWidget());
        // The bar goes into the input row with the same stretch as the pill, so it takes the width
        // the hidden pill gives up.
        static_cast<QHBoxLayout *>(m_pill->parentWidget()->layout())->insertWidget(0, m_voiceBar, 1);
        m_voiceBar->show();
    } else if (!recording && m_voiceBar) {
        delete std::exchange(m_voiceBar, nullptr);
    }
    m_pill->setVisible(!recording);
    // The inline panel steps aside while a recording runs and comes back after.
    if (m_panel)
        m_panel->setVisible(!recording);

    const AppColors &palette = colors();
    QString icon = u"send"_s;
    QString tip = u"Send"_s;
    // The microphone shows while the button is held and when a tap would start a note. In the
    // other recording stages the send icon stays, but the tip speaks of the voice message.
    if (stage == Stage::Holding) {
        icon = u"mic"_s;
        tip = u"Send voice message"_s;
    } else if (recording) {
        tip = u"Send voice message"_s;
    } else if (!sendMode() && m_voice && m_inputs.canSendVoice) {
        icon = u"mic"_s;
        tip = u"Record voice message"_s;
    }
    m_sendButton->setIcon(Icons::icon(icon, palette.accent, 26));
    m_sendButton->setToolTip(tip);
    m_sendButton->setAccessibleName(tip);
    // The button grows from 48 to 56 while held and shrinks back in any other stage.
    const int side = stage == Stage::Holding ? 56 : 48;
    m_sendButton->setFixedSize(side, side);
}
