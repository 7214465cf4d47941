/*
 * Drives a visit to a shared link: loading its contents, counting down to downloads, unlocking,
 * asking for access, saving and reporting. Most public calls set a busy flag, emit changed() and
 * start a detached coroutine, which awaits the API, turns any exception into an ApiException and
 * updates the members the page reads. Each such coroutine holds a copy of m_alive and checks it
 * after waiting, before it touches a member, because the visit may have been destroyed meanwhile.
 * The ticket and countdown set by a load gate both downloads and the full photo.
 */
#include "services/drive/ShareVisit.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/api/ApiDrive.h"
#include "core/config/AppConfig.h"
#include "core/net/ApiException.h"
#include "core/net/ApiService.h"
#include "services/media/OneShot.h"

#include <QtCore/QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// One length shared by all visits. The timers read it again when they start, so a change reaches
// existing visits at their next countdown or retry wait.
std::chrono::milliseconds &visitSecond()
{
    static std::chrono::milliseconds length{1000};
    return length;
}

// "in 1 minute" when the server named no wait.
QString retryAfterText(const ApiException &e)
{
    return ApiException::retryText(e.retryAfter().value_or(std::chrono::seconds(60)));
}

} // namespace

ShareVisit::ShareVisit(ApiService *api, QString code, QObject *parent)
    : QObject(parent), m_api(api), m_code(std::move(code)), m_countdown(new QTimer(this)),
      m_retryTimer(new QTimer(this))
{
    m_countdown->setInterval(visitSecond());
    connect(m_countdown, &QTimer::timeout, this, &ShareVisit::tick);
    // The retry timer only fires the wake that downloadNow() is waiting on; the asking again
    // happens in that coroutine.
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_wake)
            m_wake->fire();
    });
}

ShareVisit::~ShareVisit()
{
    // A download waiting to ask again wakes, sees the visit gone and stops.
    *m_alive = false;
    // Moving the wake into a local keeps it alive while it fires. The alive flag is already down
    // by then, so the resumed coroutine leaves before reading any member.
    m_cancelled = true;
    if (const std::shared_ptr<OneShot> wake = std::move(m_wake))
        wake->fire();
}

void ShareVisit::setSecondLength(std::chrono::milliseconds length)
{
    // A zero or negative length becomes 1 ms.
    visitSecond() = std::max(length, std::chrono::milliseconds(1));
}

std::chrono::milliseconds ShareVisit::secondLength()
{
    return visitSecond();
}

QString ShareVisit::resolveUrl(const QString &address)
{
    return AppConfig::resolveMediaUrl(address);
}

// Rethrows the stored exception to sort it by type. An ApiException passes through unchanged and
// unlogged, so callers can branch on its code.
ApiException ShareVisit::asApi(std::exception_ptr error, const QString &what)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e;
    } catch (...) {
        logLine(u"share page"_s, what + u" failed"_s, currentExceptionText());
    }
    return ApiException::unreachable();
}

// Emits nothing itself; the callers follow with changed() once their other members are set.
void ShareVisit::setNotice(const QString &text)
{
    m_notice = text;
}

// --- loading -------------------------------------------------------------------------------

void ShareVisit::load(std::optional<QString> folderId, std::optional<QString> cursor)
{
    runDetached(loadNow(std::move(folderId), std::move(cursor)), u"share page"_s, u"load failed"_s);
}

void ShareVisit::loadMore()
{
    // The folder goes along with the cursor, because a load without a folder means the shared item
    // itself.
    if (m_share && m_share->nextCursor)
        load(m_folderId, m_share->nextCursor);
}

QCoro::Task<> ShareVisit::loadNow(std::optional<QString> folderId, std::optional<QString> cursor)
{
    const std::shared_ptr<bool> alive = m_alive;
    // Each load takes the next number, and the check after the wait compares it with the latest.
    // If load 2 starts while load 1 is waiting, load 1 finds 2 in m_loadNumber and drops its
    // answer or failure.
    const int number = ++m_loadNumber;
    // A next page loads without a signal here, leaving the entries already shown as they are. A
    // first load shows the loading view, and a reload keeps the old share on view and sets the
    // refreshing flag.
    if (!cursor) {
        if (!m_share)
            m_view = View::Loading;
        m_refreshing = m_share.has_value();
        emit changed();
    }
    std::optional<PublicShare> answer;
    std::optional<ApiException> failure;
    try {
        if (!m_api)
            throw ApiException::unreachable();
        answer = co_await ApiDrive::getPublicShare(*m_api, m_code, cursor, folderId, m_unlockToken);
    } catch (...) {
        failure = asApi(std::current_exception(), u"loading the share"_s);
    }
    // The alive flag must be tested first, since m_loadNumber belongs to an object that may be
    // gone.
    if (!*alive || number != m_loadNumber)
        co_return;
    if (answer) {
        // The answer still asks for a password, so the token sent with it is of no use; dropping
        // it makes unlocked() false.
        if (answer->requiresPassword)
            m_unlockToken.reset();
        // A page is appended to the entries held, while a load without a cursor replaces them. The
        // folder is recorded only here, so a failed attempt to open one leaves the previous folder
        // current.
        QList<PublicItem> items = cursor ? m_items : QList<PublicItem>();
        items.append(answer->children.value_or(QList<PublicItem>()));
        m_items = std::move(items);
        m_folderId = folderId;
        // Both values are taken out before the answer is moved into m_share.
        const std::optional<QString> ticket = answer->ticket;
        const qint64 wait = answer->waitSeconds;
        m_share = std::move(*answer);
        m_refreshing = false;
        m_view = View::Ok;
        // The first ticket of the visit stays through folders, pages and reloads.
        if (ticket && !m_ticket) {
            m_ticket = ticket;
            startCountdown(wait);
        }
        emit changed();
        // Covers a share whose wait is zero, where no tick will come to start the photo.
        loadPhoto();
        co_return;
    }
    const ApiException &e = *failure;
    if (e.code() == QLatin1String("link_unavailable")) {
        m_view = View::Gone;
        // A missing or non-object value gives no saved item.
        const QJsonValue saved = e.details().value_or(QJsonObject()).value(u"saved_item"_s);
        m_savedItem = saved.isObject() ? std::optional(saved.toObject()) : std::nullopt;
    } else if (e.code() == QLatin1String("link_not_found")) {
        // Without a folder the link itself is unknown and the visit ends in the gone view. With
        // one, only that folder is missing, so the shared item is loaded instead; should that fail
        // the same way, it takes the first branch and does not loop.
        if (!folderId) {
            m_view = View::Gone;
            m_savedItem.reset();
        } else {
            setNotice(u"That folder is no longer in this share."_s);
            emit changed();
            load();
            co_return;
        }
    } else {
        const QString text = e.status() == 429
                                 ? u"Too many pages opened from here. Try again "_s + retryAfterText(e) + u'.'
                                 : e.message();
        m_refreshing = false;
        // With a share already on the page, a failed reload or next page leaves it there and only
        // adds a notice.
        if (!m_share) {
            m_view = View::Error;
            m_errorText = text;
        } else {
            setNotice(text);
        }
    }
    emit changed();
}

// --- countdown and the full photo ------------------------------------------------------------

void ShareVisit::startCountdown(qint64 seconds)
{
    // Stopping first lets a new wait replace one still running, as when a retry restarts the
    // countdown. The seconds are held between 0 and 86400, which also fits the int.
    m_countdown->stop();
    // A negative wait would keep the buttons disabled for good.
    m_secondsLeft = static_cast<int>(std::clamp<qint64>(seconds, 0, 24 * 3600));
    if (m_secondsLeft > 0) {
        m_countdown->setInterval(visitSecond());
        m_countdown->start();
    }
    emit ticked();
}

void ShareVisit::tick()
{
    // From 1 the count drops to 0, the timer stops and the photo is tried before ticked() goes
    // out, so listeners already see the final state.
    --m_secondsLeft;
    if (m_secondsLeft < 1) {
        m_secondsLeft = 0;
        m_countdown->stop();
        loadPhoto();
    }
    emit ticked();
}

void ShareVisit::loadPhoto()
{
    // Called after each successful load and at the end of a countdown; whichever call first finds
    // a ticket, no wait left and a shared image file starts the request. The flag stays set
    // afterwards, so the visit asks once.
    if (m_photoRequested || !m_ticket || m_secondsLeft >= 1 || !m_share || !m_share->item ||
        m_share->item->isFolder || !m_share->item->mimeType.value_or(QString()).startsWith(u"image/"_s))
        return;
    m_photoRequested = true;
    runDetached(loadPhotoNow(m_share->item->id), u"share page"_s, u"full photo failed"_s);
}

QCoro::Task<> ShareVisit::loadPhotoNow(QString itemId)
{
    const std::shared_ptr<bool> alive = m_alive;
    try {
        if (!m_api)
            co_return;
        const QString url =
            co_await ApiDrive::shareDownloadUrl(*m_api, m_code, itemId, m_ticket, m_unlockToken);
        if (!*alive)
            co_return;
        m_fullPhotoUrl = url;
        emit changed();
    } catch (...) {
        // The thumbnail stays.
    }
}

// --- download, play and save ----------------------------------------------------------------

void ShareVisit::download(const PublicItem &item, bool play)
{
    // Until the countdown ends a click or Enter on "Download in Ns" does nothing.
    if (!m_ticket || m_busyItem || m_secondsLeft > 0)
        return;
    // Downloads and saves share this one marker, so either blocks the other. It is set before the
    // coroutine starts, and a second click finds it taken.
    m_busyItem = item.id;
    m_notice.reset();
    emit changed();
    runDetached(downloadNow(item, play), u"share page"_s, u"download failed"_s);
}

// Asks for a download address, waiting and asking again while the server answers wait_required, up
// to four requests in all. After the loop either url or failure is set: a url is handed on by
// signal, and a failure is sorted by its code into a view, a reload or a notice.
QCoro::Task<> ShareVisit::downloadNow(PublicItem item, bool play)
{
    const std::shared_ptr<bool> alive = m_alive;
    constexpr int kRetries = 3;
    int retries = 0;
    std::optional<QString> url;
    std::optional<ApiException> failure;
    for (;;) {
        failure.reset();
        try {
            if (!m_api)
                throw ApiException::unreachable();
            url = co_await ApiDrive::shareDownloadUrl(*m_api, m_code, item.id, m_ticket, m_unlockToken);
        } catch (...) {
            failure = asApi(std::current_exception(), u"asking for a download"_s);
        }
        if (!*alive)
            co_return;
        // The url is tested first because failure is empty when there is one.
        if (url || failure->code() != QLatin1String("wait_required") || retries >= kRetries)
            break;
        // No named wait or one of 0 becomes 1 second, and 300 becomes 60, so a single wait stays
        // within a minute.
        const qint64 seconds =
            std::clamp<qint64>(failure->retryAfter().value_or(std::chrono::seconds(1)).count(), 1, 60);
        // The countdown shows the wait on the buttons while the retry timer measures it
        // separately: 5 seconds at the default length is 5000 ms.
        startCountdown(seconds);
        // The local pointer keeps the wake alive through the wait, even when the destructor moves
        // m_wake away.
        const auto wake = std::make_shared<OneShot>();
        m_wake = wake;
        m_retryTimer->start(visitSecond() * seconds);
        emit changed();
        co_await wake->wait();
        if (!*alive)
            co_return;
        // The timer and cancelWait() fire the same wake, so m_cancelled tells them apart. It is
        // lowered again here, or the next download's first wait would end as cancelled.
        m_wake.reset();
        if (m_cancelled) {
            m_cancelled = false;
            m_busyItem.reset();
            emit changed();
            co_return;
        }
        ++retries;
    }
    // Released before the signals, so a slot they call finds the visit free for another download.
    m_busyItem.reset();
    if (url) {
        emit changed();
        emit downloadReady(item, *url, play);
        co_return;
    }
    const ApiException &e = *failure;
    const QString &code = e.code();
    // Named codes are tested before the bare status 429, so an answer carrying both follows its
    // code.
    if (code == QLatin1String("link_unavailable")) {
        m_view = View::Gone;
    } else if (code == QLatin1String("password_required") || code == QLatin1String("wrong_password") ||
               code == QLatin1String("approval_required")) {
        // The access held no longer suffices. Loading without the token, from the shared item,
        // shows what the link now asks for.
        m_unlockToken.reset();
        load();
    } else if (code == QLatin1String("invalid_request")) {
        // The ticket grew old: the reload brings a new one and its countdown.
        m_ticket.reset();
        setNotice(u"This page was open for a while, so it was reloaded."_s);
        // loadNow() accepts a new ticket only when none is held, so the reset above has to come
        // before this load.
        load(m_folderId);
    } else if (code == QLatin1String("item_not_found")) {
        setNotice(u"That file is no longer in this share."_s);
        load(m_folderId);
    } else if (code == QLatin1String("wait_required")) {
        setNotice(u"Not ready yet. Try again in a moment."_s);
    } else if (e.status() == 429) {
        setNotice(u"Too many downloads from here. Try again "_s + retryAfterText(e) + u'.');
    } else {
        setNotice(e.message());
    }
    emit changed();
}

void ShareVisit::cancelWait()
{
    if (!m_wake)
        return;
    // The countdown runs out by itself.
    m_retryTimer->stop();
    // Raised before the wake fires, because the resumed coroutine reads it to choose between
    // stopping and asking again.
    m_cancelled = true;
    m_wake->fire();
}

void ShareVisit::saveToStorage(const PublicItem &item)
{
    // Unlike a download, a save needs neither the ticket nor the end of the countdown.
    if (m_busyItem)
        return;
    m_busyItem = item.id;
    m_notice.reset();
    emit changed();
    runDetached(saveNow(item), u"share page"_s, u"save failed"_s);
}

QCoro::Task<> ShareVisit::saveNow(PublicItem item)
{
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<ApiException> failure;
    try {
        if (!m_api)
            throw ApiException::unreachable();
        co_await ApiDrive::saveSharedToDrive(*m_api, m_code, item.id, m_unlockToken);
    } catch (...) {
        failure = asApi(std::current_exception(), u"saving to the drive"_s);
    }
    if (!*alive)
        co_return;
    m_busyItem.reset();
    if (!failure) {
        emit changed();
        emit saved();
        co_return;
    }
    // A full drive is reported by its own signal with the server's details, in place of a notice.
    if (failure->code() == QLatin1String("storage_full")) {
        emit changed();
        emit storageFull(failure->details());
        co_return;
    }
    if (failure->code() == QLatin1String("link_unavailable"))
        m_view = View::Gone;
    else if (failure->code() == QLatin1String("content_protected"))
        setNotice(u"This file can't be saved to storage."_s);
    else
        setNotice(failure->message());
    emit changed();
}

// --- unlock, access and report ----------------------------------------------------------------

void ShareVisit::unlock(const QString &password)
{
    if (password.isEmpty() || m_unlocking)
        return;
    m_unlocking = true;
    m_passwordError.reset();
    emit changed();
    runDetached(unlockNow(password), u"share page"_s, u"unlock failed"_s);
}

QCoro::Task<> ShareVisit::unlockNow(QString password)
{
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QString> token;
    std::optional<ApiException> failure;
    try {
        if (!m_api)
            throw ApiException::unreachable();
        token = co_await ApiDrive::unlockShare(*m_api, m_code, password);
    } catch (...) {
        failure = asApi(std::current_exception(), u"unlocking the share"_s);
    }
    password.fill(QChar(0));
    if (!*alive)
        co_return;
    if (token) {
        // Stored before load(), which sends it with the request.
        m_unlockToken = std::move(token);
        m_unlocking = false;
        emit passwordAccepted();
        load();
        co_return;
    }
    const ApiException &e = *failure;
    if (e.code() == QLatin1String("link_unavailable")) {
        m_view = View::Gone;
    } else {
        m_unlocking = false;
        if (e.code() == QLatin1String("wrong_password"))
            m_passwordError = u"Wrong password. Try again."_s;
        else if (e.code() == QLatin1String("too_many_attempts"))
            m_passwordError = u"Too many attempts. Try again "_s +
                              ApiException::retryIn(e.retryAfter() ? std::optional(e.retryAfter()->count())
                                                                   : std::nullopt) +
                              u'.';
        else
            m_passwordError = e.message();
    }
    emit changed();
}

void ShareVisit::requestAccess()
{
    if (m_requesting)
        return;
    m_requesting = true;
    m_notice.reset();
    emit changed();
    runDetached(requestNow(), u"share page"_s, u"access request failed"_s);
}

QCoro::Task<> ShareVisit::requestNow()
{
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<AccessStatus> status;
    std::optional<ApiException> failure;
    try {
        if (!m_api)
            throw ApiException::unreachable();
        status = co_await ApiDrive::requestShareAccess(*m_api, m_code);
    } catch (...) {
        failure = asApi(std::current_exception(), u"asking for access"_s);
    }
    if (!*alive)
        co_return;
    if (status) {
        m_requesting = false;
        // Approval changes what the server returns, so the share is loaded again; any other status
        // is written into the share already held.
        if (*status == AccessStatus::Approved) {
            load();
            co_return;
        }
        if (m_share) {
            // The share as it was, without what only an open share carries.
            m_share->accessStatus = *status;
            m_share->item.reset();
            m_share->children.reset();
            m_share->nextCursor.reset();
            m_share->path.reset();
        }
        emit changed();
        co_return;
    }
    if (failure->code() == QLatin1String("link_unavailable")) {
        m_view = View::Gone;
    } else {
        m_requesting = false;
        setNotice(failure->message());
    }
    emit changed();
}

// Runs for the caller to await, so exceptions reach the caller and become no notice here. No
// member is touched after the wait, which is why there is no alive check.
QCoro::Task<> ShareVisit::report(QString reasonCode, std::optional<QString> details)
{
    if (!m_api)
        throw ApiException::unreachable();
    co_await ApiDrive::reportShare(*m_api, m_code, std::move(reasonCode), std::move(details));
}

void ShareVisit::onStorageEvent(const QString &name, const QJsonObject &data)
{
    // Events for other share codes are ignored. The load names no folder, so it starts at the
    // shared item.
    if (name == QLatin1String("share.access_decided") && data.value(u"code"_s).toString() == m_code)
        load();
}
