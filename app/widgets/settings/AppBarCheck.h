#pragma once

#include <QtWidgets/QWidget>

#include <functional>

// The "save" check of an app bar: a spinner while busy, else a check button
// that is disabled without an action.
class AppBarCheck : public QWidget {
    Q_OBJECT
public:
    AppBarCheck(bool busy, std::function<void()> action, const QString &tooltip, QWidget *parent = nullptr);
};
