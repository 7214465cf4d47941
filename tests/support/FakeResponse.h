#pragma once

#include "FakeFault.h"
#include "FakeRequest.h"

#include <QtCore/QJsonArray>

// One answer. Content-Length is added unless the body goes out chunked.
struct FakeResponse {
    int status = 200;
    FakeHeaders headers;
    QByteArray body;
    FakeFault fault;          // a fault of this answer only
    bool deferred = false;    // the test answers later with FakeServer::answerPending()

    // {"data": value}
    static FakeResponse data(const QJsonValue &value, int status = 200);
    // {"data": items, "meta": {"next_cursor": next, "prev_cursor": prev}}; empty cursors are null.
    static FakeResponse page(const QJsonArray &items, const QString &nextCursor = {},
                             const QString &prevCursor = {});
    // {"error": {"code", "message", "field", "details"}}; empty field is null, details only when given;
    // retryAfter >= 0 adds the "retry-after" header.
    static FakeResponse error(int status, const QString &code, const QString &message = {},
                              const QString &field = {}, const QJsonValue &details = QJsonValue::Undefined,
                              int retryAfter = -1);
    // Any JSON document as the whole body.
    static FakeResponse json(const QJsonValue &document, int status = 200);
    // Bytes as they stand, e.g. an HTML page or truncated JSON.
    static FakeResponse raw(int status, const QByteArray &body,
                            const QByteArray &contentType = "application/json");
    static FakeResponse noContent(); // 204
    static FakeResponse later();     // held until FakeServer::answerPending()

    FakeResponse &withHeader(const QByteArray &name, const QByteArray &value);
    FakeResponse &withFault(const FakeFault &f) { fault = f; return *this; }
};
