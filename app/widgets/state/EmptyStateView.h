#pragma once

#include <QtWidgets/QWidget>

// A centred message for a list with nothing in it, with an optional action
// (usually a button) under it.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyStateView(const QString &message, QWidget *action = nullptr, QWidget *parent = nullptr);
};
