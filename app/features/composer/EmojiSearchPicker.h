#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

class QLineEdit;
class QListWidget;

// A search over the emoji by their English names ("red heart", "cat"), with
// its field and a grid of the results: each word typed has to begin a word
// of the name. Placed under an emoji picker, the grid stands in for the
// picker while the field holds text.
class EmojiSearchPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxResults = 240;

    explicit EmojiSearchPicker(QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QListWidget *results() const { return m_results; }
    QStringList shown() const;
    // The emoji whose names match, in the picker's order (at most kMaxResults).
    static QStringList search(const QString &query);

signals:
    void chosen(const QString &emoji);
    // The field's text went from empty to not, or back.
    void searchingChanged(bool searching);

private:
    void refill();
    void restyle();

    QLineEdit *m_field;
    QListWidget *m_results;
    bool m_searching = false;
};
