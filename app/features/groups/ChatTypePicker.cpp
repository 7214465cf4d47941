#include "features/groups/ChatTypePicker.h"

#include "widgets/settings/SettingsChoiceRow.h"

ChatTypePicker::ChatTypePicker(bool channel, bool isPublic, std::function<void(bool)> onChange,
                               QWidget *parent)
    : SettingsSection({channel ? QStringLiteral("Channel type") : QStringLiteral("Group type")},
                      rows(channel, isPublic, onChange), parent)
{
    setObjectName(QStringLiteral("chat-type-picker"));
}

QList<QWidget *> ChatTypePicker::rows(bool channel, bool isPublic, const std::function<void(bool)> &onChange)
{
    const QString noun = channel ? QStringLiteral("channel") : QStringLiteral("group");
    QList<QWidget *> made;
    for (const bool value : {false, true}) {
        SettingsChoiceRow::Options options;
        options.title = value ? QStringLiteral("Public") : QStringLiteral("Private");
        options.subtitle =
            value ? QStringLiteral("Anyone can find the ") + noun + QStringLiteral(" by its link and join.")
                  : QStringLiteral("People join by invitation or an invite link.");
        options.selected = value == isPublic;
        if (onChange)
            options.onTap = [onChange, value] { onChange(value); };
        auto *row = new SettingsChoiceRow(options);
        row->setObjectName(value ? QStringLiteral("type-public") : QStringLiteral("type-private"));
        row->setAccessibleName(options.title);
        made.append(row);
    }
    return made;
}
