#pragma once

#include "services/drive/DriveRow.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class DriveThumbnails;

// The head of a drive row's action sheet: the row's type tile at 40 (a
// photo's or video's picture once it has arrived), its name on at most two
// lines, and under it the facts (size or count, date).
class DriveRowSheetHead : public QWidget {
    Q_OBJECT
public:
    explicit DriveRowSheetHead(DriveRow row, DriveThumbnails *thumbnails = nullptr,
                               QWidget *parent = nullptr);

    const QString &facts() const { return m_facts; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int kTile = 40;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int textWidth(int width) const;

    DriveRow m_row;
    QPointer<DriveThumbnails> m_thumbnails;
    QString m_facts;
};
