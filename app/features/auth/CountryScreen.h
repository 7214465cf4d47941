#pragma once

#include "core/text/Country.h"

#include <QtWidgets/QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The country table with a search, as a page: a tapped row is emitted with
// chosen() and the page closes; the back button closes it without a choice.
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

signals:
    void chosen(const Country &country);

private:
    void toggleSearch();
    void fill();
    void choose(const Country &country);
    void leave();

    Country m_current;
    bool m_searching = false;
    QString m_search;
    QLabel *m_title = nullptr;
    QLineEdit *m_searchField = nullptr;
    QPushButton *m_toggle = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
};
