#pragma once

#include "records/RemovedFile.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class DriveService;
class QLabel;
class QPushButton;

// A file the owner removed from chats and people asked for: the count of
// requests, "Upload again" (a file of the same kind puts it back in every
// chat) and "Stop requests".
class RemovedFileRow : public QWidget {
    Q_OBJECT
public:
    // Starts the list's reload without waiting for it.
    using Reload = std::function<void()>;

    RemovedFileRow(DriveService *drive, const RemovedFile &file, Reload reload, QWidget *parent = nullptr);

    void setFile(const RemovedFile &file);
    const std::optional<double> &progress() const { return m_progress; }
    bool stopping() const { return m_stopping; }
    const std::optional<QString> &error() const { return m_error; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> reupload();
    QCoro::Task<> stop();
    void refresh();

    QPointer<DriveService> m_drive;
    RemovedFile m_file;
    Reload m_reload;
    QLabel *m_name = nullptr;
    QLabel *m_meta = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_countWord = nullptr;
    QPushButton *m_upload = nullptr;
    QPushButton *m_stop = nullptr;
    QLabel *m_closed = nullptr;
    QLabel *m_errorLine = nullptr;
    std::optional<double> m_progress;
    bool m_stopping = false;
    std::optional<QString> m_error;
};
