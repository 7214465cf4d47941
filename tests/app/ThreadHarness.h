#pragma once

#include "TestWaits.h"

// A signed-in home (HomeHarness) with helpers to open one chat's thread
// screen on the page stack and to look at its rows.
#include "HomeHarness.h"
#include "features/composer/ChatComposer.h"
#include "features/composer/ComposerTextEdit.h"
#include "features/composer/ConversationComposer.h"
#include "features/composer/EntityTextController.h"
#include "features/thread/ChatThreadScreen.h"
#include "features/thread/TimelineView.h"
#include "models/TimelineModel.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QScrollBar>

struct ThreadHarness : HomeHarness {
    ChatThreadScreen *screen = nullptr;

    // Opens the chat's thread as a page and waits for its first position.
    ChatThreadScreen *open(const QString &chatId, const std::optional<QString> &messageId = std::nullopt)
    {
        screen = new ChatThreadScreen(chatId, std::nullopt, std::nullopt, messageId);
        QSignalSpy opened(screen, &ChatThreadScreen::opened);
        navigator->push(screen);
        // A thread whose messages are all here may open within the push.
        if (opened.isEmpty() && !opened.wait(kTestConditionLimitMs))
            return nullptr;
        QTest::qWait(20);
        return screen;
    }

    TimelineModel *model() const { return screen->model(); }
    TimelineView *view() const { return screen->view(); }
    QScrollBar *bar() const { return view()->verticalScrollBar(); }

    // The rows' message ids and a role's values, in order.
    QString idAt(int row) const { return model()->messageAt(row)->id; }
    QList<int> rowsWith(int role) const
    {
        QList<int> rows;
        for (int row = 0; row < model()->rowCount(); ++row)
            if (model()->index(row).data(role).toBool())
                rows.append(row);
        return rows;
    }
    // The first row whose top is inside the list.
    int firstVisibleRow() const { return view()->indexAt(QPoint(10, 2)).row(); }

    // Sends a text the way a person does: into the composer, then Enter.
    bool send(const QString &text) const
    {
        auto *composer = qobject_cast<ConversationComposer *>(screen->composer());
        if (!composer)
            return false;
        composer->controller()->setWithEntities(text);
        QTest::keyClick(composer->composer()->field(), Qt::Key_Return);
        return true;
    }

    QList<qint64> readMarks(const QString &chatId) const
    {
        QList<qint64> marks;
        for (const FakeRequest &r : server.requests("POST", "/api/v1/chats/" + chatId + "/read"))
            marks.append(r.jsonObject().value("up_to_sequence").toInteger());
        return marks;
    }
};
