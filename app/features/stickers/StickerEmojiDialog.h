#pragma once

#include <QCoro/QCoroTask>
#include <QtWidgets/QDialog>

#include <optional>

class QLabel;
class QLineEdit;

// "Add sticker": the prepared picture and a field for its one emoji. "Skip"
// (or dismissing) leaves the picture out; "Add" takes an empty field as no
// emoji, one character as the emoji, and refuses more with "Use one emoji.".
class StickerEmojiDialog : public QDialog {
    Q_OBJECT
public:
    StickerEmojiDialog(QWidget *context, const QByteArray &picture);

    // None when skipped; an empty text for no emoji.
    static QCoro::Task<std::optional<QString>> ask(QWidget *context, QByteArray picture);

    QLineEdit *field() const { return m_field; }
    QString errorText() const;
    const std::optional<QString> &answer() const { return m_answer; }
    void confirm();

private:
    QLineEdit *m_field;
    QLabel *m_error;
    std::optional<QString> m_answer;
};
