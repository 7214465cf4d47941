#pragma once

#include "models/AvatarSpec.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// The short lists of a chat's administration (bans, reports, invite links,
// members' exceptions): one row per record as its screen words it, each with
// the actions it offers. The screen hands over the rows it holds; a new set
// is applied row by row by key (removed, inserted, changed), never as a reset.
class AdminListModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Action {
        QString key;
        QString label;
        // An icon name draws a round icon button instead of a text button.
        QString icon;
        bool danger = false;
        // What tools and tests find the button by; none when nothing names it.
        QString elementKey;

        bool operator==(const Action &) const = default;
    };
    struct Row {
        QString key;
        // What tools and tests find the row by ("report-" and the id, …).
        QString elementKey;
        QString title;
        QString subtitle;
        // Further wrapped lines under the subtitle: the first in the text colour, the rest muted, the last
        // one small.
        QStringList lines;
        std::optional<AvatarSpec> avatar;
        // A round tile with this icon when there is no avatar.
        QString icon;
        bool monoTitle = false;
        bool dangerSubtitle = false;
        // A card whose buttons sit under its lines.
        bool card = false;
        bool tappable = false;
        bool chevron = false;
        bool busy = false;
        QList<Action> actions;
    };
    // Whether two rows would paint alike.
    static bool sameRow(const Row &a, const Row &b);
    enum Role {
        KeyRole = Qt::UserRole + 1,
        SubtitleRole,
        LinesRole,
        ActionKeysRole,
        BusyRole,
        TappableRole,
        ElementKeyRole,
    };

    explicit AdminListModel(QObject *parent = nullptr);

    void setRows(const QList<Row> &rows);
    const QList<Row> &rows() const { return m_rows; }
    const Row &rowAt(int row) const { return m_rows.at(row); }
    // The row of that key, or -1.
    int rowOf(const QString &key) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
};
