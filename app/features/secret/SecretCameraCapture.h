#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class MediaRecorder;
class MediaStream;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// A photo or video taken for a secret chat, with the caption typed under its
// preview. The file sits alone in its own folder in the private temporary
// folder; the sender removes that folder once the send ended or failed.
struct SecretCapture {
    QString file;
    QString folder;
    bool video = false;
    std::optional<QString> caption;
};

// The page that takes one photo or records one video from the default
// camera, then shows it with a caption field before it is sent. It sends
// nothing itself. Whatever it wrote is removed when the user retakes or
// closes it; only a capture handed back outlives the page.
class SecretCameraCapture : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Photo, Video };
    enum class Stage { Opening, Live, Recording, Saving, Review, Failed };
    // The longest video it records before it stops by itself.
    static constexpr int kLongestVideoMs = 10 * 60 * 1000;

    struct Outcome {
        std::optional<SecretCapture> capture;
        // The camera could not be opened (none, refused, lost).
        bool failed = false;
    };

    explicit SecretCameraCapture(Mode mode, QWidget *parent = nullptr);
    ~SecretCameraCapture() override;

    // Lays the page over `host`'s window and answers when it closes.
    static QCoro::Task<Outcome> capture(QWidget *host, Mode mode);

    Stage stage() const { return m_stage; }
    QString statusText() const;
    QToolButton *shutterButton() const { return m_shutter; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *retakeButton() const { return m_retake; }
    QLineEdit *captionField() const { return m_caption; }
    // The picture shown: the camera live, or the capture under review.
    const QImage &shownFrame() const { return m_frame; }

    // What the controls do.
    void shoot();
    void retake();
    void send();
    void close();

signals:
    void done(const SecretCameraCapture::Outcome &outcome);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openCamera();
    void closeCamera();
    void takePhoto();
    void startVideo();
    void stopVideo();
    void dropFile();
    void setStage(Stage stage);
    void fail(const QString &why);
    void end(const Outcome &outcome);
    QRect pictureRect() const;

    Mode m_mode;
    Stage m_stage = Stage::Opening;
    std::shared_ptr<MediaStream> m_stream;
    QPointer<MediaRecorder> m_recorder;
    QString m_folder;
    QString m_file;
    QImage m_frame;
    QDateTime m_startedAt;
    QTimer m_ticker;
    bool m_ended = false;
    QLabel *m_title;
    QLabel *m_status;
    QToolButton *m_shutter;
    QLineEdit *m_caption;
    QPushButton *m_retake;
    QPushButton *m_send;
    QWidget *m_review;
};
