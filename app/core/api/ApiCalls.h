#pragma once

#include "core/net/Page.h"
#include "records/Call.h"
#include "records/CallLogEntry.h"

#include <QCoro/QCoroTask>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

class ApiService;

// The call records the server keeps ("/api/v1/calls"). Signalling travels over
// the event socket (one-to-one) or inside secret chats, not here. Call records
// and the ICE list carry media-room tokens and relay credentials, so the
// request core never keeps them as offline copies.
class ApiCalls {
public:
    ApiCalls() = delete;

    // `type` is "audio" or "video". The answer may be a call of the chat that
    // someone else started and that still runs; the caller tells by the initiator.
    static QCoro::Task<Call> startCall(ApiService &api, QString chatId, QString type);
    static QCoro::Task<Call> getCall(ApiService &api, QString callId);
    // The first page of the call log.
    static QCoro::Task<Page<CallLogEntry>> listCalls(ApiService &api);
    // For a group call the answer carries the media-room access.
    static QCoro::Task<Call> joinCall(ApiService &api, QString callId);
    static QCoro::Task<> leaveCall(ApiService &api, QString callId);
    static QCoro::Task<> declineCall(ApiService &api, QString callId);
    static QCoro::Task<> endCallForAll(ApiService &api, QString callId);
    // The ICE server objects as WebRTC takes them, unchanged; an empty list is
    // a valid answer (the caller has its own fallback).
    static QCoro::Task<QList<QJsonObject>> iceServers(ApiService &api);

private:
    static QCoro::Task<Call> callAnswer(ApiService &api, QByteArray method, QString path,
                                        std::optional<QByteArray> body = std::nullopt);
    static QString callPath(const QString &callId, const QString &action = {});
};
