/*
 * Carries shared content from the notice about skipped files, through the chat picker, to the
 * chosen chat. The content is handed to the ShareIntake singleton before the chat is opened, as
 * opening passes on nothing but the chat's id.
 */
#include "features/home/ShareTarget.h"

#include "AppScope.h"
#include "features/actions/ChatPicker.h"
#include "services/links/ShareIntake.h"
#include "services/session/ServerFailure.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/PopupRouting.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace ShareTarget {

QString skippedText(const QList<SharedContent::Skipped> &skipped)
{
    if (skipped.isEmpty())
        return {};
    const SharedContent::Skipped &first = skipped.first();
    // Any reason other than too_large reads as a file that couldn't be read.
    QString text = first.reason == u"too_large"_s ? first.name + u" is too large to send"_s
                                                  : u"Couldn't read "_s + first.name;
    if (skipped.size() > 1)
        text += u" (and %1 more)"_s.arg(skipped.size() - 1);
    return text + u'.';
}

QCoro::Task<> openShare(QWidget *context, SharedContent content)
{
    // The context's screen may be destroyed while the picker is open, so it is held weakly across
    // the wait.
    QPointer<QWidget> guard(context);
    if (!content.skipped.isEmpty())
        showSnackBar(context, skippedText(content.skipped));
    if (content.isEmpty()) {
        // With files skipped, their message is already up and says why nothing is left to send.
        if (content.skipped.isEmpty())
            showSnackBar(context, u"There's nothing there Kestrano can send."_s, 4000);
        co_return;
    }
    AppScope *scope = AppScope::of(context);
    ChatsStore *store = scope ? scope->store() : nullptr;
    std::optional<QString> chatId;
    try {
        chatId = co_await ChatPicker::pick(context, store, u"Share to…"_s, nullptr, &ChatPicker::canShareTo);
    } catch (...) {
        // A server refusal (making Saved Messages, say) is said; anything
        // else goes on to the caller.
        const QString message = ServerFailure::messageOrRethrow(std::current_exception());
        if (guard)
            showSnackBar(guard, message);
        co_return;
    }
    if (!chatId || !guard)
        co_return;
    ShareIntake::instance().handTo(*chatId, std::move(content));
    // The chosen chat opens on the home page alone.
    PopupRouting::closeDesktopPopups();
    if (Navigator *root = Navigator::root())
        root->popUntil([root](QWidget *top) { return root->indexOf(top) == 0; });
    // The popping may have destroyed the context's screen, so the chat opens from the navigator's
    // top; the context serves when there is no navigator.
    QWidget *home = Navigator::root() ? Navigator::root()->top() : guard.data();
    PopupRouting::openChatFromPopup(home ? home : guard.data(), *chatId);
}

} // namespace ShareTarget
