/*
 * Puts a round tool button over a caption and passes the button's clicks on as its own signal. The
 * constructor fixes only the sizes and the layout; icon, colours and texts come from setLook(),
 * which has to be called before the control shows anything and again whenever its state changes.
 */
#include "features/calls/CallButton.h"

#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace CallButtonLook {
constexpr int kButtonWidth = 80;
constexpr int kButtonCircle = 56;
constexpr int kButtonIcon = 28;
} // namespace CallButtonLook

CallButton::CallButton(const QString &objectName, QWidget *parent) : QWidget(parent)
{
    using namespace CallButtonLook;
    setObjectName(objectName);
    // Each button takes an even share of its row, its circle in the middle.
    setMinimumWidth(kButtonWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_button = new QToolButton(this);
    m_button->setObjectName(objectName + QStringLiteral("-button"));
    m_button->setFixedSize(kButtonCircle, kButtonCircle);
    m_button->setIconSize(QSize(kButtonIcon, kButtonIcon));
    m_button->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    m_label = new QLabel(this);
    m_label->setFont(AppTheme::font(12));
    m_label->setAlignment(Qt::AlignHCenter);
    m_label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    column->addWidget(m_label);
    connect(m_button, &QToolButton::clicked, this, &CallButton::clicked);
}

void CallButton::setLook(const QString &icon, const QString &label, bool active,
                         std::optional<QColor> background)
{
    using namespace CallButtonLook;
    m_active = active;
    // A given background wins over the state. Otherwise on is solid white and off is white at 61
    // of 255, about 24 percent.
    const QColor fill = background ? *background : active ? QColor(Qt::white) : QColor(255, 255, 255, 61);
    // Black is used only on the solid white circle; on a given background the icon stays white
    // even while active.
    const QColor ink = active && !background ? QColor(Qt::black) : QColor(Qt::white);
    // A radius of 28, half of 56, makes the circle. HexArgb keeps the alpha, so the off state is
    // written as #3dffffff.
    m_button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: %1px; background: %2; }"
                       "QToolButton:focus { border: 2px solid %3; }")
            .arg(kButtonCircle / 2)
            .arg(fill.name(QColor::HexArgb), colors().accent.name()));
    m_button->setIcon(Icons::icon(icon, ink, kButtonIcon));
    m_button->setToolTip(label);
    m_button->setAccessibleName(label);
    // The caption is cut to the minimum width of 80, even in a wider row.
    m_label->setText(m_label->fontMetrics().elidedText(label, Qt::ElideRight, kButtonWidth));
}

QString CallButton::label() const
{
    // Read from the button, which holds the full text, since the caption may be cut.
    return m_button->accessibleName();
}
