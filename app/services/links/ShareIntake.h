#pragma once

#include "services/links/SharedContent.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>

#include <functional>
#include <optional>

// Holds what the OS shared with the app until the home shell takes it. This
// platform offers no sharing into apps, so here it stays empty; it is one
// process-wide slot all the same, so the shell takes content the same way
// whatever fills it.
class ShareIntake : public QObject {
    Q_OBJECT
public:
    static ShareIntake &instance();
    // Whether this platform shares content into apps (replaceable in tests).
    static std::function<bool()> &isSupported();

    // Starts listening to the platform's sharing where it has one.
    QCoro::Task<> start();

    const std::optional<SharedContent> &current() const { return m_content; }
    // Holds this content until it is taken (the platform's hand-over).
    void offer(SharedContent content);
    // The held content, or none; the slot is empty afterwards.
    std::optional<SharedContent> take();

signals:
    void changed();

private:
    ShareIntake() = default;

    std::optional<SharedContent> m_content;
};
