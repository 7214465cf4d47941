#pragma once

#include "models/AvatarSpec.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <optional>

class QVBoxLayout;

// A modal sheet over the window: an optional bold title line and a column of
// rows (icon and label, an optional second line and a check at the end, or a
// radio mark in front for a one-of choice); a row closes the sheet with its
// key. Dismissing answers none.
class SheetDialog : public QDialog {
    Q_OBJECT
public:
    struct Row {
        QString key;
        QString label;
        QString icon;
        QString objectName;
        QString subtitle;
        bool danger = false;
        bool checked = false;
        // A person's row shows their avatar in front of the label.
        std::optional<AvatarSpec> avatar;
        // A line of a one-of choice: a radio mark in front, filled when
        // checked (in place of the check at the end).
        bool radio = false;
    };
    static constexpr int kRadioSize = 20;
    static constexpr int kAvatarRadius = 14;

    SheetDialog(QWidget *context, const QString &title, const QList<Row> &rows);

    // Shows the sheet and answers the chosen key. A header, when given, goes
    // above the rows with a divider under it (the sheet takes it); a
    // description explains the choice right above the rows.
    static QCoro::Task<std::optional<QString>> ask(QWidget *context, QString title, QList<Row> rows,
                                                   QString objectName = {}, QString description = {},
                                                   QWidget *header = nullptr);
    void setHeader(QWidget *header);
    // A line of small muted text under the title that explains the choice.
    void setDescription(const QString &text);
    // The chosen key once closed.
    const std::optional<QString> &chosen() const { return m_chosen; }
    void choose(const QString &key);

    // What a press on the owner window beside the dialog does.
    enum class ClickBeside { Ignored, Dismisses };
    // Opens the dialog (once the app is unlocked) and awaits it; answers its
    // result code (Rejected when it went away without one).
    static QCoro::Task<int> run(QDialog *dialog, ClickBeside beside = ClickBeside::Ignored);

protected:
    QVBoxLayout *rowsLayout() const { return m_rows; }

private:
    QVBoxLayout *m_rows = nullptr;
    std::optional<QString> m_chosen;
};

// A modal question with "Cancel" and an action button (in the danger colour
// when asked); true only when the action was pressed.
QCoro::Task<bool> confirmDialog(QWidget *context, QString title, QString body, QString action, bool danger,
                                QString objectName);

// A modal question with "Cancel" first and then one button per choice, in
// the given order (each named by its key); answers the chosen key, none for
// "Cancel" or a dismissal.
struct DialogChoice {
    QString key;
    QString label;
    bool danger = false;
    // The filled button of the dialog's main action.
    bool filled = false;
};
QCoro::Task<std::optional<QString>> choiceDialog(QWidget *context, QString title, QString body,
                                                 QList<DialogChoice> choices, QString objectName);

// Styles shared by the app's dialogs.
namespace DialogStyle {
QString sheet();
QString primaryButton();
QString textButton(bool danger = false);
} // namespace DialogStyle
