// The incognito-keyboard switch: every text field of the running app asks
// the input method not to learn while it is on, fields already open follow a
// change, and a field's own hints stay.
#include "AppScope.h"
#include "KestranoApp.h"
#include "core/config/AppSettings.h"
#include "core/config/Preferences.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

namespace {

constexpr Qt::InputMethodHints kNoLearning = Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;

Qt::InputMethodHints learning(QWidget *field)
{
    return field->inputMethodHints() & kNoLearning;
}

} // namespace

class TestIncognitoKeyboard : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void fieldsFollowTheSwitch();
    void widgetsThatOutliveTheAppFindNoScope();
};

void TestIncognitoKeyboard::cleanup()
{
    auto prefs = Preferences::open();
    prefs->remove(QStringLiteral("settings_incognito_keyboard"));
    Preferences::flush(*prefs, QStringLiteral("test"));
}

void TestIncognitoKeyboard::fieldsFollowTheSwitch()
{
    QWidget window;
    window.resize(800, 600);
    auto app = std::make_unique<KestranoApp>(false, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // No screen of the app writes the switch: it comes from the stored
    // preferences.
    const auto setIncognito = [&](bool on) {
        auto prefs = Preferences::open();
        prefs->setValue(QStringLiteral("settings_incognito_keyboard"), on);
        Preferences::flush(*prefs, QStringLiteral("test"));
        app->settings()->load();
    };
    auto *open = new QLineEdit(&window);
    open->show();
    auto *password = new QLineEdit(&window);
    password->setEchoMode(QLineEdit::Password);
    password->setInputMethodHints(password->inputMethodHints() | Qt::ImhDigitsOnly);
    password->show();
    const Qt::InputMethodHints passwordOwn = password->inputMethodHints();
    QVERIFY(AppScope::imeLearningAllowed(open));
    QCOMPARE(learning(open), Qt::InputMethodHints());

    setIncognito(true);
    QVERIFY(!AppScope::imeLearningAllowed(open));
    QCOMPARE(learning(open), kNoLearning);
    auto *later = new QPlainTextEdit(&window);
    later->show();
    QCOMPARE(learning(later), kNoLearning);
    // The input method reads the hints through the focused field.
    open->setFocus();
    QCOMPARE(Qt::InputMethodHints(open->inputMethodQuery(Qt::ImHints).toInt()) & kNoLearning, kNoLearning);
    // A field whose own code set its hints again is put back in step when
    // it takes the focus.
    later->setInputMethodHints(Qt::ImhNone);
    later->setFocus();
    QCOMPARE(learning(later), kNoLearning);

    setIncognito(false);
    QVERIFY(AppScope::imeLearningAllowed(open));
    QCOMPARE(learning(open), Qt::InputMethodHints());
    QCOMPARE(learning(later), Qt::InputMethodHints());
    QCOMPARE(password->inputMethodHints(), passwordOwn);

    // Outside a running app nothing forbids learning.
    app.reset();
    QLineEdit elsewhere;
    QVERIFY(AppScope::imeLearningAllowed(&elsewhere));
}

// The window and its fields outlive the app in it; a field that takes the
// focus as they close asks for the scope and its settings, which the app
// took down first (the settings before the scope).
void TestIncognitoKeyboard::widgetsThatOutliveTheAppFindNoScope()
{
    QWidget window;
    auto app = std::make_unique<KestranoApp>(false, &window);
    auto *field = new QLineEdit(&window);
    QCOMPARE(AppScope::of(field), app->scope());
    app.reset();
    QCOMPARE(AppScope::of(field), nullptr);
    QVERIFY(AppScope::imeLearningAllowed(field));

    auto *settings = new AppSettings;
    AppScope scope(nullptr, nullptr, nullptr, settings, nullptr);
    scope.attach(&window);
    delete settings;
    QCOMPARE(scope.settings(), nullptr);
    QVERIFY(AppScope::imeLearningAllowed(field));
}

QTEST_MAIN(TestIncognitoKeyboard)
#include "tst_incognito_keyboard.moc"
