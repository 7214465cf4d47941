#pragma once

#include <QCoro/QCoroTask>
#include <QtWidgets/QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;

// The full emoji picker behind the "+" of the quick reactions: recently used
// emoji first ("No Recents" when none), then the catalogue, eight to a row,
// narrowed by a search over the emoji's English names.
class ReactionPicker : public QDialog {
    Q_OBJECT
public:
    explicit ReactionPicker(QWidget *context);

    // Shows the picker; the chosen emoji, or none when it was closed.
    static QCoro::Task<std::optional<QString>> pick(QWidget *context);
    const std::optional<QString> &chosen() const { return m_chosen; }
    void choose(const QString &emoji);
    QListWidget *grid() const { return m_grid; }
    QLineEdit *search() const { return m_search; }
    // The recently chosen emoji, newest first (at most 28).
    static QStringList recents();

private:
    void refill();

    QLineEdit *m_search = nullptr;
    QListWidget *m_grid = nullptr;
    QLabel *m_noRecents = nullptr;
    std::optional<QString> m_chosen;
};
