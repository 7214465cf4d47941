#pragma once

#include <QtWidgets/QWidget>

// The conversation pane with no chat open: the product mark and "Select a
// chat to start messaging" on the wallpaper colour.
class NoChatOpen : public QWidget {
    Q_OBJECT
public:
    explicit NoChatOpen(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
