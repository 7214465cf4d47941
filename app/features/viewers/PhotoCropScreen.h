#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class CropArea;
class QLabel;
class QToolButton;
class QHBoxLayout;

// Cuts a square out of a chosen picture before it becomes an avatar: the
// picture moves and zooms under a round window; Done gives the square's
// encoded bytes (PNG), Cancel gives nothing.
class PhotoCropScreen : public QWidget {
    Q_OBJECT
public:
    explicit PhotoCropScreen(QByteArray bytes, QWidget *parent = nullptr);

    // Pushes the screen on the root page stack and waits until it closes:
    // the cropped picture's bytes, or none when cancelled.
    static QCoro::Task<std::optional<QByteArray>> ask(QWidget *context, QByteArray bytes);

    CropArea *area() const { return m_area; }
    bool isReady() const { return m_ready; }
    bool isBusy() const { return m_busy; }
    QString errorText() const;

    // The encoder of the square (tests make it fail); empty restores PNG.
    using Encoder = std::function<std::optional<QByteArray>(const QImage &)>;
    static void setEncoder(Encoder encoder);

    void done();
    void cancel();

signals:
    // Once: the bytes, or none when cancelled.
    void finished(std::optional<QByteArray> bytes);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refreshDone();
    void finish(std::optional<QByteArray> bytes);

    CropArea *m_area = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_doneHolder = nullptr;
    QHBoxLayout *m_barRow = nullptr;
    bool m_ready = false;
    bool m_busy = false;
    bool m_finished = false;
};
