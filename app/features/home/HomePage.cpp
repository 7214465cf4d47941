/*
 * Builds the common frame of a home screen: a fixed bar on top, a thin divider under it and one
 * body that takes the rest of the height. A screen fills the frame by handing in a body and bar
 * widgets, and can swap the body later. The back button and Escape both close the screen through
 * popup routing. Two free helpers follow, one for the tab order of late-made widgets and one that
 * makes the page of a secret chat.
 */
#include "features/home/HomePage.h"

#include "features/secret/SecretChatScreen.h"

#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

HomePage::HomePage(const QString &title, QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("home-page-bar"));
    m_bar->setFixedHeight(52);
    m_barLayout = new QHBoxLayout(m_bar);
    m_barLayout->setContentsMargins(6, 0, 8, 0);
    m_barLayout->setSpacing(4);
    m_back = iconButton(QStringLiteral("back"), QStringLiteral("Back"), QStringLiteral("page-back"), m_bar);
    connect(m_back, &QToolButton::clicked, this, [this] { PopupRouting::closeScreen(this); });
    m_barLayout->addWidget(m_back);
    // A long title (a person's full name) ends in an ellipsis.
    m_title = new ElidedLabel(title, Qt::ElideRight, m_bar);
    m_title->setObjectName(QStringLiteral("page-title"));
    m_title->setFont(AppTheme::font(17, QFont::DemiBold));
    // The stretch gives the title all the spare width, which pushes what addAction appends later
    // to the right end of the bar.
    m_barLayout->addWidget(m_title, 1);
    m_layout->addWidget(m_bar);
    auto *line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    // A style sheet: a theme change does not reach it by itself.
    const auto restyle = [line] {
        line->setStyleSheet(QStringLiteral("background: %1;").arg(colors().divider.name(QColor::HexArgb)));
    };
    restyle();
    connect(&AppTheme::instance(), &AppTheme::changed, line, restyle);
    m_layout->addWidget(line);
    // An empty body takes the stretch from the start, so body() is not null before the first
    // setBody and the bar stays at the top.
    m_body = new QWidget(this);
    m_layout->addWidget(m_body, 1);
    setAccessibleName(title);
}

void HomePage::setTitle(const QString &title)
{
    m_title->setFullText(title);
    setAccessibleName(title);
}

QString HomePage::title() const
{
    return m_title->fullText();
}

void HomePage::setBody(QWidget *body)
{
    // Handing in the current body must do nothing, or the code below would delete the widget it is
    // about to show. The new body must not be null.
    if (m_body == body)
        return;
    if (m_body) {
        m_layout->removeWidget(m_body);
        m_body->deleteLater();
    }
    m_body = body;
    body->setParent(this);
    m_layout->addWidget(body, 1);
    // A change of parent hides a widget, hence the explicit show.
    body->show();
}

void HomePage::addAction(QWidget *action)
{
    m_barLayout->addWidget(action);
}

void HomePage::addLeading(QWidget *widget)
{
    // Index 1 is the place right after the back button, so of two leading widgets the one added
    // last comes first.
    m_barLayout->insertWidget(1, widget);
}

void HomePage::setTitleWidget(QWidget *widget)
{
    // The title is hidden, not removed: title() and setTitle keep working, and the accessible name
    // still follows.
    m_title->hide();
    m_barLayout->insertWidget(1, widget, 1);
}

void HomePage::setBackVisible(bool visible)
{
    m_back->setVisible(visible);
}

QToolButton *HomePage::iconButton(const QString &icon, const QString &label, const QString &objectName,
                                  QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(Icons::icon(icon, colors().textMuted));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(40, 40);
    button->setAutoRaise(true);
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void HomePage::keyPressEvent(QKeyEvent *event)
{
    // With the back button hidden, or when nothing was closed, the key is left to the parent
    // widgets.
    if (event->key() == Qt::Key_Escape && m_back->isVisible() && PopupRouting::closeScreen(this)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

PlaceholderScreen::PlaceholderScreen(const QString &title, QWidget *parent) : HomePage(title, parent)
{
    setObjectName(QStringLiteral("placeholder-screen"));
    setAccessibleDescription(title);
}

void moveIntoFocusChainAfter(QWidget *widget, QWidget *after)
{
    // The controls are collected before any is moved, because setTabOrder changes the very chain
    // the loop walks. For `after` A and controls B and C the calls are then (A, B) and (B, C).
    QList<QWidget *> controls;
    if (widget->focusPolicy() != Qt::NoFocus)
        controls.append(widget);
    for (QWidget *w = widget->nextInFocusChain(); w != widget && widget->isAncestorOf(w);
         w = w->nextInFocusChain()) {
        if (w->focusPolicy() != Qt::NoFocus)
            controls.append(w);
    }
    QWidget *previous = after;
    for (QWidget *control : std::as_const(controls)) {
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

QWidget *secretChatPage(const QString &secretChatId)
{
    return new SecretChatScreen(secretChatId);
}
