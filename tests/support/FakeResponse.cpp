/*
 * Builds the answers of the fake server. data(), page() and error() wrap their values in an
 * envelope object and hand it to json(), which sets the body and the content type; raw(),
 * noContent() and later() fill a response directly. Each factory returns a fresh value, to which
 * withHeader() can add more.
 */
#include "FakeResponse.h"

#include <QtCore/QJsonDocument>

FakeResponse FakeResponse::json(const QJsonValue &document, int status)
{
    FakeResponse response;
    response.status = status;
    // Wrapping in an array and stripping it again lets any JSON value be the document.
    QByteArray text = QJsonDocument(QJsonArray{document}).toJson(QJsonDocument::Compact);
    // The number 12 is written as "[12]"; dropping the first and last of its four bytes leaves
    // "12".
    response.body = text.mid(1, text.size() - 2);
    response.headers.append({QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")});
    return response;
}

FakeResponse FakeResponse::data(const QJsonValue &value, int status)
{
    return json(QJsonObject{{QStringLiteral("data"), value}}, status);
}

static QJsonValue cursorValue(const QString &cursor)
{
    return cursor.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(cursor);
}

FakeResponse FakeResponse::page(const QJsonArray &items, const QString &nextCursor, const QString &prevCursor)
{
    const QJsonObject meta{{QStringLiteral("next_cursor"), cursorValue(nextCursor)},
                           {QStringLiteral("prev_cursor"), cursorValue(prevCursor)}};
    return json(QJsonObject{{QStringLiteral("data"), items}, {QStringLiteral("meta"), meta}});
}

FakeResponse FakeResponse::error(int status, const QString &code, const QString &message, const QString &field,
                                 const QJsonValue &details, int retryAfter)
{
    QJsonObject error{{QStringLiteral("code"), code},
                      {QStringLiteral("message"), message},
                      {QStringLiteral("field"), field.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(field)}};
    // An explicit null is still written as "details": null; only the undefined default leaves the
    // key out.
    if (!details.isUndefined())
        error.insert(QStringLiteral("details"), details);
    FakeResponse response = json(QJsonObject{{QStringLiteral("error"), error}}, status);
    // Zero counts as given and sends a header of 0.
    if (retryAfter >= 0)
        response.withHeader("retry-after", QByteArray::number(retryAfter));
    return response;
}

FakeResponse FakeResponse::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    FakeResponse response;
    response.status = status;
    response.body = body;
    // An empty type adds no header at all, rather than one with an empty value.
    if (!contentType.isEmpty())
        response.headers.append({QByteArray("Content-Type"), contentType});
    return response;
}

FakeResponse FakeResponse::noContent()
{
    FakeResponse response;
    response.status = 204;
    return response;
}

FakeResponse FakeResponse::later()
{
    FakeResponse response;
    response.deferred = true;
    return response;
}

FakeResponse &FakeResponse::withHeader(const QByteArray &name, const QByteArray &value)
{
    // Appends without replacing, so a second Content-Type stands behind the first, and
    // fakeHeaderValue() still finds the first.
    headers.append({name, value});
    return *this;
}
