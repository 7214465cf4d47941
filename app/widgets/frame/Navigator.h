#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QStackedWidget>

#include <functional>

class QDialog;

// The app's page stack: push, pop, replace all and pop-until over a stacked
// widget. Pages are owned by the navigator and deleted when removed.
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

    // How a dialog shown by showDialog may be dismissed besides its own
    // buttons and Escape.
    enum class Dismissal { ByItsButtons, ByAClickBeside };

    // Shows a modal dialog owned by the navigator's window; while the app is
    // locked it waits, hidden, for the unlock.
    void showDialog(QDialog *dialog, Dismissal dismissal = Dismissal::ByItsButtons);

signals:
    void pagesChanged();

private:
    void removePage(QWidget *page);
    // Runs a change of the pages; when it changes the page shown and
    // changes are animated, the old page gives way to the new one.
    void changePages(bool forward, const std::function<void()> &change);

    std::function<bool()> m_animated;
};
