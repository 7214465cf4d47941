#pragma once

#include <atomic>
#include <chrono>
#include <functional>

// Timings of the room client library that a real run shows only now and
// then, made to happen on purpose by the group-call tests: answers that come
// late or never, refusals and a panic. Nothing here acts unless a test sets
// it; the tests reach it through the module's "kestrano_room_seams" entry.
// The deadlines below are the app's own, shortened by tests (UI thread).
struct RoomSeams {
    // How long one try of the client to join may take.
    std::chrono::milliseconds joinTimeout{10000};
    // How long the client may take to leave before the room is let go.
    std::chrono::milliseconds leaveTimeout{5000};
    // Runs on the library's thread just before a join's answer is handed to
    // the UI thread: a slow hand-over there lets anything the library sends
    // meanwhile overtake the join.
    std::function<void()> beforeJoinHandedOver;
    // Answers to joins and leaves are let go as if the library never sent them.
    std::atomic<bool> loseJoinAnswers{false};
    std::atomic<bool> loseLeaveAnswers{false};
    // Publishes of a shared screen come back refused.
    std::atomic<bool> refuseScreenPublish{false};
    // The next so many microphone frames are refused.
    std::atomic<int> refuseSoundFrames{0};
    // Runs on the UI thread right after a publish is asked of the client,
    // with the source's number (2 the microphone): what the test does here
    // happens while the client publishes.
    std::function<void(int source)> whenPublishAsked;
    // Runs on the UI thread as a publish's answer arrives, before it is
    // handled: a stop made here happens while the publish is pending.
    std::function<void()> whenPublishAnswered;
    // Answers to publishes handled so far.
    std::atomic<int> publishesAnswered{0};
    // Makes the library report a panic with that message.
    void (*panic)(const char *message) = nullptr;
};

RoomSeams &roomSeams();
