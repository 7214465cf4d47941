/*
 * Keeps a stack of pages whose last index is the top one. Each operation that alters the stack
 * hands its work to changePages(), which pictures the old page, runs the change and starts a
 * transition if another page now shows. pagesChanged follows once the stack has settled, so a
 * listener sees the new depth and top page.
 */
#include "widgets/frame/Navigator.h"

#include "core/AppLock.h"
#include "widgets/frame/BesideClickDismissal.h"
#include "widgets/frame/TransitionOverlay.h"

#include <QtWidgets/QDialog>

namespace {
// A QPointer turns null when the root navigator is destroyed, so of() and root() can return null.
QPointer<Navigator> g_root;
}

Navigator::Navigator(QWidget *parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
}

Navigator *Navigator::of(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(w))
            return navigator;
    }
    return g_root;
}

Navigator *Navigator::root()
{
    return g_root;
}

void Navigator::setRoot(Navigator *navigator)
{
    g_root = navigator;
}

void Navigator::setAnimated(std::function<bool()> animated)
{
    m_animated = std::move(animated);
}

void Navigator::changePages(bool forward, const std::function<void()> &change)
{
    QWidget *before = currentWidget();
    QPixmap picture;
    // The picture has to be taken before the change. The callback is asked last, only when there
    // is something to animate.
    if (before && m_animated && isVisible() && !size().isEmpty() && m_animated())
        picture = before->grab();
    // A page marked "fadesInOut" (a full-screen player) comes and goes by a
    // plain fade; the page going may be deleted by the change.
    const bool leavingFades = before && before->property("fadesInOut").toBool();
    change();
    // A null picture means no animation. The same page still showing means that only covered pages
    // went.
    if (picture.isNull() || currentWidget() == before)
        return;
    // The page that comes or goes on top decides the effect: the new one going forward, the old
    // one going back.
    if (forward ? currentWidget()->property("fadesInOut").toBool() : leavingFades)
        TransitionOverlay::blend(this, picture);
    else
        TransitionOverlay::zoom(this, picture, forward);
}

void Navigator::push(QWidget *page)
{
    changePages(true, [this, page] {
        addWidget(page);
        setCurrentWidget(page);
    });
    emit pagesChanged();
}

bool Navigator::pop()
{
    if (count() <= 1)
        return false;
    changePages(false, [this] {
        removePage(widget(count() - 1));
        setCurrentIndex(count() - 1);
    });
    emit pagesChanged();
    return true;
}

bool Navigator::remove(QWidget *page)
{
    const int index = indexOf(page);
    // indexOf() gives -1 for a page not in the stack, and 0 is the first page, which stays.
    if (index <= 0)
        return false;
    changePages(false, [this, page] {
        removePage(page);
        setCurrentIndex(count() - 1);
    });
    emit pagesChanged();
    return true;
}

void Navigator::replaceAll(QWidget *page)
{
    changePages(true, [this, page] {
        // Add first so the stack is never empty while the old pages go.
        addWidget(page);
        setCurrentWidget(page);
        while (count() > 1)
            removePage(widget(0));
    });
    emit pagesChanged();
}

void Navigator::popUntil(const std::function<bool(QWidget *)> &predicate)
{
    bool changed = false;
    changePages(false, [&] {
        // With pages A, B, C and a predicate true only for B, C goes and B stays. The first page
        // stays even if the predicate never holds.
        while (count() > 1 && !predicate(top())) {
            removePage(top());
            changed = true;
        }
        setCurrentIndex(count() - 1);
    });
    if (changed)
        emit pagesChanged();
}

QWidget *Navigator::top() const
{
    return count() ? widget(count() - 1) : nullptr;
}

void Navigator::removePage(QWidget *page)
{
    removeWidget(page);
    // Deletion waits for the event loop, because the page may be the one whose own button asked
    // for the change.
    page->deleteLater();
}

void Navigator::showDialog(QDialog *dialog, Dismissal dismissal)
{
    // setParent() with flags replaces the window flags, so the old ones are passed along with
    // Qt::Dialog.
    dialog->setParent(window(), dialog->windowFlags() | Qt::Dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (dismissal == Dismissal::ByAClickBeside)
        BesideClickDismissal::install(dialog);
    else
        dialog->setModal(true);
    AppLock::instance().whenUnlocked(dialog, [dialog] { dialog->show(); });
}
