#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>

#include <optional>

class ChatsStore;
class QLabel;
class QToolButton;
class QVBoxLayout;
class SectionTextArea;
class SectionTextField;

// The page on which a person writes a poll for a chat (or a forum topic)
// and posts it: a question, two to ten answers, and whether voting is
// anonymous and allows several answers. It posts the poll itself, adds the
// message to the chat and closes; errors stay on the page.
class NewPollScreen : public HomePage {
    Q_OBJECT
public:
    static constexpr int kMinOptions = 2;
    static constexpr int kMaxOptions = 10;
    static constexpr int kQuestionLimit = 255;
    static constexpr int kOptionLimit = 100;

    NewPollScreen(ChatsStore *store, QString chatId, std::optional<QString> topicId,
                  QWidget *parent = nullptr);

    static void open(QWidget *context, ChatsStore *store, const QString &chatId,
                     const std::optional<QString> &topicId);

    // The answers typed, trimmed, blank ones left out, in field order.
    QStringList filledOptions() const;
    bool ready() const;
    bool busy() const { return m_busy; }
    int optionCount() const { return int(m_options.size()); }
    SectionTextArea *question() const { return m_question; }
    SectionTextField *option(int index) const { return m_options.at(index).field; }
    QString optionsFooter() const;
    std::optional<QString> questionError() const { return m_questionError; }
    std::optional<QString> optionsError() const { return m_optionsError; }
    bool anonymous() const { return m_anonymous; }
    bool multiple() const { return m_multiple; }
    void setAnonymous(bool on);
    void setMultiple(bool on);

    void addOption();
    void removeOption(int index);
    QCoro::Task<> post();

    // "You can add 8 more options." and its forms.
    static QString footerFor(int count);

private:
    struct Option {
        QWidget *row = nullptr;
        SectionTextField *field = nullptr;
        QToolButton *remove = nullptr;
    };

    SectionTextArea *makeQuestion();
    void edited();
    void rebuildCheck();
    void rebuildOptions();
    void rebuildSettings();
    void showErrors();

    QPointer<ChatsStore> m_store;
    QString m_chatId;
    std::optional<QString> m_topicId;
    SectionTextArea *m_question = nullptr;
    QList<Option> m_options;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_optionsSection = nullptr;
    QWidget *m_settingsSection = nullptr;
    QWidget *m_check = nullptr;
    QLabel *m_questionErrorLabel = nullptr;
    QLabel *m_optionsErrorLabel = nullptr;
    std::optional<QString> m_questionError;
    std::optional<QString> m_optionsError;
    bool m_anonymous = true;
    bool m_multiple = false;
    bool m_busy = false;
};
