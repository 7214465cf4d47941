/*
 * Decides when to offer the user an app update and runs the dialog for it. maybeShow asks due,
 * which reads the prompt settings, then looks for an update, and yields an offer or nothing. The
 * last check time limits how often this happens, and a version the user put off stays quiet until
 * reopened clears both. The coroutines watch the object through a QPointer, since it may be
 * deleted while they wait.
 */
#include "services/UpdatePrompter.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/api/ApiAppConfig.h"
#include "core/net/ApiService.h"
#include "features/auth/AppUpdateDialog.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <stdexcept>

UpdatePrompter::UpdatePrompter(ConfigReader readConfig, UpdateCheck check, Clock clock,
                               std::chrono::seconds minInterval, QObject *parent)
    : QObject(parent)
    , m_readConfig(std::move(readConfig))
    , m_check(std::move(check))
    , m_clock(std::move(clock))
    , m_minIntervalMs(std::chrono::duration_cast<std::chrono::milliseconds>(minInterval).count())
    , m_openDialog(&AppUpdateDialog::showOffer)
{
}

UpdatePrompter *UpdatePrompter::create(ApiService *api, QObject *parent)
{
    QPointer<ApiService> client(api);
    auto monotonic = std::make_shared<QElapsedTimer>();
    monotonic->start();
    return new UpdatePrompter(
        [client]() -> QCoro::Task<std::optional<QJsonObject>> {
            // due catches this error, so a missing client counts as a failed check and leaves the
            // last check time alone.
            if (!client)
                throw std::runtime_error("no API client");
            return ApiAppConfig::updatePromptConfig(*client);
        },
        [] { return UpdateService::checkForUpdate(); }, [monotonic] { return monotonic->elapsed(); },
        std::chrono::seconds(3300), parent);
}

void UpdatePrompter::reopened()
{
    m_lastCheck.reset();
    m_putOff.reset();
}

QCoro::Task<std::optional<UpdateOffer>> UpdatePrompter::due()
{
    if (m_showing)
        co_return std::nullopt;
    const qint64 now = m_clock();
    // With the 3300 seconds from create, a check at 100,000 ms holds back further ones until
    // 3,400,000 ms.
    if (m_lastCheck && now - *m_lastCheck < m_minIntervalMs)
        co_return std::nullopt;
    QPointer<UpdatePrompter> self(this);
    try {
        const std::optional<QJsonObject> prompt = co_await m_readConfig();
        std::optional<AppUpdate> update;
        if (prompt && prompt->value(QStringLiteral("enabled")) == QJsonValue(true))
            update = co_await m_check();
        if (!self)
            co_return std::nullopt;
        // Set also when prompts are off or no update exists, so those answers use up the interval
        // too.
        m_lastCheck = now;
        if (!update || update->version == m_putOff)
            co_return std::nullopt;
        // prompt has a value here, because update is filled only when it does.
        const QJsonValue message = prompt->value(QStringLiteral("message"));
        co_return UpdateOffer{*update, prompt->value(QStringLiteral("required")) == QJsonValue(true),
                              message.isString() ? message.toString().trimmed() : QString()};
    } catch (...) {
        // No offer now; the last check time stays, so the next trigger retries.
        logLine(QStringLiteral("update"), QStringLiteral("check failed"), currentExceptionText());
        co_return std::nullopt;
    }
}

QCoro::Task<> UpdatePrompter::maybeShow(std::function<QWidget *()> context)
{
    QPointer<UpdatePrompter> self(this);
    const std::optional<UpdateOffer> offer = co_await due();
    if (!self || !offer)
        co_return;
    QPointer<QWidget> screen = context ? context() : nullptr;
    if (!screen)
        co_return;
    m_showing = true;
    // The error is held until m_showing is cleared; thrown at once, it would leave due returning
    // nothing from then on.
    std::exception_ptr failure;
    try {
        co_await m_openDialog(*offer, screen);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_showing = false;
    if (failure)
        std::rethrow_exception(failure);
    // A required offer is not put off, so it returns after the interval; a failed dialog does not
    // get this far.
    if (!offer->required)
        m_putOff = offer->update.version;
}
