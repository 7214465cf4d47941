#pragma once

#include <QCoro/QCoroTask>
#include <QtWidgets/QWidget>

class ZoomableImage;

// One picture that is not message media (a chat's avatar) large, on a black
// page with a close button and the title; zoomed by the wheel, panned by
// dragging. A picture that fails to load shows the broken-picture symbol.
class FullScreenPhoto : public QWidget {
    Q_OBJECT
public:
    FullScreenPhoto(QString url, QString title, QWidget *parent = nullptr);

    static FullScreenPhoto *open(QWidget *context, const QString &url, const QString &title);

    ZoomableImage *image() const { return m_image; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void closePage();

    ZoomableImage *m_image = nullptr;
};
