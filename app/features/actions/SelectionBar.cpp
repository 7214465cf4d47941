/*
 * Builds a row of flat tool buttons around a stretching title and adapts it to the current
 * selection. The constructor creates the widgets once and forwards each button's click to a signal
 * of the bar, so the owner decides what an action does. Later set() only changes text, visibility
 * and the enabled state, and it can be called as often as the selection changes.
 */
#include "features/actions/SelectionBar.h"

#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

SelectionBar::SelectionBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("selection-bar"));
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    // The layout has to exist by now, since button() appends to it. The order of creation is the
    // order on screen: cancel, title, then the actions.
    connect(button(QStringLiteral("close"), QStringLiteral("Cancel selection"),
                   QStringLiteral("selection-cancel"), false),
            &QToolButton::clicked, this, &SelectionBar::cancelled);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("selection-title"));
    m_title->setFont(AppTheme::font(16, QFont::DemiBold));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(colors().text.name()));
    // The stretch of 1 gives the title the spare width and pushes the later buttons to the far
    // end.
    line->addWidget(m_title, 1);
    m_copy = button(QStringLiteral("copy"), QStringLiteral("Copy"), QStringLiteral("selection-copy"), false);
    m_forward = button(QStringLiteral("forward"), QStringLiteral("Forward"),
                       QStringLiteral("selection-forward"), false);
    m_report =
        button(QStringLiteral("flag"), QStringLiteral("Report"), QStringLiteral("selection-report"), false);
    QToolButton *remove =
        button(QStringLiteral("delete"), QStringLiteral("Delete"), QStringLiteral("selection-delete"), true);
    connect(m_copy, &QToolButton::clicked, this, &SelectionBar::copyPressed);
    connect(m_forward, &QToolButton::clicked, this, &SelectionBar::forwardPressed);
    connect(m_report, &QToolButton::clicked, this, &SelectionBar::reportPressed);
    connect(remove, &QToolButton::clicked, this, &SelectionBar::deletePressed);
}

// The label serves as both tooltip and accessible name, because the button shows only an icon. The
// bar owns the button as its parent.
QToolButton *SelectionBar::button(const QString &icon, const QString &label, const QString &name, bool danger)
{
    auto *b = new QToolButton(this);
    b->setObjectName(name);
    b->setToolTip(label);
    b->setAccessibleName(label);
    b->setIcon(Icons::icon(icon, danger ? colors().danger : colors().textMuted));
    b->setIconSize(QSize(22, 22));
    b->setAutoRaise(true);
    b->setFixedSize(40, 40);
    layout()->addWidget(b);
    return b;
}

void SelectionBar::set(qsizetype count, bool contentLocked, bool reportable)
{
    m_title->setText(QStringLiteral("%1 selected").arg(count));
    m_copy->setVisible(!contentLocked);
    m_forward->setVisible(!contentLocked);
    // Report stays in place and is only disabled, while Copy and Forward leave the row when
    // content is locked.
    m_report->setEnabled(reportable);
}

QString SelectionBar::title() const
{
    return m_title->text();
}
