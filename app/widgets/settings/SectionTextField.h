#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

// A single-line text input of a settings form with an optional prefix, a
// length limit (code points or user-perceived characters) and a live
// remaining-characters count once 20 or fewer remain.
class SectionTextField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString text;
        QString hint;
        QString prefix;
        std::optional<int> maxLength;
        bool countCodePoints = false;
        bool showRemaining = false;
        bool enabled = true;
        bool autofocus = false;
        bool obscure = false;
        QWidget *trailing = nullptr;
        std::function<void(const QString &)> onChanged;
        std::function<void(const QString &)> onSubmitted;
    };

    explicit SectionTextField(const Options &options, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QLineEdit *input() const { return m_input; }
    QString remainingText() const;

    // The remaining-count suffix for a text ("" when none is shown).
    static QString remainingLabel(const QString &text, std::optional<int> maxLength, bool countCodePoints,
                                  bool showRemaining);

private:
    void onEdited(const QString &text);
    void refreshRemaining();

    Options m_options;
    QLineEdit *m_input = nullptr;
    QLabel *m_remaining = nullptr;
    QString m_lastText;
    int m_lastCursor = 0;
};
