#pragma once

// The style of a desktop set to open items with one click, for the time a
// test holds it: item views then report a click as an activation too.
#include <QtWidgets/QApplication>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyle>

class SingleClickStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *data) const override
    {
        if (hint == SH_ItemView_ActivateItemOnSingleClick)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// Puts the single-click style on the application and the one it had back
// when it goes.
class SingleClickDesktop {
public:
    SingleClickDesktop() : m_before(QApplication::style()->name())
    {
        QApplication::setStyle(new SingleClickStyle);
    }
    ~SingleClickDesktop() { QApplication::setStyle(m_before); }
    SingleClickDesktop(const SingleClickDesktop &) = delete;
    SingleClickDesktop &operator=(const SingleClickDesktop &) = delete;

private:
    QString m_before;
};
