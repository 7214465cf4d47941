#pragma once

#include "records/StorageUsage.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

// The side panel's compact usage: the figure over a small bar (one tap
// target), grey placeholders while loading, or "Couldn't load usage." with
// "Retry".
class UsageMeter : public QWidget {
    Q_OBJECT
public:
    UsageMeter(const std::optional<StorageUsage> &usage, const std::optional<QString> &error,
               QWidget *parent = nullptr);

    // Whether it leads somewhere: only the figures do, not the placeholder
    // or the failure.
    bool tappable() const { return m_tappable; }

signals:
    void retryRequested();
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_placeholder = false;
    bool m_tappable = false;
};
