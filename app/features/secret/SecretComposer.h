#pragma once

#include <QtWidgets/QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class VoiceRecorderBar;
class VoiceRecording;

// The input row at the bottom of a secret chat: attach, the text field and
// the send button, with a strip above while an own message is edited. It
// holds the text and the edit; the screen sends through the engine. Until the
// chat is ready everything is disabled and the hint says what is awaited.
// Without text the action button is the microphone of the screen's voice
// recording; while that records, its bar takes the row.
class SecretComposer : public QWidget {
    Q_OBJECT
public:
    explicit SecretComposer(QWidget *parent = nullptr);

    // Enables the row (the chat is ready) and sets the field's hint.
    void setReady(bool ready, const QString &hint);
    QString text() const;
    void clear();
    // Starts editing an own message with its text.
    void startEdit(const QString &messageId, const QString &text);
    void cancelEdit();
    const std::optional<QString> &editingId() const { return m_editingId; }
    // Takes the edit (when there is one) and ends it.
    std::optional<QString> takeEdit();

    QPlainTextEdit *field() const { return m_field; }
    QToolButton *sendButton() const { return m_send; }
    QToolButton *attachButton() const { return m_attach; }
    QToolButton *micButton() const { return m_mic; }
    void setVoice(VoiceRecording *voice);

signals:
    void sendRequested();
    void attachRequested();
    void typed();

private:
    void refresh();
    void fitHeight();

    QWidget *m_editStrip = nullptr;
    QPlainTextEdit *m_field = nullptr;
    QToolButton *m_attach = nullptr;
    QToolButton *m_send = nullptr;
    QToolButton *m_mic = nullptr;
    QWidget *m_inputRow = nullptr;
    QHBoxLayout *m_line = nullptr;
    VoiceRecording *m_voice = nullptr;
    VoiceRecorderBar *m_voiceBar = nullptr;
    std::optional<QString> m_editingId;
    bool m_ready = false;
};
