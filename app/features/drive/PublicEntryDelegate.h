#pragma once

#include "widgets/access/RowPart.h"

#include <QtCore/QPointer>
#include <QtWidgets/QStyledItemDelegate>

class ShareVisit;

// Paints the entries of a shared folder on the public page: a sub-folder as
// a row with its icon and name, a file as a card with its name (two lines at
// most), its size and the buttons "Download" (with the countdown), "Cancel"
// while its download waits to ask again, and "Save to my storage". It
// reports which part of an entry a point hits; the page decides.
class PublicEntryDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    static constexpr int kFolderHeight = 52;
    static constexpr int kFileHeight = 112;

    enum class Hit { None, Open, Download, Cancel, Save };

    explicit PublicEntryDelegate(const ShareVisit *visit, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    Hit hitAt(const QRect &rowRect, const QModelIndex &index, const QPoint &pos) const;
    // "Download in 5s" while the countdown runs, else "Download".
    static QString downloadLabel(int secondsLeft);

    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;
    bool rowHasAction(const QModelIndex &index) const override;

private:
    struct Buttons {
        QRect download;
        QRect cancel;
        QRect save;
    };
    Buttons buttonsOf(const QRect &card, const QString &itemId) const;
    bool showsCancel(const QString &itemId) const;

    QPointer<const ShareVisit> m_visit;
};
