#pragma once

#include <QtWidgets/QWidget>

class QLabel;
class QListView;
class QStackedLayout;
class SettingsSearchModel;

// The results of a settings search: the matching settings in the index's
// order, or a note that nothing matches. A result that is opened (click or
// Enter) is announced with its target; the settings home opens it.
class SettingsSearchResults : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSearchResults(QWidget *parent = nullptr);

    void setQuery(const QString &text);
    SettingsSearchModel *model() const { return m_model; }
    QListView *view() const { return m_view; }
    QString emptyText() const;

signals:
    void opened(const QString &target);

private:
    SettingsSearchModel *m_model = nullptr;
    QListView *m_view = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyText = nullptr;
    QStackedLayout *m_stack = nullptr;
};
