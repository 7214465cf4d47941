#pragma once

#include <functional>

class EntityTextController;
class QMenu;
class QTextEdit;
class QWidget;

// The right-click menu of the composer's field (and of caption fields): the
// edit commands and, for a field with formatting, the "Formatting" submenu.
// The shortcut texts are labels only; the field binds the keys.
QMenu *composerContextMenu(QTextEdit *field, EntityTextController *controller, std::function<void()> onPaste);

// Asks for a link's address and sets it on the remembered selection.
void toggleLinkOnSelection(QWidget *context, EntityTextController *controller);
