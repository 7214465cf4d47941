#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

class ActiveCall;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

// The look the call screens share: white text on the dark call background,
// round icon buttons and the view shown once a call has ended.
class CallScreenLook {
public:
    CallScreenLook() = delete;

    static const QColor &dimWhite();
    static QLabel *textLabel(QWidget *parent, int size, int weight, const QColor &color);
    static QToolButton *roundIconButton(QWidget *parent, const QString &objectName, const QString &tooltip);

    // The end view: an icon, the reason ("call-end-text") and "Close"
    // ("call-end-close"); the screen fills the first two and connects the last.
    struct EndView {
        QWidget *view = nullptr;
        QLabel *icon = nullptr;
        QLabel *text = nullptr;
        QPushButton *close = nullptr;
    };
    static EndView endView(QWidget *parent);
    // Says in the end view why the call ended, with the icon for it.
    static void showEnd(const EndView &end, const ActiveCall &call);
    static QString endText(const ActiveCall &call);
};
