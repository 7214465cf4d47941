#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

// The conversation pane with no chat open: the product mark and "Select a
// chat to start messaging" over the conversation view's doodle wallpaper.
class NoChatOpen : public QWidget {
    Q_OBJECT
public:
    explicit NoChatOpen(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The doodle is drawn once per size and theme, not on every frame.
    const QPixmap &wallpaper();

    QPixmap m_wallpaper;
    QColor m_wallpaperFor;
};
