#pragma once

#include <QtWidgets/QWidget>

class QLabel;

// The main screen of a signed-in account. This first version shows the
// account's name and the empty state of its chat list.
class HomeShell : public QWidget {
    Q_OBJECT
public:
    explicit HomeShell(QWidget *parent = nullptr);

private:
    void refresh();

    QLabel *m_title = nullptr;
};
