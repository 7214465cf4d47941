#pragma once

#include <functional>

class QAbstractItemView;
class QModelIndex;
class QObject;

// Runs `chosen` once for each row the person picks in the view: Enter, and a
// click. Where the style turns one click into an activation the view reports
// it twice (clicked and activated); only one of them counts, so a choice that
// closes a page closes only that one.
void onItemChosen(QAbstractItemView *view, QObject *context, std::function<void(const QModelIndex &)> chosen);
