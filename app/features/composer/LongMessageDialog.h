#pragma once

#include <QtWidgets/QDialog>

#include <optional>

class QLineEdit;

// Asks what to do with a text over the message limit: split it into several
// messages, or (where files may be sent) send it as a ".txt" file.
class LongMessageDialog : public QDialog {
    Q_OBJECT
public:
    enum class Choice { Split, File };
    struct Answer {
        Choice choice;
        QString fileName; // cleaned, ending in ".txt"
    };
    LongMessageDialog(qsizetype codePoints, bool allowFile, int parts, QWidget *parent = nullptr);
    std::optional<Answer> answer() const { return m_answer; }

    static std::optional<Answer> ask(QWidget *parent, qsizetype codePoints, bool allowFile, int parts);
    // "12,345".
    static QString groupThousands(qint64 number);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finish(Choice choice);

    QLineEdit *m_name = nullptr;
    std::optional<Answer> m_answer;
};
