#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

// One searchable setting: its name, where it lives, further words that find
// it (lower case) and the screen that holds it, by name.
struct SettingsEntry {
    QString title;
    QString breadcrumb;
    QStringList keywords;
    QString target;

    // Whether the typed text (trimmed, any case) is part of the title, the
    // breadcrumb or a keyword; blank text matches nothing.
    bool matches(const QString &text) const;
    // The same for text already trimmed and lower-cased.
    bool matchesFolded(const QString &folded) const;
};

// The settings that match the search text, in the index's order.
class SettingsSearchModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, BreadcrumbRole, TargetRole };

    explicit SettingsSearchModel(QObject *parent = nullptr);

    // Every setting, in the order the results list them.
    static const QList<SettingsEntry> &index();

    void setQuery(const QString &text);
    const QString &query() const { return m_query; }
    const SettingsEntry &entryAt(int row) const { return index()[m_rows[row]]; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QString m_query;
    QList<int> m_rows;
};
