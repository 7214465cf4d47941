#pragma once

#include <QCoro/QCoroTask>
#include <QtWidgets/QDialog>

#include <optional>

class EmojiPickerView;
class EmojiSearchPicker;
class QLineEdit;
class QStackedWidget;
class QToolButton;

// The full emoji picker behind the "+" of the quick reactions: the shared
// emoji picker (categories with the recently used ones first, "No Recents"
// when none, skin tones) over a bottom bar whose search button swaps the grid
// for a search over the emoji's English names. Choosing an emoji closes it.
class ReactionPicker : public QDialog {
    Q_OBJECT
public:
    explicit ReactionPicker(QWidget *context);

    // Shows the picker; the chosen emoji, or none when it was closed.
    static QCoro::Task<std::optional<QString>> pick(QWidget *context);
    const std::optional<QString> &chosen() const { return m_chosen; }
    void choose(const QString &emoji);
    EmojiPickerView *picker() const { return m_picker; }
    EmojiSearchPicker *searchPicker() const { return m_search; }
    // Swaps the grid for the search (focus in its field), or back.
    void setSearching(bool searching);
    bool searching() const;
    // The recently chosen emoji, newest first (at most 28).
    static QStringList recents();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *bottomBar(QWidget *parent);

    QStackedWidget *m_pages = nullptr;
    EmojiPickerView *m_picker = nullptr;
    EmojiSearchPicker *m_search = nullptr;
    QToolButton *m_searchButton = nullptr;
    std::optional<QString> m_chosen;
};
