/*
 * Lists and deletes profile photos through ApiAccount, turning an ApiException into the message of
 * the answer; other exceptions pass through to the caller.
 */
#include "services/people/ProfilePhotos.h"

#include "core/api/ApiAccount.h"
#include "core/net/ApiException.h"
#include "core/net/ApiService.h"

#include <QtCore/QPointer>

QCoro::Task<ProfilePhotos::Listed> ProfilePhotos::list(ApiService *api, QString who)
{
    // A null api gives an answer with neither photos nor message, so callers must allow for both
    // being empty.
    QPointer<ApiService> guard(api);
    if (!guard)
        co_return Listed{};
    try {
        co_return Listed{co_await ApiAccount::listProfilePhotos(*guard, who), {}};
    } catch (const ApiException &failure) {
        co_return Listed{std::nullopt, failure.message()};
    }
}

QCoro::Task<ProfilePhotos::Removed> ProfilePhotos::remove(ApiService *api, QString photoId)
{
    // As in list(), a null api yields neither a user nor a message.
    QPointer<ApiService> guard(api);
    if (!guard)
        co_return Removed{};
    try {
        co_return Removed{co_await ApiAccount::deleteProfilePhoto(*guard, photoId), {}};
    } catch (const ApiException &failure) {
        co_return Removed{std::nullopt, failure.message()};
    }
}
