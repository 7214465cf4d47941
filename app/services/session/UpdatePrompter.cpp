/*
 * Decides when to offer an update and shows at most one offer at a time. maybeShow holds the busy
 * flag, asks due for an offer, opens the dialog and remembers a version that was put off. due
 * reads the server's switch before it runs the version check. All of this state is in memory, and
 * reopened clears the part that delays an offer.
 */
#include "services/session/UpdatePrompter.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/api/ApiAppConfig.h"
#include "core/net/ApiService.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <stdexcept>

UpdatePrompter::UpdatePrompter(ConfigReader readConfig, UpdateCheck check, Clock clock,
                               std::chrono::seconds minInterval, QObject *parent)
    : QObject(parent), m_readConfig(std::move(readConfig)), m_check(std::move(check)),
      m_clock(std::move(clock)),
      m_minIntervalMs(std::chrono::duration_cast<std::chrono::milliseconds>(minInterval).count())
{
}

UpdatePrompter *UpdatePrompter::create(ApiService *api, DialogOpener openDialog, QObject *parent)
{
    QPointer<ApiService> client(api);
    // Shared with the clock function, which keeps the timer alive after create returns. Being
    // monotonic, it is not moved by changes to the system time.
    auto monotonic = std::make_shared<QElapsedTimer>();
    monotonic->start();
    auto *prompter = new UpdatePrompter(
        [client]() -> QCoro::Task<std::optional<QJsonObject>> {
            // Thrown when due calls the reader, inside its try, so a missing client ends as a
            // logged failed check.
            if (!client)
                throw std::runtime_error("no API client");
            return ApiAppConfig::updatePromptConfig(*client);
        },
        [] { return UpdateService::checkForUpdate(); }, [monotonic] { return monotonic->elapsed(); },
        std::chrono::seconds(3300), parent);
    prompter->setDialogOpener(std::move(openDialog));
    return prompter;
}

void UpdatePrompter::reopened()
{
    m_lastCheck.reset();
    m_putOff.reset();
}

QCoro::Task<std::optional<UpdateOffer>> UpdatePrompter::due()
{
    // Taken before the awaits, so the interval runs from the start of a check. With 3300 seconds
    // and a check at 10000 ms, a call at 3309999 is too early and one at 3310000 goes ahead.
    const qint64 now = m_clock();
    if (m_lastCheck && now - *m_lastCheck < m_minIntervalMs)
        co_return std::nullopt;
    try {
        // The catch below touches nothing of this object, so an owner gone
        // meanwhile only ends the check.
        const std::optional<QJsonObject> prompt = co_await whileAlive(this, m_readConfig());
        std::optional<AppUpdate> update;
        // Only a JSON true counts; the string "true" or the number 1 leaves the switch off, and
        // the version check is not run.
        if (prompt && prompt->value(QStringLiteral("enabled")) == QJsonValue(true))
            update = co_await whileAlive(this, m_check());
        // Reached also when the switch is off or nothing newer exists, so those answers wait out
        // the interval too.
        m_lastCheck = now;
        if (!update || update->version == m_putOff)
            co_return std::nullopt;
        const QJsonValue message = prompt->value(QStringLiteral("message"));
        co_return UpdateOffer{*update, prompt->value(QStringLiteral("required")) == QJsonValue(true),
                              message.isString() ? message.toString().trimmed() : QString()};
    } catch (const OwnerGone &) {
        co_return std::nullopt;
    } catch (...) {
        // No offer now; the last check time stays, so the next trigger retries.
        logLine(QStringLiteral("update"), QStringLiteral("check failed"), currentExceptionText());
        co_return std::nullopt;
    }
}

QCoro::Task<> UpdatePrompter::maybeShow(std::function<QWidget *()> context)
{
    // Taken before the first await: a second trigger while this one checks
    // or shows finds it busy and offers nothing.
    if (m_showing)
        co_return;
    m_showing = true;
    const std::optional<UpdateOffer> offer = *(co_await settleWhileAlive(this, due())).value;
    // The context is asked for only now, as the screen may have changed during the check. With no
    // offer or no opener it is not asked at all.
    QPointer<QWidget> screen = offer && context && m_openDialog ? context() : nullptr;
    Settled<void> shown;
    if (screen)
        shown = co_await settleWhileAlive(this, m_openDialog(*offer, screen));
    // Cleared before a dialog failure is rethrown; otherwise every later trigger would find the
    // prompter busy.
    m_showing = false;
    if (!shown.ok())
        std::rethrow_exception(shown.error);
    // A required update is not remembered as put off, so it is offered again after the interval.
    if (screen && !offer->required)
        m_putOff = offer->update.version;
}
