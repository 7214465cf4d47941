/*
 * Draws the language page and saves its one switch. rebuild() makes the whole page anew from the
 * signed-in user's record, m_saving and m_error, so a change of state is shown by setting those
 * fields and calling it again. Flipping the switch starts setShowTranslate(), which sends a
 * partial update and redraws once before the wait and once after it. followMe() is handed the same
 * rebuild().
 */
#include "features/settings/LanguageScreen.h"

#include "core/Async.h"
#include "features/settings/SettingsPageKit.h"
#include "records/User.h"
#include "services/settings/SettingsService.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSwitchRow.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString kLanguageArea = QStringLiteral("language");

} // namespace

LanguageScreen::LanguageScreen(QWidget *parent) : HomePage(QStringLiteral("Language"), parent)
{
    setObjectName(QStringLiteral("language-screen"));
    SettingsPageKit::followMe(this, [this] { rebuild(); });
    rebuild();
}

void LanguageScreen::rebuild()
{
    const std::optional<User> me = SettingsPageKit::signedInUser(this);
    QVBoxLayout *column = SettingsPageKit::scrollColumn(this);
    SettingsPageKit::statusLines(column, QStringLiteral("language"), m_saving, m_error);

    const QString switchTitle = QStringLiteral("Show translate button");
    // The value comes from the user record, never from the flip itself, so a failed save is drawn
    // at its old position again. With no record the switch shows on.
    auto *translate = new SettingsSwitchRow(
        {.title = switchTitle,
         .subtitle = QStringLiteral("Adds Translate to the menu on a message"),
         .value = !me || me->showTranslateButton,
         .onChanged = [this](bool on) {
             runDetached(setShowTranslate(on), kLanguageArea, QStringLiteral("translate switch failed"));
         }});
    translate->setObjectName(QStringLiteral("show-translate"));
    translate->setAccessibleName(switchTitle);
    translate->setEnabled(!m_saving);
    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("Translate messages"),
         .footer =
             QStringLiteral("Translation needs an Anthropic key on the server. Without one the request "
                            "still runs and returns the original text, so nothing pretends to have worked.")},
        {translate}));

    auto *english =
        new SettingsRow({.title = QStringLiteral("English"),
                         .subtitle = QStringLiteral("The only language the interface is written in"),
                         .chevron = false});
    english->setObjectName(QStringLiteral("interface-language"));
    english->setAccessibleName(QStringLiteral("English"));
    column->addWidget(new SettingsSection({.title = QStringLiteral("Interface language")}, {english}));

    column->addWidget(SettingsPageKit::note(
        QStringLiteral(
            "Other languages need translators, not code. Around thirty screens of strings have to be "
            "translated by somebody who reads the language — machine-translating them would look "
            "finished and be wrong."),
        false, nullptr));
    column->addStretch(1);
    SettingsPageKit::showColumn(column);
}

QCoro::Task<> LanguageScreen::setShowTranslate(bool on)
{
    // This guard comes before any field is touched: a second call during a save sends nothing and
    // leaves the first call's m_saving and m_error alone.
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!settings || m_saving)
        co_return;
    MeUpdate update;
    update.showTranslateButton = on;
    m_saving = true;
    m_error.clear();
    rebuild();
    // Success and failure both come back as a value in done, so a refused update still reaches the
    // lines that clear m_saving and enable the switch again.
    const auto done = co_await settleWhileAlive(this, settings->updateMe(std::move(update)));
    if (!done.ok())
        // Only the server's refusal has words for the user; anything else is
        // logged and the switch simply stays where it was.
        m_error = SettingsPageKit::refusalText(done.error, kLanguageArea).value_or(QString());
    m_saving = false;
    rebuild();
}
