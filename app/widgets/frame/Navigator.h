#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QStackedWidget>

#include <functional>

class QDialog;

// The app's page stack: push, pop, replace all and pop-until over a stacked
// widget. Pages are owned by the navigator and deleted when removed. Dialogs
// opened through it are tracked so the lock screen can cover them.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);

    // The navigator above a widget, or the process-wide one (set by the frame).
    static Navigator *of(QWidget *widget);
    static Navigator *root();
    static void setRoot(Navigator *navigator);

    void push(QWidget *page);
    // Removes the top page (the first page is never popped).
    bool pop();
    // Removes that page wherever it lies in the stack (the pages above it
    // stay); false when it is not a page here or is the first page.
    bool remove(QWidget *page);
    // Removes every page and shows this one.
    void replaceAll(QWidget *page);
    // Pops pages until the predicate holds for the top page.
    void popUntil(const std::function<bool(QWidget *)> &predicate);

    QWidget *top() const;
    int depth() const { return count(); }

    // Whether a change of the top page is animated now (asked at each
    // change); without it every change shows at once.
    void setAnimated(std::function<bool()> animated);

    // Shows a modal dialog owned by the navigator's window; it is tracked
    // until it closes. Every dialog of the app goes through here, so while
    // dialogs are held (the app is locked) a new one waits, hidden, until
    // they are released.
    void showDialog(QDialog *dialog);
    QList<QDialog *> openDialogs() const;
    // Hides every open dialog and keeps new ones back (true); shows them
    // all again (false).
    void holdDialogs(bool hold);
    bool dialogsHeld() const { return m_held; }

signals:
    void pagesChanged();

private:
    void removePage(QWidget *page);
    // Runs a change of the pages; when it changes the page shown and
    // changes are animated, the old page gives way to the new one.
    void changePages(bool forward, const std::function<void()> &change);

    std::function<bool()> m_animated;
    QList<QPointer<QDialog>> m_dialogs;
    QList<QPointer<QDialog>> m_waiting;
    bool m_held = false;
};
