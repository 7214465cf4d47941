#pragma once

#include "services/calls/GroupRoom.h"

// The room of a group call whose room client could not be opened: joining
// it fails with the reason, and everything else does nothing.
class UnavailableGroupRoom : public GroupRoom {
public:
    explicit UnavailableGroupRoom(QString reason) : m_reason(std::move(reason)) {}

    QCoro::Task<> connect(QString url, QString token, bool camera) override;
    QCoro::Task<> disconnect() override;
    QList<GroupParticipant> participants() const override { return {}; }
    bool screenSharing() const override { return false; }
    QCoro::Task<> setMicrophone(bool on) override;
    QCoro::Task<> setCamera(bool on) override;
    QCoro::Task<> setSpeaker(bool on) override;
    QCoro::Task<> setScreenShare(bool on, QString sourceId = {}) override;
    QCoro::Task<> switchCamera() override;

private:
    QString m_reason;
};
