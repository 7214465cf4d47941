/*
 * Stacks a fixed bar, holding a close button and the title, above a zoomable picture whose load
 * starts in the constructor. open() hands the page to a Navigator or shows it as a window of its
 * own, and closePage(), reached by the button and by Escape, picks the matching way out.
 */
#include "features/viewers/FullScreenPhoto.h"

#include "features/viewers/ViewerBar.h"

#include "features/viewers/ZoomableImage.h"
#include "widgets/frame/Navigator.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

FullScreenPhoto::FullScreenPhoto(QString url, QString title, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("full-screen-photo"));
    setFocusPolicy(Qt::StrongFocus);
    QVBoxLayout *column = ViewerBar::blackColumn(this);
    auto *bar = new QWidget(this);
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    auto *close = ViewerBar::whiteButton(bar, Icons::icon(QStringLiteral("close"), Qt::white), tr("Close"),
                                         QStringLiteral("photo-close"));
    connect(close, &QToolButton::clicked, this, &FullScreenPhoto::closePage);
    auto *heading = new QLabel(bar);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    heading->setStyleSheet(QStringLiteral("color: white;"));
    // Measured after setFont(), since the width depends on the label's font; a title wider than
    // 640 px ends in an ellipsis and the tooltip keeps it whole.
    heading->setText(heading->fontMetrics().elidedText(title, Qt::ElideRight, 640));
    heading->setToolTip(title);
    row->addWidget(close);
    row->addWidget(heading, 1);
    column->addWidget(bar);
    m_image = new ZoomableImage(this);
    m_image->setAccessibleName(title);
    column->addWidget(m_image, 1);
    m_image->showUrl(url);
}

FullScreenPhoto *FullScreenPhoto::open(QWidget *context, const QString &url, const QString &title)
{
    auto *page = new FullScreenPhoto(url, title);
    // context matters only when there is no root navigator.
    Navigator *stack = Navigator::root() ? Navigator::root() : Navigator::of(context);
    if (stack)
        stack->push(page);
    else
        page->show();
    return page;
}

void FullScreenPhoto::closePage()
{
    Navigator *navigator = Navigator::of(this);
    // pop() acts on the top of the stack, so it is used only while this page is there.
    if (navigator && navigator->top() == this)
        navigator->pop();
    else
        close();
}

void FullScreenPhoto::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        return closePage();
    QWidget::keyPressEvent(event);
}
