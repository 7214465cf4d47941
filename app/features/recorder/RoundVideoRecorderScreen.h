#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

#include "services/calls/MediaRecorder.h"
#include "services/media/FilesInUse.h"
class MediaStream;
class PressGesture;
class ProgressIndicator;
class QLabel;
class QToolButton;
class QVariantAnimation;

// A recorded video message: one MP4 with its length in whole seconds.
struct RecordedRound {
    QString file;
    // The clip's own folder: the sender removes it once the clip is sent.
    QString folder;
    int seconds = 1;
};

// The page that records a video message: the camera cropped square and
// shown in a circle, sound from the microphone, at most 60 seconds, held to
// record and released to keep, slid left to throw away. It returns the clip
// and sends nothing itself.
class RoundVideoRecorderScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongestMs = 60'000;
    static constexpr int kShortestMs = 800;
    static constexpr int kCancelSlide = 100;

    explicit RoundVideoRecorderScreen(QWidget *parent = nullptr);
    ~RoundVideoRecorderScreen() override;

    // Lays the page over `host`'s window and answers the clip, or none when
    // it was closed without one.
    static QCoro::Task<std::optional<RecordedRound>> record(QWidget *host);

    // Whether a clip of this length, released like this, is kept.
    static bool shouldSend(bool cancelArmed, qint64 elapsedMs)
    {
        return !cancelArmed && elapsedMs >= kShortestMs;
    }
    static int secondsOf(qint64 elapsedMs);

    // The press on the record button (also what the button's gestures do).
    void pressBegan();
    void pressMoved(QPoint offset);
    void pressEnded();
    void close();

    bool recording() const { return m_startedAt.isValid(); }
    bool busy() const { return m_busy; }
    bool cancelArmed() const { return m_armed; }
    QString statusText() const;
    std::optional<QString> error() const { return m_error; }
    bool cameraOpen() const { return m_stream != nullptr || recording(); }

signals:
    void done(const std::optional<RecordedRound> &clip);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openCamera();
    void closeCamera();
    void start();
    void finish();
    void discard();
    void refresh();
    void fail(const QString &text);
    void end(const std::optional<RecordedRound> &clip);
    QRect circle() const;
    void showFrame(const QImage &frame);
    // Puts the opening spinner and the error text over the circle.
    void placeOverlays();
    // The record button at a size between idle and recording, round.
    void paintRecord(int side);
    void resizeRecord(int side);

    std::shared_ptr<MediaStream> m_stream;
    QPointer<MediaRecorder> m_recorder;
    QString m_folder;
    QString m_path;
    // The clip being written is kept from "Clear temporary files".
    FilesInUse::Lease m_fileInUse;
    QDateTime m_startedAt;
    QTimer m_ticker;
    bool m_armed = false;
    bool m_busy = false;
    bool m_ended = false;
    std::optional<QString> m_error;
    QImage m_frame;
    QToolButton *m_close;
    QLabel *m_title;
    QLabel *m_status;
    QToolButton *m_record;
    QVariantAnimation *m_recordSize = nullptr;
    ProgressIndicator *m_opening = nullptr;
    QLabel *m_errorText = nullptr;
    PressGesture *m_press;
};
