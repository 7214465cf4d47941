/*
 * Lays out a title and its actions in one row; the label itself holds the title text.
 */
#include "widgets/frame/AppBar.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

AppBar::AppBar(const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("app-bar"));
    setProperty("role", QStringLiteral("appBar"));
    // A plain QWidget subclass does not paint a style sheet background without this.
    setAttribute(Qt::WA_StyledBackground);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(16, 0, 16, 0);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("app-bar-title"));
    m_title->setProperty("role", QStringLiteral("appBarTitle"));
    // The stretch gives the title the spare width, so actions line up at the end in the order
    // added.
    m_layout->addWidget(m_title, 1);
}

void AppBar::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString AppBar::title() const
{
    return m_title->text();
}

void AppBar::addAction(QWidget *action)
{
    action->setParent(this);
    m_layout->addWidget(action);
}
