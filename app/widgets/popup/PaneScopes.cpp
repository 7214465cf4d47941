/*
 * Lets a widget find the panes or the popup it lives in by walking up its parents. A scope is
 * stored as a dynamic property on a widget, one property name for each kind, and nearest() returns
 * the first one met on the way up. The walk ends at a popup's root, whose own scope is reached
 * through PopupScope::maybeOf() instead.
 */
#include "widgets/popup/PaneScopes.h"

#include "widgets/popup/PopupRouting.h"

#include <QtWidgets/QWidget>

namespace PaneScopeKeys {
constexpr const char *kChatPane = "kestranoChatPane";
constexpr const char *kConversationPane = "kestranoConversationPane";
} // namespace PaneScopeKeys

PaneScope::PaneScope(Show show, QObject *parent) : QObject(parent), m_show(std::move(show))
{
}

void PaneScope::setOpenChatId(const std::optional<QString> &chatId)
{
    // Setting the same chat again is silent, so readers don't repaint for nothing.
    if (m_openChatId == chatId)
        return;
    m_openChatId = chatId;
    emit openChatChanged();
}

void PaneScope::show(const std::optional<QString> &chatId, const std::optional<PaneJump> &jump) const
{
    if (m_show)
        m_show(chatId, jump);
}

void PaneScope::attachAs(QWidget *widget, const char *property)
{
    widget->setProperty(property, QVariant::fromValue<QObject *>(this));
}

PaneScope *PaneScope::nearest(QWidget *widget, const char *property)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *scope = qobject_cast<PaneScope *>(w->property(property).value<QObject *>()))
            return scope;
        // A popup lies outside the shell's tree: its panes come only from its
        // own scope, never from the window it covers.
        if (PopupRouting::isPopupRoot(w))
            return nullptr;
    }
    return nullptr;
}

void ChatPane::attach(QWidget *widget)
{
    attachAs(widget, PaneScopeKeys::kChatPane);
}

ChatPane *ChatPane::maybeOf(QWidget *widget)
{
    // The cast holds because attach() above puts only a ChatPane under this property name.
    return static_cast<ChatPane *>(nearest(widget, PaneScopeKeys::kChatPane));
}

void ConversationPane::attach(QWidget *widget)
{
    attachAs(widget, PaneScopeKeys::kConversationPane);
}

void ConversationPane::detach(QWidget *widget)
{
    // An invalid QVariant removes a dynamic property, so lookups go on to the parents.
    widget->setProperty(PaneScopeKeys::kConversationPane, QVariant());
}

ConversationPane *ConversationPane::maybeOf(QWidget *widget)
{
    return static_cast<ConversationPane *>(nearest(widget, PaneScopeKeys::kConversationPane));
}

const PopupScope *PopupScope::maybeOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (const PopupScope *scope = PopupRouting::scopeOfPopupRoot(w))
            return scope;
    }
    return nullptr;
}
