#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class ComposerMenuPanel;
class ComposerMenuRow;
class EntityTextController;
class QTextEdit;

// The right-click menu of the composer's field (and of caption fields): a
// panel of edit commands and, beside it while "Formatting" is open, a panel
// that formats the selection (only for a field with a controller). Pointer
// and keys both work it: Up and Down move within a panel, Right (or Enter)
// on "Formatting" opens its panel, Left or Escape goes back, Enter or Space
// runs the current row and Escape in the main panel closes the menu. The
// shortcut texts are labels only; the field binds the keys. A row that runs
// something closes the menu first; the menu deletes itself once closed.
class DesktopComposerMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWindowMargin = 8;
    static constexpr int kPanelGap = 2;
    // How far down the formatting panel starts: its first row level with
    // the "Formatting" row.
    static constexpr int kFormattingDrop = 210;

    DesktopComposerMenu(QTextEdit *field, EntityTextController *controller, std::function<void()> onPaste);

    // Shows the menu with its top-left corner at `anchor` (global), kept
    // inside the field's window; opened by keyboard, its first usable row is
    // current.
    void popup(QPoint anchor, bool byKeyboard);

    ComposerMenuPanel *mainPanel() const { return m_main; }
    // None for a field without formatting.
    ComposerMenuPanel *formattingPanel() const { return m_formatting; }
    bool formattingOpen() const { return m_formattingOpen; }
    ComposerMenuRow *currentRow() const { return m_current; }
    // A row of either panel by its label.
    ComposerMenuRow *row(const QString &label) const;

    // Where a menu of that size goes: its corner at the anchor, moved left or
    // up only as far as it must to keep the margin inside `area`.
    static QPoint placement(QPoint anchor, QSize size, const QRect &area);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void addMainRows(QTextEdit *field, std::function<void()> onPaste, bool formatting);
    void addFormattingRows(QTextEdit *field, EntityTextController *controller);
    ComposerMenuRow *addRow(ComposerMenuPanel *panel, const QString &label, const QString &shortcut,
                            bool usable, std::function<void()> run, bool opensPanel = false);
    void run(ComposerMenuRow *row);
    void setCurrent(ComposerMenuRow *row);
    void setFormattingOpen(bool open);
    // By keys: opens the formatting panel on its first row.
    void enterFormatting();
    void moveCurrent(int step);
    void fitWindow();
    bool canFormat() const;
    bool animated() const;

    QPointer<QTextEdit> m_field;
    ComposerMenuPanel *m_main;
    ComposerMenuPanel *m_formatting = nullptr;
    ComposerMenuRow *m_formattingRow = nullptr;
    ComposerMenuRow *m_current = nullptr;
    QHash<ComposerMenuRow *, std::function<void()>> m_runs;
    bool m_formattingOpen = false;
    // The pair's corner, placed once for the larger of its two shapes so that
    // it stays put while the formatting panel comes and goes.
    QPoint m_corner;
};

// Asks for a link's address and sets it on the remembered selection.
void toggleLinkOnSelection(QWidget *context, EntityTextController *controller);
