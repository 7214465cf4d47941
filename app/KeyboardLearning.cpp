#include "KeyboardLearning.h"

#include "AppScope.h"
#include "core/config/AppSettings.h"

#include <QtCore/QEvent>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QWidget>

namespace {

constexpr Qt::InputMethodHints kNoLearning = Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
// The hints this filter added to a field, so turning the switch off takes
// away only those and a password field keeps its own.
constexpr const char *kAddedHints = "kestranoNoLearningHints";

bool isTextField(const QWidget *widget)
{
    return widget->testAttribute(Qt::WA_InputMethodEnabled) || qobject_cast<const QLineEdit *>(widget) ||
           qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget) ||
           qobject_cast<const QAbstractSpinBox *>(widget);
}

} // namespace

KeyboardLearning::KeyboardLearning(AppSettings *settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_incognito(settings && settings->incognitoKeyboard())
{
    qApp->installEventFilter(this);
    if (m_settings)
        connect(m_settings, &AppSettings::changed, this, &KeyboardLearning::followSettings);
    // Fields built before the filter came.
    if (m_incognito)
        for (QWidget *widget : QApplication::allWidgets())
            apply(widget);
}

KeyboardLearning::~KeyboardLearning()
{
    qApp->removeEventFilter(this);
}

void KeyboardLearning::apply(QWidget *widget)
{
    if (!isTextField(widget))
        return;
    const Qt::InputMethodHints hints = widget->inputMethodHints();
    const auto added = Qt::InputMethodHints(widget->property(kAddedHints).toInt());
    Qt::InputMethodHints wanted = hints & ~added;
    Qt::InputMethodHints adding;
    if (!AppScope::imeLearningAllowed(widget)) {
        adding = kNoLearning & ~wanted;
        wanted |= kNoLearning;
    }
    widget->setProperty(kAddedHints, int(adding));
    // A field with the focus tells the input method itself.
    if (wanted != hints)
        widget->setInputMethodHints(wanted);
}

void KeyboardLearning::followSettings()
{
    const bool incognito = m_settings && m_settings->incognitoKeyboard();
    if (incognito == m_incognito)
        return;
    m_incognito = incognito;
    for (QWidget *widget : QApplication::allWidgets())
        apply(widget);
}

bool KeyboardLearning::eventFilter(QObject *watched, QEvent *event)
{
    // A field's own code may set its hints again (a changed echo mode does),
    // so they are put in step once more whenever it takes the focus.
    if ((event->type() == QEvent::Polish || event->type() == QEvent::FocusIn) && watched->isWidgetType())
        apply(static_cast<QWidget *>(watched));
    return QObject::eventFilter(watched, event);
}
