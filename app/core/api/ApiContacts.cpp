/*
 * Lists, saves and removes contacts, and matches address-book numbers with users. Paths start from
 * kContacts, and decoding goes through ApiRecords with a function per record type; matchOf is the
 * one written here, for the pairs that a sync returns. Nothing is cached, so a caller that wants
 * the list after a change asks for it again.
 */
#include "core/api/ApiContacts.h"

#include "core/api/ApiAnswers.h"
#include "core/api/ApiRecords.h"
#include "core/api/JsonBody.h"
#include "core/net/ApiService.h"
#include "records/JsonReader.h"

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace {

const QString kContacts = u"/api/v1/contacts"_s;

QString contactPath(const QString &userId)
{
    return kContacts + u'/' + ApiPath::segment(userId);
}

// Decodes one entry of the sync answer, a number with its user. The user is read from the nested
// object and given the path of that object, so that the place of a decoding error can be told
// within the whole answer.
ApiContacts::Match matchOf(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    return ApiContacts::Match{in.string(u"phone_number"_s),
                              PublicUser::fromJson(in.object(u"user"_s).json(), in.pathOf(u"user"_s))};
}

} // namespace

QCoro::Task<QList<Contact>> ApiContacts::listContacts(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(kContacts);
    co_return ApiRecords::list(answer, &Contact::fromJson);
}

QCoro::Task<QList<ApiContacts::Match>> ApiContacts::syncContacts(ApiService &api, QStringList phoneNumbers,
                                                                 QMap<QString, QString> names)
{
    JsonBody body;
    body.add(u"phone_numbers"_s, QJsonArray::fromStringList(phoneNumbers));
    // The names travel as one object keyed by number, next to the plain array of numbers; a number
    // without a name is simply not in it.
    if (!names.isEmpty()) {
        QJsonObject byNumber;
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            byNumber.insert(it.key(), it.value());
        body.add(u"names"_s, byNumber);
    }
    const ApiAnswer answer = co_await api.request("POST", kContacts + u"/sync"_s, body.text());
    co_return ApiRecords::list(answer, &matchOf);
}

QCoro::Task<QList<PublicUser>> ApiContacts::contactSuggestions(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(kContacts + u"/suggestions"_s);
    co_return ApiRecords::list(answer, &PublicUser::fromJson);
}

QCoro::Task<Contact> ApiContacts::saveContact(ApiService &api, QString userId, QString displayName)
{
    const ApiAnswer answer = co_await api.request("PUT", contactPath(userId),
                                                  JsonBody().add(u"display_name"_s, displayName).text());
    co_return ApiRecords::one(answer, &Contact::fromJson);
}

QCoro::Task<> ApiContacts::removeContact(ApiService &api, QString userId)
{
    co_await api.remove(contactPath(userId));
}

QCoro::Task<qint64> ApiContacts::deleteSyncedContacts(ApiService &api)
{
    const ApiAnswer answer = co_await api.remove(kContacts + u"/synced"_s);
    // An answer without data becomes an empty object, and numberOr then gives 0 for the missing
    // count.
    const QJsonObject data = ApiAnswers::optObject(answer).value_or(QJsonObject());
    co_return ApiAnswers::decode(
        [&] { return JsonReader(JsonValue::fromQt(data)).numberOr(u"removed"_s, 0); });
}
