#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

#include <functional>

class QLabel;
class QrDetectionSource;

// Approves the sign-in of another device by scanning the QR code it shows:
// the request is described and confirmed in a sheet before anything is
// signed in. Busy only holds back new detections, and every way out of a
// detection clears it, so scanning always goes on.
class ScanLoginScreen : public HomePage {
    Q_OBJECT
public:
    explicit ScanLoginScreen(QWidget *parent = nullptr);

    using SourceFactory = std::function<QrDetectionSource *(QObject *owner)>;
    // Tests feed detections through a source of their own; empty restores the camera.
    static void setSourceFactory(SourceFactory factory);

    QrDetectionSource *source() const { return m_source; }
    bool busy() const { return m_busy; }
    QString error() const;

    QCoro::Task<> onDetect(QStringList codes);

private:
    void setError(const QString &text);

    QrDetectionSource *m_source = nullptr;
    QWidget *m_camera = nullptr;
    QLabel *m_error = nullptr;
    bool m_busy = false;
};
