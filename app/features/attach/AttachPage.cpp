/*
 * Shows a page over a conversation, either on the navigator's page stack or as a separate
 * window-modal window, and takes it away again by the matching route. close() tells the two apart
 * by isWindow(), so it depends on how open() parented the page.
 */
#include "features/attach/AttachPage.h"

#include "features/home/HomePage.h"
#include "services/media/OneShot.h"
#include "widgets/frame/Navigator.h"
#include "widgets/popup/PopupRouting.h"

#include <QtWidgets/QToolButton>

namespace AttachPage {

void open(QWidget *context, QWidget *page)
{
    if (context && Navigator::of(context)) {
        PopupRouting::openScreen(context, page);
        return;
    }
    // Qt::Window keeps the page top-level although it has a parent; without that flag it would be
    // embedded and isWindow() would be false.
    page->setParent(context ? context->window() : nullptr, Qt::Window);
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->setWindowModality(Qt::WindowModal);
    page->resize(420, 640);
    // Back closes the window (in a page stack it pops the page).
    if (auto *home = qobject_cast<HomePage *>(page))
        QObject::connect(home->backButton(), &QAbstractButton::clicked, page, &QWidget::close);
    page->show();
}

QCoro::Task<> closed(QWidget *page)
{
    OneShot gone;
    QObject::connect(page, &QObject::destroyed, &gone, &OneShot::fire);
    co_await gone.wait();
}

void close(QWidget *page)
{
    if (page->isWindow())
        page->close();
    else
        PopupRouting::closeScreen(page);
}

void discard(QWidget *part)
{
    part->hide();
    part->setParent(nullptr);
    part->deleteLater();
}

} // namespace AttachPage
