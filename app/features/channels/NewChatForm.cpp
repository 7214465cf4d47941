/*
 * Holds the parts a form for a new chat needs: the name and description fields, the check button
 * in the app bar and the step from the form to the finished chat. It keeps no state; the caller
 * owns the pointer to its check and passes it in each time.
 */
#include "features/channels/NewChatForm.h"

#include "features/home/HomePage.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/settings/AppBarCheck.h"
#include "widgets/settings/SectionTextArea.h"
#include "widgets/settings/SectionTextField.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

SectionTextField *NewChatForm::nameField(const QString &hint, const QString &key, QWidget *form)
{
    SectionTextField::Options options;
    options.hint = hint;
    options.autofocus = true;
    auto *field = new SectionTextField(options, form);
    field->setObjectName(key);
    field->input()->setAccessibleName(hint);
    return field;
}

SectionTextArea *NewChatForm::descriptionField(QWidget *form)
{
    SectionTextArea::Options options;
    options.hint = QStringLiteral("Description (optional)");
    options.maxLines = 3;
    auto *field = new SectionTextArea(options, form);
    field->setObjectName(QStringLiteral("new-chat-description"));
    field->input()->setAccessibleName(QStringLiteral("Description"));
    return field;
}

// Swaps the check for a new one, as its busy state and action are given at construction. The
// reference is updated to the new widget, so the next call finds the right one to remove; on the
// first call it is null and nothing is removed.
void NewChatForm::replaceCheck(HomePage *form, QPointer<QWidget> &check, bool busy,
                               std::function<void()> action, const QString &tooltip, const QString &key)
{
    if (check) {
        // Hidden first, because the deletion waits for the event loop and two checks would show
        // until then.
        check->hide();
        check->deleteLater();
    }
    check = new AppBarCheck(busy, std::move(action), tooltip, form);
    check->setObjectName(key);
    check->setAccessibleName(tooltip);
    form->addAction(check);
}

void NewChatForm::openInPlaceOf(QWidget *form, const QString &chatId)
{
    PopupRouting::openChatFromPopup(form, chatId, std::nullopt, std::nullopt, true);
}
