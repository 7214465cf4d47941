#pragma once

#include "widgets/state/ProgressIndicator.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

// Shows snack bars as centred toasts over one window, or over one pane of it
// that has a host of its own. Screens call showSnackBar(widget, …), which
// finds the nearest host above the widget.
class SnackBarHost : public QWidget {
    Q_OBJECT
public:
    explicit SnackBarHost(QWidget *over);

    struct Action {
        QString label;
        std::function<void()> onPressed;
    };
    void show(const QString &text, int durationMs = 4000, std::optional<Action> action = std::nullopt);
    // A snack bar with a progress slot (a bar under the text, or a spinner
    // beside it), named by `key` for tests and assistive tools.
    void showProgress(const QString &key, const QString &text, const ProgressIndicator::State &progress,
                      int durationMs, std::optional<Action> action = std::nullopt);
    // A short confirmation ("Copied"): whatever shows goes at once, and a
    // narrow bar with the text centred stays briefly.
    void showBrief(const QString &text);
    static constexpr int kBriefWidth = 160;
    static constexpr int kBriefMs = 1200;
    void dismiss();

    QString currentText() const;
    // The key of the progress snack bar shown, empty for any other.
    QString currentKey() const;
    // The progress slot shown, none without one.
    const ProgressIndicator *currentProgress() const;
    bool showing() const { return isVisible(); }

    static SnackBarHost *of(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void restyle();

    QLabel *m_text = nullptr;
    QPushButton *m_action = nullptr;
    ProgressIndicator *m_bar = nullptr;
    ProgressIndicator *m_spinner = nullptr;
    QString m_key;
    QTimer *m_timer = nullptr;
    std::function<void()> m_onAction;
    bool m_brief = false;
};

// Finds the nearest snack-bar host above the widget and shows the text there.
void showSnackBar(QWidget *widget, const QString &text, int durationMs = 4000,
                  std::optional<SnackBarHost::Action> action = std::nullopt);
// Finds the nearest snack-bar host above the widget and confirms there briefly.
void showBriefSnackBar(QWidget *widget, const QString &text);
