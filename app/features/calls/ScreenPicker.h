#pragma once

#include "services/calls/ScreenSources.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QDialog>

#include <memory>
#include <optional>

class ActiveCall;
class QListView;
class QStandardItemModel;
class QToolButton;
class StateStack;

// The dialog in which the user picks the screen or window to share: the
// sources with their pictures in a grid, loaded once per opening, with a
// retry when they cannot be listed. It closes with the chosen source's id or
// with nothing.
class ScreenPicker : public QDialog {
    Q_OBJECT
public:
    explicit ScreenPicker(QWidget *parent = nullptr);

    // What the picker says where the desktop lists no screens and windows.
    static const QString kWaylandNote;

    std::optional<QString> chosen() const { return m_chosen; }
    QListView *grid() const { return m_grid; }
    StateStack *states() const { return m_states; }
    // Picks the source with that id as a click on its tile would.
    void choose(const QString &sourceId);

    // Opens the picker over the widget's window; the chosen id or none.
    static QCoro::Task<std::optional<QString>> pick(QWidget *context);
    // Stops a running share, or picks a source and starts one; a failure is
    // shown in a snack bar while the context still exists.
    static void toggleShare(QWidget *context, const std::shared_ptr<ActiveCall> &call);
    // Whether the call offers a share button now.
    static bool offersShare(const ActiveCall &call);
    // Shows, hides, enables and draws a share button for the call's state.
    static void styleShareButton(QToolButton *button, const ActiveCall &call);

private:
    void load();
    void showSources(const QList<ScreenSource> &sources);

    StateStack *m_states;
    QListView *m_grid;
    QStandardItemModel *m_model;
    std::optional<QString> m_chosen;
    int m_generation = 0;
};
