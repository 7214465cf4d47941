/*
 * Draws the proxy form from member fields and turns what was typed into a stored, applied setting.
 * Text edits go straight into the members, and rebuild() makes a new column from them, so a redraw
 * keeps what was typed. The switch and the check mark both end in save(), which takes the whole
 * form along; checkConnection() passes on none of the typed values. After their awaits both set
 * the outcome members first and call rebuild() last, since a message reaches the page only through
 * a redraw.
 */
#include "features/settings/ProxyScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/settings/SettingsPageKit.h"
#include "services/settings/ProxySettings.h"
#include "widgets/settings/AppBarCheck.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsChoiceRow.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSwitchRow.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace {

// Serves twice: as the area under which failures are logged and as the prefix of the error line's
// object name, which becomes "proxy-error".
const QString kProxyArea = QStringLiteral("proxy");

} // namespace

ProxyScreen::ProxyScreen(QWidget *parent) : HomePage(QStringLiteral("Proxy"), parent)
{
    setObjectName(QStringLiteral("proxy-screen"));
    const std::optional<ProxyConfig> current = ProxySettings::current();
    m_type = current ? current->type() : ProxyConfig::typeSocks5;
    // Without a stored setting the test stops at its first operand, so the empty optional is not
    // dereferenced and the proxy counts as off.
    m_enabled = current && current->enabled();
    if (current) {
        m_server = current->host();
        // A port of 0 gives an empty field, so the hint shows instead of "0"; 1080 gives "1080".
        m_port = current->port() > 0 ? QString::number(current->port()) : QString();
        m_username = current->username().value_or(QString());
        m_password = current->password().value_or(QString());
    }
    // The check mark saves with true whatever the switch shows, so it also turns on a proxy that
    // was off.
    auto *check = new AppBarCheck(
        false, [this] { runDetached(save(true), kProxyArea, QStringLiteral("save failed")); },
        QStringLiteral("Save and use"));
    check->setObjectName(QStringLiteral("proxy-save"));
    check->setAccessibleName(QStringLiteral("Save and use"));
    addAction(check);
    rebuild();
}

ProxyScreen::~ProxyScreen()
{
    // The typed credentials go with the screen.
    m_password.fill(QChar(0));
    m_password.clear();
}

// `value` has to outlive the input, because the callback keeps the bare pointer and writes each
// edit through it; rebuild() passes members of this screen. Writing at once, rather than reading
// the inputs on save, is what lets rebuild() make new inputs without losing text.
QWidget *ProxyScreen::field(const QString &name, const QString &hint, QString *value, bool secret)
{
    auto *input = new SectionTextField(
        {.text = *value, .hint = hint, .obscure = secret, .onChanged = [value](const QString &text) {
             *value = text;
         }});
    input->setObjectName(name);
    input->input()->setAccessibleName(hint);
    return input;
}

void ProxyScreen::rebuild()
{
    QVBoxLayout *column = SettingsPageKit::scrollColumn(this);
    // The busy bar stays off on this page; a running check is shown by its own row further down.
    SettingsPageKit::statusLines(column, kProxyArea, false, m_error);

    const QString useTitle = QStringLiteral("Use proxy");
    // The switch asks for a save and leaves m_enabled alone. When the save fails, m_enabled still
    // holds the old value, so the redraw puts the switch back.
    auto *use = new SettingsSwitchRow({.title = useTitle, .value = m_enabled, .onChanged = [this](bool on) {
                                           runDetached(save(on), kProxyArea, QStringLiteral("save failed"));
                                       }});
    use->setObjectName(QStringLiteral("proxy-use"));
    use->setAccessibleName(useTitle);
    column->addWidget(new SettingsSection(
        {.footer =
             QStringLiteral("Messages, photos and files go through the proxy. Video and voice playback use "
                            "this device's own network settings, and so do push notifications.")},
        {use}));

    QList<QWidget *> types;
    for (const QString &type : {ProxyConfig::typeSocks5, ProxyConfig::typeHttp}) {
        const QString label = ProxyConfig::typeLabel(type);
        // A tap changes the form but stores nothing; the type counts from the next save. The
        // redraw is what moves the mark to the tapped row.
        auto *row = new SettingsChoiceRow({.title = label, .selected = m_type == type, .onTap = [this, type] {
                                               m_type = type;
                                               rebuild();
                                           }});
        row->setObjectName(QStringLiteral("proxy-type-") + type);
        row->setAccessibleName(label);
        types.append(row);
    }
    column->addWidget(new SettingsSection({.title = QStringLiteral("Proxy type")}, types));

    QWidget *server = field(QStringLiteral("proxy-server"), QStringLiteral("Server"), &m_server, false);
    // The cast holds because field() creates a SectionTextField. The hints here and on the port
    // steer input methods and do not check the text; that is left to draft.problem() in save().
    static_cast<SectionTextField *>(server)->input()->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    QWidget *port = field(QStringLiteral("proxy-port"), QStringLiteral("Port"), &m_port, false);
    static_cast<SectionTextField *>(port)->input()->setInputMethodHints(Qt::ImhDigitsOnly);
    auto *connection = new SettingsSection({.title = QStringLiteral("Connection"),
                                            .footer = QStringLiteral("✓ saves the proxy and turns it on."),
                                            .error = m_problem},
                                           {server, port});
    connection->setObjectName(QStringLiteral("proxy-connection"));
    column->addWidget(connection);

    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("Authentication")},
        {field(QStringLiteral("proxy-username"), QStringLiteral("Username (optional)"), &m_username, false),
         field(QStringLiteral("proxy-password"), QStringLiteral("Password (optional)"), &m_password, true)}));

    const QString checkTitle = m_checking ? QStringLiteral("Checking…") : QStringLiteral("Check connection");
    auto *check =
        new SettingsRow({.title = checkTitle,
                         .onTap = m_checking ? std::function<void()>() : std::function<void()>([this] {
                             runDetached(checkConnection(), kProxyArea, QStringLiteral("check failed"));
                         }),
                         .chevron = false});
    check->setObjectName(QStringLiteral("proxy-check"));
    check->setAccessibleName(checkTitle);
    check->setEnabled(!m_checking);
    auto *checkSection = new SettingsSection({.footer = m_checkResult}, {check});
    checkSection->setObjectName(QStringLiteral("proxy-check-section"));
    column->addWidget(checkSection);
    column->addStretch(1);
    // Has to come after the last addition, since it goes through what the column holds at this
    // moment.
    SettingsPageKit::showColumn(column);
}

QCoro::Task<> ProxyScreen::save(bool enabled)
{
    const ProxyConfig draft = ProxySettings::draft(enabled, m_type, m_server, m_port, m_username, m_password);
    // Only turning the proxy on needs a complete form. Turning it off skips the test, so a
    // half-typed server cannot keep the proxy on.
    if (enabled) {
        if (const std::optional<QString> problem = draft.problem()) {
            m_problem = *problem;
            rebuild();
            co_return;
        }
    }
    AppScope *scope = AppScope::of(this);
    const auto done = co_await settleWhileAlive(
        this, ProxySettings::apply(draft, scope ? scope->api() : nullptr, scope ? scope->ws() : nullptr));
    // Two outcomes meet here: apply() failed with an exception, or it ended normally with false,
    // which is told as the keyring's refusal. The value may be read only once ok() holds, so the
    // order of the two tests matters.
    if (!done.ok() || !*done.value) {
        m_error = done.ok()
                      ? QStringLiteral(
                            "The keyring could not store the proxy, so the previous setting stays in use.")
                      : SettingsPageKit::failureText(done.error, kProxyArea);
        rebuild();
        co_return;
    }
    // The switch state follows only now that the setting is applied. The old check result goes as
    // well, since it was obtained under the setting just replaced.
    m_enabled = enabled;
    m_problem.clear();
    m_checkResult.clear();
    m_error.clear();
    rebuild();
}

QCoro::Task<> ProxyScreen::checkConnection()
{
    // A second call during a running check ends at once, also when it does not come from the
    // disabled row.
    if (m_checking)
        co_return;
    m_checking = true;
    m_checkResult.clear();
    rebuild();
    AppScope *scope = AppScope::of(this);
    // Kept in a local because a save can change m_enabled while the check waits. If the proxy is
    // turned off meanwhile, a failure is still told as "through this proxy", which is what was
    // tried.
    const bool throughProxy = m_enabled;
    const auto done =
        co_await settleWhileAlive(this, ProxySettings::check(scope ? scope->api() : nullptr, throughProxy));
    // Runs after a failure too, since that arrives in `done` instead of as an exception; otherwise
    // the row would stay on "Checking…".
    m_checking = false;
    m_checkResult = done.ok() ? *done.value
                              : (throughProxy ? QStringLiteral("Couldn't reach Kestrano through this proxy.")
                                              : QStringLiteral("Couldn't reach Kestrano."));
    rebuild();
}
