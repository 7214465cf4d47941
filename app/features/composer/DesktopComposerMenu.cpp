/*
 * Builds and drives a popup of edit and formatting commands over a text field. The constructor
 * fills one or two panels with rows, judges from the field's state at that moment which rows are
 * usable, and keeps each row's action in a hash; popup() then places and shows the window. Pointer
 * signals and key presses share one current row, and a chosen command goes through run(), which
 * closes the menu and queues the action on the field. Whether the formatting panel is open decides
 * the window's size and outline, so a change of that flag is followed by fitWindow().
 */
#include "features/composer/DesktopComposerMenu.h"

#include "AppScope.h"
#include "features/composer/ComposerMenuPanel.h"
#include "features/composer/ComposerMenuRow.h"
#include "features/composer/ComposerMenuRowAccessible.h"
#include "features/composer/EntityTextController.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/popup/WindowShadows.h"

#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>

#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace DesktopComposerMenuLocal {

// A row's element key: the menu's name and its label in lower case, words
// joined by "-".
QString rowKey(const QString &label)
{
    // For example, "Select All" gives "composer-menu-select-all".
    return u"composer-menu-"_s + label.toLower().replace(u' ', u'-');
}

// Blocks in the dialog's own event loop until it is answered. Cancel, Escape and closing the
// dialog all give nullopt; an accepted address is trimmed before it is normalized.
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
    // As the default button, "Add" also answers Enter pressed in the address field.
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
    // Both ends are read before the dialog opens, because the selection may change while its event
    // loop runs. They are put back before the link is toggled.
    const int anchor = controller->selectionBase();
    const int position = controller->selectionExtent();
    const std::optional<QString> url = DesktopComposerMenuLocal::askLinkUrl(context);
    if (!url)
        return;
    controller->setSelection(anchor, position);
    controller->toggle(u"text_link"_s, url);
}

// A null controller gives a menu without formatting: m_formatting stays null and the "Formatting"
// row is made unusable.
DesktopComposerMenu::DesktopComposerMenu(QTextEdit *field, EntityTextController *controller,
                                         std::function<void()> onPaste)
    : QWidget(field, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), m_field(field)
{
    // Before the first row is made: Qt keeps the accessible item it made first.
    ComposerMenuRowAccessible::install();
    setObjectName(u"composer-menu"_s);
    setAccessibleName(u"Text menu"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing also deletes the menu, so a pointer to it must not be kept past close().
    setAttribute(Qt::WA_DeleteOnClose);
    // The menu itself takes the focus and handles the keys for its rows.
    setFocusPolicy(Qt::StrongFocus);
    m_main = new ComposerMenuPanel(u"composer-menu-main"_s, u"Edit"_s, this);
    addMainRows(field, std::move(onPaste), controller != nullptr);
    if (controller) {
        m_formatting = new ComposerMenuPanel(u"composer-formatting"_s, u"Formatting"_s, this);
        m_formatting->move(ComposerMenuPanel::kWidth + kPanelGap, kFormattingDrop);
        m_formatting->hide();
        addFormattingRows(field, controller);
    }
    // This only gives a first size; the corner is not known until popup(), which fits the window
    // again.
    fitWindow();
}

void DesktopComposerMenu::addMainRows(QTextEdit *field, std::function<void()> onPaste, bool formatting)
{
    const QTextCursor cursor = field->textCursor();
    const bool hasSelection = cursor.hasSelection();
    const bool editable = !field->isReadOnly() && field->isEnabled();
    const QString text = field->toPlainText();
    // With "hello", a selection from 0 to 5 counts as everything, in whichever direction it was
    // made.
    const bool allSelected = cursor.selectionStart() == 0 && cursor.selectionEnd() == text.size();
    const QTextDocument *document = field->document();
    // The actions hold the field as a bare pointer. That works because run() queues them with the
    // field as their context object, so Qt drops them if the field is destroyed first.
    addRow(m_main, u"Undo"_s, u"Ctrl+Z"_s, editable && document->isUndoAvailable(),
           [field] { field->undo(); });
    addRow(m_main, u"Redo"_s, u"Ctrl+Shift+Z"_s, editable && document->isRedoAvailable(),
           [field] { field->redo(); });
    m_main->addDivider();
    addRow(m_main, u"Cut"_s, u"Ctrl+X"_s, editable && hasSelection, [field] { field->cut(); });
    // Copying changes nothing, so unlike Cut it needs only a selection and stays usable in a
    // read-only field.
    addRow(m_main, u"Copy"_s, u"Ctrl+C"_s, hasSelection, [field] { field->copy(); });
    addRow(m_main, u"Paste"_s, u"Ctrl+V"_s, editable, std::move(onPaste));
    addRow(m_main, u"Delete"_s, {}, editable && hasSelection, [field] {
        // textCursor() returns a copy, but removing through it edits the shared document, so the
        // cursor need not be set back on the field.
        QTextCursor selection = field->textCursor();
        selection.removeSelectedText();
    });
    m_main->addDivider();
    // Formatting needs a controller, a selection and a field that can change.
    m_formattingRow = addRow(m_main, u"Formatting"_s, {}, formatting && hasSelection && editable, {}, true);
    m_main->addDivider();
    addRow(m_main, u"Select All"_s, u"Ctrl+A"_s, !text.isEmpty() && !allSelected,
           [field] { field->selectAll(); });
}

void DesktopComposerMenu::addFormattingRows(QTextEdit *field, EntityTextController *controller)
{
    // Makes the action for one kind of formatting. The inner lambda copies the kind, since the
    // reference is gone by the time the row is run.
    const auto toggle = [controller](const QString &kind) {
        return [controller, kind] { controller->toggle(kind); };
    };
    // These rows are always usable: the panel opens only while canFormat() holds, which already
    // requires a selection in an editable field.
    addRow(m_formatting, u"Bold"_s, {}, true, toggle(u"bold"_s));
    addRow(m_formatting, u"Italic"_s, {}, true, toggle(u"italic"_s));
    addRow(m_formatting, u"Monospace"_s, {}, true, toggle(u"code"_s));
    addRow(m_formatting, u"Spoiler"_s, {}, true, toggle(u"spoiler"_s));
    addRow(m_formatting, u"Create link"_s, {}, true,
           [field, controller] { toggleLinkOnSelection(field, controller); });
    m_formatting->addDivider();
    addRow(m_formatting, u"Clear formatting"_s, {}, true, [controller] { controller->clearFormatting(); });
}

ComposerMenuRow *DesktopComposerMenu::addRow(ComposerMenuPanel *panel, const QString &label,
                                             const QString &shortcut, bool usable, std::function<void()> run,
                                             bool opensPanel)
{
    ComposerMenuRow *row =
        panel->addRow(DesktopComposerMenuLocal::rowKey(label), label, shortcut, usable, opensPanel);
    // The row pointer is the key under which run() finds the action. The "Formatting" row stores
    // an empty function, as run() handles it before looking.
    m_runs.insert(row, std::move(run));
    connect(row, &ComposerMenuRow::hovered, this, [this, row, panel] {
        setCurrent(row);
        // The pointer on a row of the main panel opens the formatting panel
        // on "Formatting" and closes it anywhere else.
        if (panel == m_main)
            setFormattingOpen(row == m_formattingRow);
    });
    connect(row, &ComposerMenuRow::left, this, [this, row] {
        // Clears the current row only if it is still this one, so a late leave signal does not
        // undo a move made by key or by entering another row.
        if (m_current == row)
            setCurrent(nullptr);
    });
    // The parameter named run hides the method here, hence the explicit this.
    connect(row, &ComposerMenuRow::pressed, this, [this, row] { this->run(row); });
    return row;
}

// Looks in the main panel first, then in the formatting panel if there is one; null when no row
// has that label.
ComposerMenuRow *DesktopComposerMenu::row(const QString &label) const
{
    for (const ComposerMenuPanel *panel : {m_main, m_formatting}) {
        if (!panel)
            continue;
        for (ComposerMenuRow *row : panel->rows()) {
            if (row->label() == label)
                return row;
        }
    }
    return nullptr;
}

void DesktopComposerMenu::popup(QPoint anchor, bool byKeyboard)
{
    // The menu is kept inside the field's window, or inside the screen's free area if the field is
    // gone.
    const QWidget *window = m_field ? m_field->window() : nullptr;
    const QRect area =
        window ? QRect(window->mapToGlobal(QPoint(0, 0)), window->size()) : screen()->availableGeometry();
    const int mainHeight = m_main->panelRect().height();
    // Room is reserved for both panels even though only the main one shows at first. With a main
    // panel 300 high and a formatting panel 200 high, the height is max(300, 210 + 200) = 410.
    const QSize pair = canFormat()
                           ? QSize(2 * ComposerMenuPanel::kWidth + kPanelGap,
                                   std::max(mainHeight, kFormattingDrop + m_formatting->panelRect().height()))
                           : QSize(ComposerMenuPanel::kWidth, mainHeight);
    m_corner = placement(anchor, pair, area);
    // Must follow the placement, since fitWindow() moves the window according to m_corner.
    fitWindow();
    m_main->appear(animated());
    show();
    setFocus(Qt::PopupFocusReason);
    // No row is current yet, so a step down lands on the first usable one.
    if (byKeyboard)
        moveCurrent(1);
}

QPoint DesktopComposerMenu::placement(QPoint anchor, QSize size, const QRect &area)
{
    // QRect::right() is the last pixel inside, so 1 is added to get the edge. In an area from 0 to
    // 1000, a menu 400 wide anchored at 700 moves to 1000 - 8 - 400 = 592.
    const int x = std::min(anchor.x(), area.right() + 1 - kWindowMargin - size.width());
    const int y = std::min(anchor.y(), area.bottom() + 1 - kWindowMargin - size.height());
    // A menu larger than the window keeps its top-left corner in view.
    return {std::max(x, area.left() + kWindowMargin), std::max(y, area.top() + kWindowMargin)};
}

void DesktopComposerMenu::fitWindow()
{
    QRect shown = m_main->geometry();
    if (m_formattingOpen)
        shown |= m_formatting->geometry();
    setFixedSize(shown.size());
    // m_corner is the corner of the visible panel; the window starts kShadow further up and left
    // to leave room for the shadow.
    move(m_corner - QPoint(ComposerMenuPanel::kShadow, ComposerMenuPanel::kShadow));
    // Without a compositor the see-through shadow would show black: only
    // the panels themselves are shown then.
    QPainterPath panels;
    panels.addRoundedRect(m_main->panelRect().translated(m_main->pos()), ComposerMenuPanel::kRadius,
                          ComposerMenuPanel::kRadius);
    if (m_formattingOpen)
        panels.addRoundedRect(m_formatting->panelRect().translated(m_formatting->pos()),
                              ComposerMenuPanel::kRadius, ComposerMenuPanel::kRadius);
    WindowShadows::fit(this, panels);
}

bool DesktopComposerMenu::canFormat() const
{
    // The order matters: without a controller there is no formatting panel and the row is not
    // asked.
    return m_formatting && m_formattingRow->isUsable();
}

bool DesktopComposerMenu::animated() const
{
    return !ScreenConfig::reduceMotion(m_field ? AppScope::serviceOf(m_field.data(), &AppScope::settings)
                                               : nullptr);
}

void DesktopComposerMenu::setCurrent(ComposerMenuRow *row)
{
    // Stopping here keeps repeated hover signals from announcing the same row to accessibility
    // tools again.
    if (row == m_current)
        return;
    if (m_current)
        m_current->setCurrent(false);
    m_current = row;
    if (!row)
        return;
    row->setCurrent(true);
    // The rows never take the focus: the tools hear of the current one.
    QAccessibleEvent focus(row, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

void DesktopComposerMenu::setFormattingOpen(bool open)
{
    // A request to open counts as a request to close when formatting is not possible.
    open = open && canFormat();
    if (open == m_formattingOpen)
        return;
    m_formattingOpen = open;
    m_formattingRow->setOpen(open);
    // The state in this event names the bits that changed, not their new values. Expanded and
    // collapsed always flip together, so both are set for opening and for closing.
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(m_formattingRow, changed);
    QAccessible::updateAccessibility(&event);
    // A current row inside the panel about to be hidden would be lost from view, so the
    // "Formatting" row takes over.
    if (!open && m_current && m_current->parentWidget() == m_formatting)
        setCurrent(m_formattingRow);
    // Comes after the flag is set, which it reads, and before the panel appears, so that the
    // window already has room for it.
    fitWindow();
    if (open)
        m_formatting->appear(animated());
    else
        m_formatting->hide();
}

void DesktopComposerMenu::moveCurrent(int step)
{
    const bool inFormatting = m_current && m_current->parentWidget() == m_formatting;
    ComposerMenuPanel *panel = inFormatting ? m_formatting : m_main;
    QList<ComposerMenuRow *> usable;
    for (ComposerMenuRow *row : panel->rows()) {
        if (row->isUsable())
            usable.append(row);
    }
    if (usable.isEmpty())
        return;
    // This is -1 when no usable row is current; Down then starts at the first row and Up at the
    // last. Otherwise the step wraps: with 5 rows, Down from 4 gives (4 + 1 + 5) % 5 = 0 and Up
    // from 0 gives (0 - 1 + 5) % 5 = 4. Adding the count keeps the remainder from going negative.
    const qsizetype at = usable.indexOf(m_current);
    const qsizetype count = usable.size();
    const qsizetype next = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
    // Keys that leave "Formatting" in the main panel close its panel.
    if (!inFormatting)
        setFormattingOpen(false);
    setCurrent(usable.at(next));
}

void DesktopComposerMenu::enterFormatting()
{
    // Also guards the use of m_formatting below, which is null without a controller.
    if (!canFormat())
        return;
    setFormattingOpen(true);
    setCurrent(m_formatting->rows().first());
}

void DesktopComposerMenu::run(ComposerMenuRow *row)
{
    if (!row->isUsable())
        return;
    // "Formatting" opens its panel and the menu stays.
    if (row == m_formattingRow) {
        setFormattingOpen(true);
        return;
    }
    // Copied out first, as the hash goes away with the menu. close() only schedules the deletion,
    // so m_field can still be read after it.
    std::function<void()> action = m_runs.value(row);
    close();
    // The menu goes once it has closed; the action runs after, on the field,
    // which outlives it (a dialog it opens waits on its own).
    if (m_field && action)
        QMetaObject::invokeMethod(m_field.data(), std::move(action), Qt::QueuedConnection);
}

void DesktopComposerMenu::keyPressEvent(QKeyEvent *event)
{
    const bool inFormatting = m_current && m_current->parentWidget() == m_formatting;
    switch (event->key()) {
    case Qt::Key_Down:
        moveCurrent(1);
        return;
    case Qt::Key_Up:
        moveCurrent(-1);
        return;
    case Qt::Key_Right:
        if (m_current == m_formattingRow)
            enterFormatting();
        return;
    case Qt::Key_Left:
    case Qt::Key_Escape:
        // Going back makes "Formatting" current again through setFormattingOpen(). If the panel
        // was opened by pointer and the current row is in the main panel, Escape closes the whole
        // menu and Left does nothing.
        if (inFormatting)
            setFormattingOpen(false);
        else if (event->key() == Qt::Key_Escape)
            close();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Unlike run(), which only opens the panel, this also moves the current row into it, so
        // the keys carry on there.
        if (m_current == m_formattingRow)
            enterFormatting();
        else if (m_current)
            run(m_current);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void DesktopComposerMenu::mousePressEvent(QMouseEvent *event)
{
    // A press beside the panels (in their shadow) is a press outside.
    const QPoint at = event->position().toPoint();
    // Takes a null panel, for a menu without formatting, and ignores one that is hidden.
    const auto onPanel = [at](const ComposerMenuPanel *panel) {
        return panel && panel->isVisible() && panel->panelRect().translated(panel->pos()).contains(at);
    };
    if (!onPanel(m_main) && !onPanel(m_formatting))
        close();
}
