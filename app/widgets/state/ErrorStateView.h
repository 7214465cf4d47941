#pragma once

#include <QtWidgets/QWidget>

#include <functional>

// An error message with an optional "Try again" button. An error that reads
// like a lost connection becomes the offline strip instead.
class ErrorStateView : public QWidget {
    Q_OBJECT
public:
    explicit ErrorStateView(const QString &message, std::function<void()> retry = {}, QWidget *parent = nullptr);

    // True when the text means the server could not be reached.
    static bool isOfflineMessage(const QString &text);
};
