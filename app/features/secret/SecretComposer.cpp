/*
 * Lays out the input row of a secret chat and decides which of its controls show. That depends on
 * the text, the id of the message being edited and the stage of the voice recording; refresh()
 * derives it from these and runs after each of them changes. Sending and attaching leave as
 * signals for the owner to act on, while the microphone drives the recording directly through
 * detached coroutines. The field takes input after setReady(true), and the microphone appears once
 * setVoice() has supplied a recording.
 */
#include "features/secret/SecretComposer.h"

#include "core/Async.h"
#include "features/home/HomePage.h"
#include "features/recorder/PressGesture.h"
#include "features/recorder/VoiceRecorderBar.h"
#include "features/recorder/VoiceRecording.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QTextBlock>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

SecretComposer::SecretComposer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("secret-composer-bar"));
    // A QWidget subclass needs this for its style sheet background and border to be painted.
    setAttribute(Qt::WA_StyledBackground);
    const AppColors &c = colors();
    setStyleSheet(QStringLiteral("#secret-composer-bar { background: %1; border-top: 1px solid %2; }")
                      .arg(c.surface.name(), c.divider.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(2);

    m_editStrip = new QWidget(this);
    auto *strip = new QHBoxLayout(m_editStrip);
    strip->setContentsMargins(8, 0, 0, 0);
    auto *pencil = new QLabel(m_editStrip);
    pencil->setPixmap(Icons::pixmap(QStringLiteral("pencil"), 18, c.accent, devicePixelRatioF()));
    strip->addWidget(pencil);
    auto *editing = new QLabel(QStringLiteral("Edit message"), m_editStrip);
    editing->setStyleSheet(QStringLiteral("color: %1;").arg(c.accent.name()));
    strip->addWidget(editing, 1);
    QToolButton *close = HomePage::iconButton(QStringLiteral("close"), QStringLiteral("Cancel editing"),
                                              QStringLiteral("secret-edit-cancel"), m_editStrip);
    connect(close, &QToolButton::clicked, this, &SecretComposer::cancelEdit);
    strip->addWidget(close);
    m_editStrip->hide();
    column->addWidget(m_editStrip);

    m_inputRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_inputRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_attach = HomePage::iconButton(QStringLiteral("attach"), QStringLiteral("Attach"),
                                    QStringLiteral("secret-attach"), this);
    connect(m_attach, &QToolButton::clicked, this, &SecretComposer::attachRequested);
    row->addWidget(m_attach, 0, Qt::AlignBottom);
    m_field = new QPlainTextEdit(this);
    m_field->setObjectName(QStringLiteral("secret-composer"));
    m_field->setAccessibleName(QStringLiteral("Secret message"));
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setFont(AppTheme::font(15));
    m_field->setTabChangesFocus(true);
    // What is typed in a secret chat is not for the input method to learn.
    m_field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    m_field->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(c.text.name()));
    // Runs on changes made in code too, so clear() and startEdit() also refit the field, refresh
    // the buttons and emit typed().
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        fitHeight();
        refresh();
        emit typed();
    });
    row->addWidget(m_field, 1);
    m_send = HomePage::iconButton(QStringLiteral("send"), QStringLiteral("Send"),
                                  QStringLiteral("secret-send"), this);
    m_send->setIcon(Icons::icon(QStringLiteral("send"), c.accent));
    connect(m_send, &QToolButton::clicked, this, &SecretComposer::sendRequested);
    row->addWidget(m_send, 0, Qt::AlignBottom);
    m_mic = HomePage::iconButton(QStringLiteral("mic"), QStringLiteral("Record voice message"),
                                 QStringLiteral("secret-mic"), this);
    // A click ends a running recording by sending it, ready or not, while a new one needs a ready
    // chat.
    connect(m_mic, &QToolButton::clicked, this, [this] {
        if (!m_voice)
            return;
        if (m_voice->recording())
            runDetached(m_voice->send(), QStringLiteral("secret"), QStringLiteral("voice send failed"));
        else if (m_ready)
            runDetached(m_voice->start(true), QStringLiteral("secret"), QStringLiteral("voice start failed"));
    });
    // The press path starts a recording without the true that the click passes, then forwards the
    // drag and the end of the press to it.
    auto *press = new PressGesture(m_mic);
    connect(press, &PressGesture::began, this, [this] {
        if (m_voice && m_ready && !m_voice->recording())
            runDetached(m_voice->start(), QStringLiteral("secret"), QStringLiteral("voice start failed"));
    });
    connect(press, &PressGesture::moved, this, [this](const QPoint &offset) {
        if (m_voice)
            m_voice->dragTo(offset);
    });
    connect(press, &PressGesture::ended, this, [this] {
        if (m_voice)
            runDetached(m_voice->release(), QStringLiteral("secret"), QStringLiteral("voice send failed"));
    });
    // The microphone sits beside the input row, not in it, so it stays up when refresh() hides the
    // row for the recorder bar.
    m_line = new QHBoxLayout;
    m_line->setSpacing(8);
    m_line->addWidget(m_inputRow, 1);
    m_line->addWidget(m_mic, 0, Qt::AlignBottom);
    column->addLayout(m_line);
    fitHeight();
    refresh();
}

void SecretComposer::fitHeight()
{
    // One to five lines, then the field scrolls.
    const QFontMetrics metrics(m_field->font());
    // A plain text edit's document measures its height in lines, not pixels. Three lines at a
    // spacing of 20 with a margin of 4 give 3 * 20 + 2 * 4 + 4 = 72; seven lines are held at five.
    const int lines = std::clamp(int(m_field->document()->size().height()), 1, 5);
    m_field->setFixedHeight(lines * metrics.lineSpacing() + 2 * int(m_field->document()->documentMargin()) +
                            4);
}

void SecretComposer::setReady(bool ready, const QString &hint)
{
    m_ready = ready;
    m_field->setPlaceholderText(hint);
    m_field->setEnabled(ready);
    m_attach->setEnabled(ready);
    refresh();
}

QString SecretComposer::text() const
{
    return m_field->toPlainText();
}

void SecretComposer::clear()
{
    m_field->clear();
}

void SecretComposer::startEdit(const QString &messageId, const QString &text)
{
    // Set before the text, because setPlainText() leads to refresh(), which reads it. The text
    // replaces a draft in the field.
    m_editingId = messageId;
    m_field->setPlainText(text);
    m_field->moveCursor(QTextCursor::End);
    m_field->setFocus();
    refresh();
}

void SecretComposer::cancelEdit()
{
    m_editingId.reset();
    m_field->clear();
    refresh();
}

std::optional<QString> SecretComposer::takeEdit()
{
    // Empties the id as it is read, so a second call returns nothing. The text stays in the field
    // for the caller to read or clear.
    std::optional<QString> id = std::exchange(m_editingId, std::nullopt);
    refresh();
    return id;
}

void SecretComposer::refresh()
{
    m_editStrip->setVisible(m_editingId.has_value());
    // Without text (and outside an edit) the microphone stands where the
    // send button would be.
    const bool hasText = !m_field->toPlainText().trimmed().isEmpty();
    using Stage = VoiceRecording::Stage;
    const Stage stage = m_voice ? m_voice->stage() : Stage::Idle;
    const bool recording = stage != Stage::Idle;
    // An edit keeps the send button even with an empty field. Otherwise "hi" shows send, while an
    // empty or blank field shows the microphone, or no button when no recording was set.
    m_send->setVisible(!recording && (hasText || m_editingId));
    m_send->setEnabled(m_ready);
    m_mic->setVisible(m_voice && (recording || (!hasText && !m_editingId)));
    // Stays enabled during a recording even if the chat stops being ready, so the recording can
    // still be finished.
    m_mic->setEnabled(recording || m_ready);
    const bool sendIcon = stage == Stage::Locked || stage == Stage::Preview;
    m_mic->setIcon(Icons::icon(sendIcon ? QStringLiteral("send") : QStringLiteral("mic"), colors().accent));
    const QString tip =
        recording ? QStringLiteral("Send voice message") : QStringLiteral("Record voice message");
    m_mic->setToolTip(tip);
    m_mic->setAccessibleName(tip);
    // This runs again on each change of the recording, so the bar is made once and removed when
    // the stage is back at Idle.
    if (recording && !m_voiceBar) {
        // The bar and the microphone share the last row.
        m_voiceBar = new VoiceRecorderBar(m_voice, this);
        m_line->insertWidget(0, m_voiceBar, 1);
        m_voiceBar->show();
    } else if (!recording && m_voiceBar) {
        delete std::exchange(m_voiceBar, nullptr);
    }
    m_inputRow->setVisible(!recording);
    m_editStrip->setVisible(!recording && m_editingId.has_value());
}

void SecretComposer::setVoice(VoiceRecording *voice)
{
    // The old recording's signals and the bar built on it go before the pointer changes; refresh()
    // makes a new bar if the new recording already runs. Null takes the microphone away.
    if (m_voice)
        m_voice->disconnect(this);
    delete std::exchange(m_voiceBar, nullptr);
    m_voice = voice;
    if (voice)
        connect(voice, &VoiceRecording::changed, this, &SecretComposer::refresh);
    refresh();
}
