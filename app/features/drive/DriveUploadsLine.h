#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

class DriveService;
class DriveUploadQueue;

// One line on how the account's drive uploads are going, "Uploading 3 files
// · 42%", in the accent colour; hidden while nothing waits or uploads. Shown
// under the Cloud Storage entries of the drawer and of Settings.
class DriveUploadsLine : public QLabel {
    Q_OBJECT
public:
    // A drive not made yet has no uploads: the line stays hidden.
    explicit DriveUploadsLine(DriveService *drive, QWidget *parent = nullptr);

    // Empty for no uploads in flight; the percentage rounds halves up.
    static QString summary(int count, double meanProgress);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QPointer<DriveUploadQueue> m_queue;
    bool m_restyling = false;
};
