#pragma once

#include <QtWidgets/QAccessibleWidget>

// A painted usage view that is one tap target (a legend row that picks its
// kind, the side column's meter) as assistive tools see it: a button whose
// press does what a tap does; a legend row also says whether its kind is the
// one listed.
class UsageTapAccessible : public QAccessibleWidget {
public:
    explicit UsageTapAccessible(QWidget *view);

    // Makes the usage views' tap targets such buttons; the view calls it
    // once it knows it is a tap target.
    static void adopt(QWidget *view);

    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
};
