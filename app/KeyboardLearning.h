#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

class AppSettings;
class QWidget;

// Keeps every text field of the app in step with the incognito-keyboard
// switch: while it is on, each field asks the input method not to learn
// from what is typed (IBus and Fcitx honour the hints). One filter on the
// whole application sees each field as it is polished and as it takes the
// focus, so no screen does anything; fields already open follow a change of
// the switch at once. A field's own hints (a password's among them) stay.
class KeyboardLearning : public QObject {
    Q_OBJECT
public:
    explicit KeyboardLearning(AppSettings *settings, QObject *parent = nullptr);
    ~KeyboardLearning() override;

    // Puts a text field's hints in step with AppScope::imeLearningAllowed;
    // other widgets are left alone.
    static void apply(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followSettings();

    QPointer<AppSettings> m_settings;
    bool m_incognito = false;
};
