#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtGui/QImage>

// Where the scan screen's QR codes come from: each detection event carries
// the texts of the codes found in one picture. The camera source fills it
// from frames; tests feed it directly.
class QrDetectionSource : public QObject {
    Q_OBJECT
public:
    explicit QrDetectionSource(QObject *parent = nullptr) : QObject(parent) {}

    // Whether a camera shows pictures (false: none was found).
    virtual bool hasCamera() const { return true; }
    void feed(const QStringList &codes) { emit detected(codes); }

signals:
    void detected(const QStringList &codes);
    // A picture to show under the frame.
    void frame(const QImage &picture);
};
