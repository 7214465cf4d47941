/*
 * Builds a settings section with two radio-style rows, private and public, and reports a tap on
 * either through the callback. The marks and the accessible descriptions are fixed from isPublic
 * when the section is built; a tap only passes the tapped value on and moves no mark itself.
 */
#include "features/groups/ChatTypePicker.h"

#include "widgets/icons/Icons.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ThemeRepolish.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>

namespace ChatTypeParts {

// The row's radio mark: filled in the accent colour when chosen, an empty ring otherwise.
QLabel *radioMark(bool on)
{
    auto *mark = new QLabel;
    mark->setObjectName(on ? QStringLiteral("type-radio-on") : QStringLiteral("type-radio-off"));
    mark->setFixedSize(22, 22);
    const QString icon = on ? QStringLiteral("radio-on") : QStringLiteral("radio-off");
    // Given as a function of the colour, so the same icon can be drawn again in another colour;
    // icon and ratio are captured by value because the function may run after this call has
    // returned.
    ThemeRepolish::drawInTheme(mark, on ? colors().accent : colors().textMuted,
                               [icon, ratio = qGuiApp->devicePixelRatio()](const QColor &now) {
                                   return Icons::pixmap(icon, 22, now, ratio);
                               });
    return mark;
}

} // namespace ChatTypeParts

ChatTypePicker::ChatTypePicker(bool channel, bool isPublic, std::function<void(bool)> onChange,
                               QWidget *parent)
    : SettingsSection({channel ? QStringLiteral("Channel type") : QStringLiteral("Group type")},
                      rows(channel, isPublic, onChange), parent)
{
    setObjectName(QStringLiteral("chat-type-picker"));
}

// Static because it runs in the constructor's initialiser list, before the base section exists.
QList<QWidget *> ChatTypePicker::rows(bool channel, bool isPublic, const std::function<void(bool)> &onChange)
{
    const QString noun = channel ? QStringLiteral("channel") : QStringLiteral("group");
    QList<QWidget *> made;
    for (const bool value : {false, true}) {
        SettingsRow::Options options;
        // With isPublic true the first pass compares false with true and gets the empty ring, the
        // second gets the filled one.
        options.leading = ChatTypeParts::radioMark(value == isPublic);
        options.title = value ? QStringLiteral("Public") : QStringLiteral("Private");
        options.subtitle =
            value ? QStringLiteral("Anyone can find the ") + noun + QStringLiteral(" by its link and join.")
                  : QStringLiteral("People join by invitation or an invite link.");
        options.chevron = false;
        if (onChange)
            options.onTap = [onChange, value] { onChange(value); };
        auto *row = new SettingsRow(options);
        row->setObjectName(value ? QStringLiteral("type-public") : QStringLiteral("type-private"));
        row->setAccessibleName(options.title);
        row->setAccessibleDescription(value == isPublic ? QStringLiteral("Selected")
                                                        : QStringLiteral("Not selected"));
        made.append(row);
    }
    return made;
}
