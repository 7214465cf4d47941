#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;

// A multi-line text input of a settings form: it grows with its text up to a
// number of lines and scrolls beyond them; text past the limit of
// user-perceived characters is refused, not cut (with countCodePoints the
// limit counts code points and an edit past it is cut). With showRemaining, the
// characters left show at its end once 20 or fewer remain.
class SectionTextArea : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString text;
        QString hint;
        int maxLength = 0;
        int maxLines = 4;
        bool countCodePoints = false;
        bool showRemaining = false;
        std::function<void(const QString &)> onChanged;
    };

    explicit SectionTextArea(const Options &options, QWidget *parent = nullptr);

    QString text() const;
    // Replaces the text as it is, without the limit (a stored text is kept whole).
    void setText(const QString &text);
    QString remainingText() const;
    QPlainTextEdit *input() const { return m_input; }

private:
    void onEdited();
    void fitHeight();
    void refreshRemaining();

    Options m_options;
    QPlainTextEdit *m_input = nullptr;
    QLabel *m_remaining = nullptr;
    QString m_lastText;
    int m_lastCursor = 0;
};
