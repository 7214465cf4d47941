#pragma once

#include "TestWaits.h"

#include "FakeGroups.h"
#include "app/HomeHarness.h"

#include <QtWidgets/QPushButton>

// A signed-in home with one administered group "g1" owned by "u1" (the
// account), three other members with long, emoji and missing names, and
// helpers to open a screen and answer its dialogs.
struct GroupsHarness : HomeHarness {
    std::unique_ptr<FakeGroups> groups;
    QString chatId = QStringLiteral("g1");

    GroupsHarness()
    {
        groups = std::make_unique<FakeGroups>(server, *conv);
        conv->addUser({"u2", "Bo Brown 🦊", {}, "bo"}, "a2");
        conv->addUser({"u3", "Cyrille Anastasia Montgomery-Whitfield", {}, "cyrille"});
        conv->addUser({"u4", {}, {}, {}});
        conv->addGroupChat("Hikers of the far north ⛰️", {"u1", "u2", "u3", "u4"}, chatId);
        groups->manage(chatId, "u1");
    }

    // Makes the account a member of that role holding those rights; "u3" owns the group.
    void makeMe(const QString &role, const QStringList &rights)
    {
        groups->setMember(chatId, {"u3", "admin", true});
        FakeGroups::Member me{"u1", role};
        QJsonObject map;
        for (const QString &key : rights)
            map.insert(key, true);
        if (!map.isEmpty())
            me.rights = map;
        groups->setMember(chatId, me);
    }

    // Pushes the screen and waits until it says it is ready.
    template <typename Screen, typename Ready> Screen *open(Screen *screen, Ready ready)
    {
        navigator->push(screen);
        if (!QTest::qWaitFor([&] { return ready(screen); }, kTestConditionLimitMs))
            return nullptr;
        QTest::qWait(20);
        return screen;
    }

    // Presses a button of the newest dialog of that name.
    bool answer(const QString &dialog, const QString &button)
    {
        QDialog *shown = waitForDialog(dialog);
        auto *pressed = shown ? shown->findChild<QPushButton *>(button) : nullptr;
        if (!pressed)
            return false;
        pressed->click();
        return true;
    }
};

// The rows of a screenshot test: each screen light and wide, and dark and narrow.
inline void screenRows(const QStringList &screens)
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("screen");
    for (const QString &screen : screens) {
        QTest::newRow(qPrintable(screen + "-light-wide")) << false << 1280 << screen;
        QTest::newRow(qPrintable(screen + "-dark-narrow")) << true << 700 << screen;
    }
}
