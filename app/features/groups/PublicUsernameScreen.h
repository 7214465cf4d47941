#pragma once

#include "features/groups/AdminScreen.h"
#include "records/Chat.h"

#include <QCoro/QCoroTask>

#include <optional>

class SectionTextField;

// Switches a group or a channel between private and public and sets its
// public name; every saved change goes into the chat store at once.
class PublicUsernameScreen : public AdminScreen {
    Q_OBJECT
public:
    explicit PublicUsernameScreen(Chat chat, QWidget *parent = nullptr);

    const Chat &chat() const { return m_chat; }
    bool isPublic() const { return m_public; }
    const std::optional<QString> &error() const { return m_error; }
    SectionTextField *nameField() const { return m_field; }

    void choosePublic(bool on);
    // text: what was typed; none saves the chat as private.
    QCoro::Task<> save(std::optional<QString> text);

protected:
    void build(QVBoxLayout *column) override;

private:
    void onTyped(const QString &text);
    bool channel() const;

    Chat m_chat;
    bool m_public;
    std::optional<QString> m_error;
    bool m_saving = false;
    SectionTextField *m_field = nullptr;
    QWidget *m_saveButton = nullptr;
};

// The info pages' block for the chat's type, or (for who cannot change it)
// its public link to copy; nothing when neither applies.
namespace PublicLinkSection {
// onChange gets the store's copy of the chat after the screen closes.
QWidget *make(QWidget *page, const Chat &chat, bool canEdit, std::function<void(const Chat &)> onChange);
} // namespace PublicLinkSection
