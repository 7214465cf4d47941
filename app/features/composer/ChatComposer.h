#pragma once

#include "records/Gif.h"
#include "records/Message.h"
#include "records/Sticker.h"

#include <QCoro/QCoroTask>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <optional>

class ComposerPanel;
class ComposerTextEdit;
class EmojiSuggestionStrip;
class EntityTextController;
class ElidedLabel;
class QLabel;
class QToolButton;
class PressGesture;
class ReplyThumb;
class SlowModeTimer;
class VoiceRecorderBar;
class VoiceRecording;

// What the conversation shows in the composer, given anew on every change.
struct ComposerInputs {
    bool canSendText = true;
    bool canSendVoice = false;
    bool canAttach = false;
    bool savingEdit = false;
    // Non-blank text, or a forward waiting.
    bool hasContent = false;
    std::optional<Message> replyTo;
    std::optional<QString> replyAuthorName;
    std::optional<QColor> replyAuthorColor;
    // A forward waiting to go with the next send: its title and subtitle lines.
    std::optional<std::pair<QString, QString>> forward;
    // The forward's first message, for its picture.
    std::optional<Message> forwardFirst;
    std::optional<Message> editing;
    std::optional<std::chrono::milliseconds> slowModeLeft;
    bool sendWithEnter = true;
    bool stickers = false;
    bool gifs = false;
};

// The message composer at the bottom of a conversation: the reply / forward /
// edit strip, the emoji suggestions, the field in its pill with the panel and
// attach buttons, the send button (or the slow-mode chip), and the inline
// emoji panel. It owns no message data and sends nothing itself: it reports
// through its signals and the conversation does the rest.
class ChatComposer : public QWidget {
    Q_OBJECT
public:
    ChatComposer(EntityTextController *controller, QWidget *parent = nullptr);

    void setInputs(const ComposerInputs &inputs);
    const ComposerInputs &inputs() const { return m_inputs; }
    // Takes files or an image from the clipboard; true when it did.
    void setPasteFiles(std::function<QCoro::Task<bool>()> pasteFiles)
    {
        m_pasteFiles = std::move(pasteFiles);
    }

    // Plain ArrowUp in the empty field: edits the last own message; true
    // when there was one (otherwise the key goes on as usual).
    void setEditLast(std::function<bool()> editLast) { m_editLast = std::move(editLast); }

    ComposerTextEdit *field() const { return m_field; }
    // The open panel: the inline one, or the side column of a wide page.
    bool panelOpen() const { return m_side ? m_sideOpen : m_panelOpen; }
    bool inlinePanelShown() const { return m_panel != nullptr; }
    // A wide page shows the panel as a column beside the thread: the
    // composer then asks for it through sidePanelRequested. A panel open
    // below the composer moves to the side when the page widens, and back
    // when it narrows.
    void setSidePanel(bool available, bool open);
    void openPanel();
    void closePanel(bool keyboard = false);
    // A leave attempt (Escape's last step, the back button): closes the
    // inline panel instead; true when it did.
    bool closePanelOnLeave();
    void showSendOptions(const QPoint &globalPos);
    // The voice note the main button records (owned by the conversation);
    // while it records, its bar stands in place of the field.
    void setVoice(VoiceRecording *voice);

signals:
    void sendRequested(bool silent);
    void scheduleRequested();
    void cancelReplyOrEdit();
    void attachRequested();
    void draftChanged(const QString &text);
    void escapePressed();
    // Opens (true) or closes the side column of a wide page.
    void sidePanelRequested(bool open);
    // Chosen in the inline panel (which closes first for a GIF).
    void stickerChosen(const Sticker &sticker);
    void gifChosen(const Gif &gif);
    void pickGifFileRequested();
    // A picture the input method (or a drop of picture data) put into the field.
    void contentInserted(const QByteArray &bytes, const QString &mimeType);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildContextStrip();
    QWidget *buildInputRow();
    void refresh();
    void refreshStrip();
    void refreshStripThumb(const std::optional<Message> &message);
    void closeInline();
    void restyle();
    QCoro::Task<> paste();
    bool sendMode() const;
    void offerSendOptions(const QPoint &globalPos);
    bool sendButtonEvent(QEvent *event);

    EntityTextController *m_controller;
    ComposerInputs m_inputs;
    std::function<QCoro::Task<bool>()> m_pasteFiles;
    std::function<bool()> m_editLast;
    bool m_panelOpen = false;
    bool m_side = false;
    bool m_sideOpen = false;
    bool m_shown = false;

    QWidget *m_strip = nullptr;
    QLabel *m_stripIcon = nullptr;
    ReplyThumb *m_stripThumb = nullptr;
    ElidedLabel *m_stripTitle = nullptr;
    ElidedLabel *m_stripText = nullptr;
    QToolButton *m_stripClose = nullptr;
    EmojiSuggestionStrip *m_suggestions = nullptr;
    QWidget *m_pill = nullptr;
    QToolButton *m_panelButton = nullptr;
    ComposerTextEdit *m_field = nullptr;
    QToolButton *m_attachButton = nullptr;
    QToolButton *m_sendButton = nullptr;
    SlowModeTimer *m_slowTimer = nullptr;
    ComposerPanel *m_panel = nullptr;

    void mainButtonTapped();
    void refreshVoice();
    VoiceRecording *m_voice = nullptr;
    VoiceRecorderBar *m_voiceBar = nullptr;
    PressGesture *m_press = nullptr;
};
