#include "features/composer/DesktopComposerMenu.h"

#include "features/composer/EntityTextController.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace DesktopComposerMenuLocal {

QAction *addRow(QMenu *menu, QObject *field, const QString &label, const QString &shortcut, bool enabled,
                std::function<void()> run)
{
    QAction *action = menu->addAction(shortcut.isEmpty() ? label : label + u'\t' + shortcut);
    action->setEnabled(enabled);
    // The menu closes before the action runs. The menu deletes itself as it
    // closes, so the call waits on the field, which outlives it.
    QObject::connect(
        action, &QAction::triggered, field, [run = std::move(run)] { run(); }, Qt::QueuedConnection);
    return action;
}

std::optional<QString> askLinkUrl(QWidget *context)
{
    QDialog dialog(context);
    dialog.setWindowTitle(u"Add link"_s);
    auto *column = new QVBoxLayout(&dialog);
    auto *field = new QLineEdit(&dialog);
    field->setObjectName(u"link-url"_s);
    field->setPlaceholderText(u"https://…"_s);
    field->setAccessibleName(u"Link address"_s);
    column->addWidget(new QLabel(u"Add link"_s, &dialog));
    column->addWidget(field);
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
    buttons->addButton(u"Add"_s, QDialogButtonBox::AcceptRole)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    field->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return normalizeLinkUrl(field->text().trimmed());
}

} // namespace DesktopComposerMenuLocal

void toggleLinkOnSelection(QWidget *context, EntityTextController *controller)
{
    const int anchor = controller->selectionBase();
    const int position = controller->selectionExtent();
    const std::optional<QString> url = DesktopComposerMenuLocal::askLinkUrl(context);
    if (!url)
        return;
    controller->setSelection(anchor, position);
    controller->toggle(u"text_link"_s, url);
}

QMenu *composerContextMenu(QTextEdit *field, EntityTextController *controller, std::function<void()> onPaste)
{
    using DesktopComposerMenuLocal::addRow;
    auto *menu = new QMenu(field);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(u"composer-menu"_s);
    const QTextCursor cursor = field->textCursor();
    const bool hasSelection = cursor.hasSelection();
    const bool editable = !field->isReadOnly() && field->isEnabled();
    const QString text = field->toPlainText();
    const bool allSelected = cursor.selectionStart() == 0 && cursor.selectionEnd() == text.size();
    QTextDocument *document = field->document();
    addRow(menu, field, u"Undo"_s, u"Ctrl+Z"_s, editable && document->isUndoAvailable(),
           [field] { field->undo(); });
    addRow(menu, field, u"Redo"_s, u"Ctrl+Shift+Z"_s, editable && document->isRedoAvailable(),
           [field] { field->redo(); });
    menu->addSeparator();
    addRow(menu, field, u"Cut"_s, u"Ctrl+X"_s, editable && hasSelection, [field] { field->cut(); });
    addRow(menu, field, u"Copy"_s, u"Ctrl+C"_s, hasSelection, [field] { field->copy(); });
    addRow(menu, field, u"Paste"_s, u"Ctrl+V"_s, editable, std::move(onPaste));
    addRow(menu, field, u"Delete"_s, {}, editable && hasSelection,
           [field] { field->textCursor().removeSelectedText(); });
    menu->addSeparator();
    QMenu *formatting = menu->addMenu(u"Formatting"_s);
    formatting->setObjectName(u"composer-formatting"_s);
    formatting->menuAction()->setEnabled(controller && hasSelection && editable);
    if (controller) {
        const auto toggle = [controller](const QString &kind) {
            return [controller, kind] { controller->toggle(kind); };
        };
        addRow(formatting, field, u"Bold"_s, {}, true, toggle(u"bold"_s));
        addRow(formatting, field, u"Italic"_s, {}, true, toggle(u"italic"_s));
        addRow(formatting, field, u"Monospace"_s, {}, true, toggle(u"code"_s));
        addRow(formatting, field, u"Spoiler"_s, {}, true, toggle(u"spoiler"_s));
        addRow(formatting, field, u"Create link"_s, {}, true,
               [field, controller] { toggleLinkOnSelection(field, controller); });
        formatting->addSeparator();
        addRow(formatting, field, u"Clear formatting"_s, {}, true,
               [controller] { controller->clearFormatting(); });
    }
    menu->addSeparator();
    addRow(menu, field, u"Select All"_s, u"Ctrl+A"_s, !text.isEmpty() && !allSelected,
           [field] { field->selectAll(); });
    return menu;
}
