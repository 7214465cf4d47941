#pragma once

#include "core/text/Country.h"

#include <QtWidgets/QWidget>

class CountryListModel;
class QLabel;
class QLineEdit;
class QListView;
class QStackedLayout;
class QToolButton;

// The country table with a search, as a page: a chosen row (click, Enter) is
// emitted with chosen() and the page closes; the back button closes it
// without a choice.
class CountryScreen : public QWidget {
    Q_OBJECT
public:
    explicit CountryScreen(Country current, QWidget *parent = nullptr);

    // The rows a search text lists, in table order: the name contains it, the
    // dial code begins with it, or the ISO code equals it (case-insensitive,
    // trimmed, its first "+" removed).
    static QList<Country> matches(const QString &search);
    // "No country matches “…”."
    static QString noMatchText(const QString &search);

    bool searching() const { return m_searching; }
    QListView *list() const { return m_list; }

signals:
    void chosen(const Country &country);

private:
    QWidget *buildBar();
    void toggleSearch();
    void followTheme();
    void fill();
    void choose(const QModelIndex &index);
    void leave();

    Country m_current;
    bool m_searching = false;
    QString m_search;
    CountryListModel *m_model = nullptr;
    QLabel *m_title = nullptr;
    QLineEdit *m_searchField = nullptr;
    QToolButton *m_toggle = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QStackedLayout *m_stack = nullptr;
};
