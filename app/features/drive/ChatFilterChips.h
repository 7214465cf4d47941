#pragma once

#include "services/drive/DriveSections.h"

#include <QtWidgets/QWidget>

class QAbstractButton;
class QButtonGroup;

// The filters of a chat folder as a row of choice chips that scrolls
// sideways ("All", "Photos", …, "Files"); the folder's filter is shown picked.
class ChatFilterChips : public QWidget {
    Q_OBJECT
public:
    explicit ChatFilterChips(ChatFileFilter current, QWidget *parent = nullptr);

    QAbstractButton *chip(ChatFileFilter filter) const;

signals:
    void filterPicked(ChatFileFilter filter);

private:
    QButtonGroup *m_group = nullptr;
};
