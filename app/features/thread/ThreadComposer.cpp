#include "features/thread/ThreadComposer.h"

#include "features/home/HomePage.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

ThreadComposer::ThreadComposer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("thread-composer"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#thread-composer { background: %1; border-top: 1px solid %2; }")
                      .arg(colors().surface.name(), colors().divider.name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("composer-field"));
    m_field->setPlaceholderText(QStringLiteral("Message"));
    m_field->setAccessibleName(QStringLiteral("Message"));
    m_field->setFrame(false);
    m_field->setFont(AppTheme::font(15));
    connect(m_field, &QLineEdit::returnPressed, this, &ThreadComposer::send);
    row->addWidget(m_field, 1);
    m_send = HomePage::iconButton(QStringLiteral("chat-filled"), QStringLiteral("Send"),
                                  QStringLiteral("composer-send"), this);
    connect(m_send, &QToolButton::clicked, this, &ThreadComposer::send);
    row->addWidget(m_send);
    setFocusProxy(m_field);
}

void ThreadComposer::send()
{
    const QString text = m_field->text();
    if (text.trimmed().isEmpty())
        return;
    m_field->clear();
    emit sendRequested(text);
}
