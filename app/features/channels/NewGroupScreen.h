#pragma once

#include "features/groups/AdminScreen.h"
#include "records/Chat.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>

#include <optional>

class SectionTextArea;
class SectionTextField;

// The form that creates a group, private or public with a public name. The
// group is created once: after a refused public name only the name is sent
// again, so a second press never makes a second group.
class NewGroupScreen : public AdminScreen {
    Q_OBJECT
public:
    explicit NewGroupScreen(QWidget *parent = nullptr);

    bool isPublic() const { return m_public; }
    void choosePublic(bool on);
    bool submitting() const { return m_submitting; }
    const std::optional<QString> &nameError() const { return m_nameError; }
    const std::optional<QString> &linkError() const { return m_linkError; }
    const std::optional<Chat> &created() const { return m_created; }
    bool canSubmit() const;
    QCoro::Task<> submit();

protected:
    void build(QVBoxLayout *column) override;

private:
    void placeCheck();

    SectionTextField *m_name = nullptr;
    SectionTextArea *m_description = nullptr;
    SectionTextField *m_link = nullptr;
    QPointer<QWidget> m_check;
    bool m_public = false;
    bool m_submitting = false;
    std::optional<QString> m_nameError;
    std::optional<QString> m_linkError;
    std::optional<Chat> m_created;
};
