#include "widgets/access/ItemChoice.h"

#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QStyle>

void onItemChosen(QAbstractItemView *view, QObject *context, std::function<void(const QModelIndex &)> chosen)
{
    QObject::connect(view, &QAbstractItemView::activated, context, chosen);
    // Asked at the click: the style may change while the view lives.
    QObject::connect(view, &QAbstractItemView::clicked, context, [view, chosen](const QModelIndex &index) {
        if (!view->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, view))
            chosen(index);
    });
}
