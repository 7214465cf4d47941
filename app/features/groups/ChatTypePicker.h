#pragma once

#include "widgets/settings/SettingsSection.h"

#include <functional>

// "Private" or "Public" for a group or a channel, as a section of two
// choices; without a change action the rows cannot be chosen.
class ChatTypePicker : public SettingsSection {
    Q_OBJECT
public:
    ChatTypePicker(bool channel, bool isPublic, std::function<void(bool)> onChange,
                   QWidget *parent = nullptr);

private:
    static QList<QWidget *> rows(bool channel, bool isPublic, const std::function<void(bool)> &onChange);
};
