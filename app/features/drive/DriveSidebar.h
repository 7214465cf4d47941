#pragma once

#include "records/StorageUsage.h"
#include "services/drive/DriveSections.h"

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QVBoxLayout;

// The drive's sections beside its content: in the wide form a column 232 px
// wide with the title, one entry per section but Usage (Requests with a count
// badge) and the usage meter at the foot, which leads to Usage; in the narrow
// form a row of chips, Usage included, with "Requests 3". Either form goes
// to a section when one is picked, the current one included.
class DriveSidebar : public QWidget {
    Q_OBJECT
public:
    enum class Form { Column, Chips };
    static constexpr int kWidth = 232;

    explicit DriveSidebar(Form form, QWidget *parent = nullptr);

    Form form() const { return m_form; }
    void setCurrent(DriveSection section);
    void setRequestCount(qint64 count);
    // The meter's figures (the column form only).
    void setUsage(const std::optional<StorageUsage> &usage, const std::optional<QString> &error);
    // The label of the Requests chip: "Requests", or "Requests 3".
    static QString requestsLabel(qint64 count);
    // A 48 px row of chips in the owner that scrolls sideways: chips go into
    // the answered layout, made with its parent widget.
    static QHBoxLayout *chipRow(QWidget *owner, const QString &rowName);
    // The look of a choice chip, picked or not (the section and filter chips).
    static QString chipStyle(bool selected);
    // The icon name of a section's entry.
    static QString sectionIcon(DriveSection section);
    QAbstractButton *entry(DriveSection section) const;
    // The count badge of the Requests entry (the column form only).
    QLabel *requestsBadge() const { return m_badge; }

    // The column's "Upload" button with its menu and "New folder" (none in
    // the chips form).
    QPushButton *uploadButton() const { return m_upload; }
    QMenu *uploadMenu() const { return m_uploadMenu; }
    QPushButton *newFolderButton() const { return m_newFolder; }

signals:
    void sectionPicked(DriveSection section);
    void uploadFilesPicked();
    void uploadFolderPicked();
    void newFolderPicked();
    void usageRetry();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restyle();
    void addUploadButtons(QVBoxLayout *column);

    Form m_form;
    DriveSection m_current = DriveSection::All;
    qint64 m_requests = 0;
    QButtonGroup *m_group = nullptr;
    QVBoxLayout *m_meterHost = nullptr;
    QLabel *m_badge = nullptr;
    QPushButton *m_upload = nullptr;
    QPushButton *m_newFolder = nullptr;
    QMenu *m_uploadMenu = nullptr;
};
