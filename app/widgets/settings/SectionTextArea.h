#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class QPlainTextEdit;

// A multi-line text input of a settings form: it grows with its text up to a
// number of lines and scrolls beyond them; text past the limit of
// user-perceived characters is refused, not cut.
class SectionTextArea : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString text;
        QString hint;
        int maxLength = 0;
        int maxLines = 4;
        std::function<void(const QString &)> onChanged;
    };

    explicit SectionTextArea(const Options &options, QWidget *parent = nullptr);

    QString text() const;
    QPlainTextEdit *input() const { return m_input; }

private:
    void onEdited();
    void fitHeight();

    Options m_options;
    QPlainTextEdit *m_input = nullptr;
    QString m_lastText;
    int m_lastCursor = 0;
};
