#pragma once

// Tables of endpoint calls: each row runs one operation against the fake
// server and names the request it must put on the wire.
//
//   void requestsOnTheWire_data()
//   {
//       ApiWire::addColumns();
//       QTest::newRow("getUser") << ApiWire::call<PublicUser>([](ApiService &a) { return ApiUsers::getUser(a,
//       "u2"); })
//                                << QByteArray("GET") << QByteArray("/api/v1/users/u2") << QByteArray()
//                                << QJsonValue(kUser);
//   }
//   void requestsOnTheWire() { ApiWire::verifyRow(*f); }

#include "net/tst_api_fixture.h"

#include <QtCore/QJsonArray>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>

namespace ApiWire {

// One operation, run to completion; its result is dropped.
using Call = std::function<void(ApiService &)>;

} // namespace ApiWire

// Declared before the table helpers use it as a column type.
Q_DECLARE_METATYPE(ApiWire::Call)

namespace ApiWire {

template <typename T> Call call(std::function<QCoro::Task<T>(ApiService &)> operation)
{
    return [operation](ApiService &api) { runSync(operation(api)); };
}

// The code of the ApiException the call raised, "no error" when none.
inline QString codeOf(const Call &operation, ApiService &api)
{
    try {
        operation(api);
    } catch (const ApiException &e) {
        return e.code();
    }
    return QStringLiteral("no error");
}

// The fixed answer for a row's answer: none → 204, a list → one page of it,
// anything else → that "data".
inline FakeResponse answerFor(const QJsonValue &answer)
{
    if (answer.isUndefined())
        return FakeResponse::noContent();
    if (answer.isArray())
        return FakeResponse::page(answer.toArray());
    return FakeResponse::data(answer);
}

// operation (Call), method, target (path and query), body (exact bytes) and
// the answer every path gets (QJsonValue; undefined for none).
inline void addColumns()
{
    QTest::addColumn<Call>("operation");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QJsonValue>("answer");
}

// Runs the current row: the operation must succeed with one request that
// carries the fixture's bearer token and the row's method, target and body.
inline void verifyRow(ApiFixture &f)
{
    QFETCH(Call, operation);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(QJsonValue, answer);
    f.server.route("*", "/*", answerFor(answer));
    QCOMPARE(codeOf(operation, *f.api), QStringLiteral("no error"));
    QCOMPARE(f.server.requests().size(), 1);
    const FakeRequest sent = f.server.lastRequest();
    QCOMPARE(sent.method, method);
    QCOMPARE(sent.target, target);
    QCOMPARE(sent.body, body);
    QCOMPARE(sent.header("Authorization"), QByteArray("Bearer a1"));
}

// One row written as one value, for tables built in a function.
struct Case {
    const char *name;
    Call call;
    QByteArray method;
    QByteArray target;
    QByteArray body; // empty: no body
    QJsonValue answer;
};

// The columns of addColumns() with one row a case.
inline void addRows(const QList<Case> &cases)
{
    addColumns();
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.call << c.method << c.target << c.body << c.answer;
}

// A row whose operation is a task and whose answer is a whole response
// (pages, errors, no content).
struct TaskCase {
    const char *name;
    std::function<QCoro::Task<>(ApiService &)> call;
    QByteArray method;
    QByteArray target;
    QByteArray body;
    FakeResponse answer;
};

// One "index" column: row i is cases[i].
inline void addIndexRows(const QList<TaskCase> &cases)
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].name) << i;
}

// Runs the case against every path answering its response: it must succeed
// with its method, target and body.
inline void verifyCase(ApiFixture &f, const TaskCase &c)
{
    f.server.route("*", "/*", c.answer);
    const auto error = ApiFixture::failure(c.call(*f.api));
    QVERIFY2(!error, error ? qPrintable(error->toString()) : "");
    const FakeRequest sent = f.server.lastRequest();
    QCOMPARE(sent.method, c.method);
    QCOMPARE(sent.target, c.target);
    QCOMPARE(sent.body, c.body);
}

} // namespace ApiWire
