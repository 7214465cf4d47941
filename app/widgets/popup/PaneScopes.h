#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <optional>

class QWidget;

// Where a chat opens inside a pane: a message and/or a topic.
struct PaneJump {
    std::optional<QString> messageId;
    std::optional<QString> topicId;
    bool operator==(const PaneJump &) const = default;
};

// A scope the wide home layout puts above one of its panes: the chat open in
// the conversation pane and the shell's show operation. Widgets below find
// the nearest one by walking up their parents.
class PaneScope : public QObject {
    Q_OBJECT
public:
    using Show =
        std::function<void(const std::optional<QString> &chatId, const std::optional<PaneJump> &jump)>;

    PaneScope(Show show, QObject *parent = nullptr);

    const std::optional<QString> &openChatId() const { return m_openChatId; }
    // Readers repaint on openChatChanged(); replacing show() notifies nobody.
    void setOpenChatId(const std::optional<QString> &chatId);
    void show(const std::optional<QString> &chatId, const std::optional<PaneJump> &jump = std::nullopt) const;

signals:
    void openChatChanged();

protected:
    // Puts the scope on a widget under the property name of its kind.
    void attachAs(QWidget *widget, const char *property);
    static PaneScope *nearest(QWidget *widget, const char *property);

private:
    Show m_show;
    std::optional<QString> m_openChatId;
};

// Above the list pane of the wide layout.
class ChatPane : public PaneScope {
    Q_OBJECT
public:
    using PaneScope::PaneScope;
    void attach(QWidget *widget);
    static ChatPane *maybeOf(QWidget *widget);
};

// Above the conversation pane of the wide layout; close() empties it.
class ConversationPane : public PaneScope {
    Q_OBJECT
public:
    using PaneScope::PaneScope;
    void attach(QWidget *widget);
    // Takes the scope off the widget: what lies below finds none.
    static void detach(QWidget *widget);
    void close() const { show(std::nullopt); }
    static ConversationPane *maybeOf(QWidget *widget);
};

// The scope at the root of a popup's content: the panes found when it was
// opened and its close operation.
struct PopupScope {
    QPointer<ChatPane> chatPane;
    QPointer<ConversationPane> conversationPane;
    std::function<void()> close;

    // The scope of the popup a widget lives in, or none.
    static const PopupScope *maybeOf(QWidget *widget);
};
