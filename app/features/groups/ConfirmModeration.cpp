/*
 * Asks for confirmation through a choice dialog with a single choice, so having an answer at all
 * means yes and no answer gives false.
 */
#include "features/groups/ConfirmModeration.h"

#include "widgets/popup/SheetDialog.h"

QCoro::Task<bool> confirmModeration(QWidget *context, QString title, QString body, QString action)
{
    const std::optional<QString> chosen =
        co_await choiceDialog(context, std::move(title), std::move(body),
                              {{QStringLiteral("confirm-moderation"), std::move(action), true}},
                              QStringLiteral("moderation-dialog"));
    co_return chosen.has_value();
}
