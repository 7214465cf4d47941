#pragma once

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <optional>

struct FakeResponse;

// The one-shot answers a fake's named routes give instead of their own: a
// refusal, or a "data" of the wrong shape. Each is used up by the next
// request of its route.
class FakeRouteFaults {
public:
    void refuseNext(const QString &route, int status, const QString &message, const QString &code = {});
    void garbleNext(const QString &route, const QJsonValue &data);
    // The answer waiting for this request of the route, none to answer as usual.
    std::optional<FakeResponse> take(const QString &route);

private:
    QHash<QString, QJsonObject> m_refusals;
    QHash<QString, QJsonValue> m_garbled;
};
