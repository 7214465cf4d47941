#pragma once

#include <QtCore/QString>
#include <QtWidgets/QToolButton>

#include <functional>

class QWidget;

// The desktop's form of pulling a list down to load it again: a "Refresh"
// button for the screen's bar, and F5 (or the platform's refresh key)
// anywhere in the screen.
class RefreshAction {
public:
    // The button is made for the bar (its parent `bar`); the key works while
    // the focus is inside `screen`.
    static QToolButton *install(QWidget *screen, QWidget *bar, const QString &objectName,
                                std::function<void()> refresh);
};
