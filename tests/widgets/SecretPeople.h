#pragma once

// The signed-in account of a home harness with its secret-chat engine, and
// another person's device that asks it for secret chats.
#include "app/HomeHarness.h"
#include "e2e/SecretHarness.h"

struct SecretPeople {
    std::unique_ptr<FakeSecret> secret;
    SecretSide peer{QStringLiteral("u2"), QStringLiteral("peer-pc"), {}, {}, {}, {}, 0};

    // Before the account starts: its token carries a device id.
    explicit SecretPeople(HomeHarness &h, const QString &peerName)
    {
        SecretHarness::initComponent();
        secret = std::make_unique<FakeSecret>(h.server, *h.conv);
        secret->peerNames = {{"u1", "Ann Lee"}, {"u2", peerName}};
        h.token = secret->addDevice("u1", "ann-pc");
        h.conv->addUser({"u1", "Ann Lee", {}, "ann"}, h.token);
        peer.token = secret->addDevice("u2", "peer-pc");
        h.conv->addUser({"u2", peerName, "+447700900002", "maxi"}, peer.token);
    }
    ~SecretPeople()
    {
        peer.close();
        peer.ws.reset();
    }

    // The peer asks the account for a secret chat; answers its id once the
    // account's engine holds it.
    QString ask(HomeHarness &h)
    {
        if (!peer.engine) {
            peer.open(h.server);
            peer.start();
        }
        const QString id = runSync(peer.engine->openOrCreate("u1")).id();
        const bool arrived = QTest::qWaitFor(
            [&] { return h.store->secretChats() && h.store->secretChats()->chat(id).has_value(); },
            SecretHarness::kSettle);
        return arrived ? id : QString();
    }
};
