/*
 * Shows chat folders as a sideways-scrolling row of chips and turns pointer input on them into
 * signals. setFolders() builds the chips from the given folders, counts and selection, and skips
 * the work when nothing it shows has changed. The event filter on the row and its chips tells a
 * tap, a drag and a long press apart: a tap reaches the button and emits folderSelected, a drag
 * moves the scroll bar, and a long press asks for the folder's menu. Which chip is chosen comes
 * from the owner, who passes the selection to setFolders().
 */
#include "features/home/FolderTabs.h"

#include "features/home/HomePage.h"
#include "widgets/access/CheckButtonAccessible.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

FolderTabs::FolderTabs(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("folder-tabs"));
    setFixedHeight(52);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar 4 thick, always there, shows that the strip scrolls.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const AppColors &c = colors();
    QColor handle = c.textMuted;
    handle.setAlphaF(0.4f);
    horizontalScrollBar()->setStyleSheet(
        QStringLiteral(
            "QScrollBar:horizontal { height: 4px; background: transparent; border: none; margin: 0; }"
            "QScrollBar::handle:horizontal { background: %1; border-radius: 2px; min-width: 24px; }"
            "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
            "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }")
            .arg(handle.name(QColor::HexArgb)));
    m_row = new QWidget(this);
    // Presses on the gaps between chips land on the row itself, so it is watched too and can start
    // a drag.
    m_row->installEventFilter(this);
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(10, 0, 10, 0);
    m_layout->setSpacing(6);
    setWidget(m_row);
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, &FolderTabs::longPressed);
}

void FolderTabs::longPressed()
{
    // m_pressedChip turns null if its chip is deleted, and only the chips in m_folderOf stand for
    // a folder.
    auto *button = qobject_cast<QAbstractButton *>(m_pressedChip.data());
    if (!button || !m_folderOf.contains(button))
        return;
    // Held long enough: the menu opens and the release chooses nothing.
    m_heldLong = true;
    button->setDown(false);
    emit folderMenuRequested(m_folderOf.value(button), m_pressAt);
}

QWidget *FolderTabs::chip(const QString &name, const QString &key, qint64 unread, bool selected)
{
    const AppColors &c = colors();
    auto *button = new QPushButton(name, m_row);
    button->setCheckable(true);
    CheckButtonAccessible::adopt(button, true);
    button->setChecked(selected);
    button->setCursor(Qt::PointingHandCursor);
    // Screen readers get the full count: 1500 unread is told as 1500 though the badge shows 999+.
    button->setAccessibleName(unread > 0 ? QStringLiteral("%1, %2 unread").arg(name).arg(unread) : name);
    // The weight is set from `selected` once. A click changes the colours through :checked, and
    // the weight follows when setFolders() rebuilds the chips.
    button->setFont(AppTheme::font(14, selected ? QFont::DemiBold : QFont::Normal));
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 16px; color: %2;"
                       " background: transparent; padding: 0 12px; min-height: 0; }"
                       "QPushButton:checked { background: %3; border-color: %3; color: %4; }"
                       "QPushButton:focus { border-color: %4; }")
            .arg(c.divider.name(), c.text.name(),
                 QColor::fromRgbF(c.accent.redF(), c.accent.greenF(), c.accent.blueF(), 0.14)
                     .name(QColor::HexArgb),
                 c.accent.name()));
    // The app's button rule asks 48 px of every button; a chip is 32.
    button->setFixedHeight(32);
    button->installEventFilter(this);
    // A tap chooses the chip, also the one chosen already: it stays chosen.
    connect(button, &QPushButton::clicked, button, [button] { button->setChecked(true); });
    if (unread > 0)
        addBadge(button, key, unread > 999 ? QStringLiteral("999+") : QString::number(unread));
    return button;
}

void FolderTabs::addBadge(QPushButton *chip, const QString &key, const QString &count)
{
    // The name moves into a label of its own so that the badge stands
    // kBadgeGap after it, whatever the name's length.
    const AppColors &c = colors();
    auto *name = new QLabel(chip->text(), chip);
    // The accessible name was set in chip(), so emptying the text does not leave the button
    // nameless.
    chip->setText(QString());
    name->setFont(chip->font());
    name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Presses pass through to the chip, whose event filter and click handling need them.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The chip's stylesheet colours QPushButton only, so the label has to follow the checked state
    // by itself.
    const auto tint = [name, accent = c.accent, text = c.text](bool chosen) {
        name->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg((chosen ? accent : text).name()));
    };
    tint(chip->isChecked());
    connect(chip, &QPushButton::toggled, name, tint);
    auto *badge = new QLabel(count, chip);
    badge->setObjectName(QStringLiteral("folder-unread-") + key);
    badge->setAlignment(Qt::AlignCenter);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    // At least 20 wide, a circle with the 10 px radius: a count 7 px wide gives 19 and so 20, one
    // 24 px wide gives 36.
    badge->setFixedSize(
        std::max(20, QFontMetrics(AppTheme::font(12, QFont::DemiBold)).horizontalAdvance(count) + 12), 20);
    badge->setStyleSheet(
        AppTheme::scaled(QStringLiteral("background: %1; color: white; border-radius: 10px; font-size: 12px;"
                                        " font-weight: 600;")
                             .arg(c.accent.name())));
    // Inside the chip's 1 px border: 12 before the name, 8 after the badge.
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(13, 0, 9, 0);
    layout->setSpacing(kBadgeGap);
    layout->addWidget(name);
    layout->addWidget(badge);
    // A chip drawn wider than its content keeps the room after the badge.
    layout->addStretch(1);
}

void FolderTabs::setFolders(const QList<Folder> &folders, const QHash<QString, qint64> &unread,
                            const std::optional<QString> &selected)
{
    // Rebuilt only when something it shows changed.
    QString signature = selected.value_or(QStringLiteral("\x01"));
    // Folder a, named Work and chosen, with 3 unread gives "a|a:Work|a=3"; with no selection the
    // text starts with the \x01 mark instead.
    for (const Folder &folder : folders)
        signature += QLatin1Char('|') + folder.id + QLatin1Char(':') + folder.name;
    // A QHash has no fixed order, so equal counts in another order cost at most a needless
    // rebuild.
    for (auto it = unread.begin(); it != unread.end(); ++it)
        signature += QStringLiteral("|%1=%2").arg(it.key()).arg(it.value());
    if (signature == m_signature)
        return;
    m_signature = signature;
    m_folderOf.clear();
    // A long press still pending belongs to a chip that is about to go.
    m_longPress->stop();
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        // Deleted later because a rebuild may come from a chip's own clicked signal, while that
        // button is still running its handler.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    auto *all = chip(QStringLiteral("All"), QStringLiteral("all"), unread.value(QString()), !selected);
    all->setObjectName(QStringLiteral("folder-tab-all"));
    // Connected after chip()'s own clicked handler, so the chip is checked again by the time the
    // signal goes out.
    connect(static_cast<QPushButton *>(all), &QPushButton::clicked, this,
            [this] { emit folderSelected(std::nullopt); });
    m_layout->addWidget(all);
    for (const Folder &folder : folders) {
        auto *button = static_cast<QPushButton *>(
            chip(folder.name, folder.id, unread.value(folder.id), selected && *selected == folder.id));
        button->setObjectName(QStringLiteral("folder-tab-") + folder.id);
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QPushButton::clicked, this, [this, id = folder.id] { emit folderSelected(id); });
        connect(button, &QWidget::customContextMenuRequested, this,
                [this, button, folder](const QPoint &pos) {
                    emit folderMenuRequested(folder, button->mapToGlobal(pos));
                });
        m_folderOf.insert(button, folder);
        m_layout->addWidget(button);
    }
    auto *manage = HomePage::iconButton(QStringLiteral("pencil"), QStringLiteral("Edit folders"),
                                        QStringLiteral("folder-tabs-manage"), m_row);
    connect(manage, &QToolButton::clicked, this, &FolderTabs::manageRequested);
    m_layout->addWidget(manage);
    m_layout->addStretch(1);
}

bool FolderTabs::eventFilter(QObject *watched, QEvent *event)
{
    QScrollBar *bar = horizontalScrollBar();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::LeftButton) {
            // Global, since a chip moves under the pointer as the strip scrolls and positions
            // local to it would shift as well.
            m_pressX = qRound(press->globalPosition().x());
            m_pressScroll = bar->value();
            m_dragging = false;
            m_heldLong = false;
            m_pressedChip = qobject_cast<QWidget *>(watched);
            m_pressAt = press->globalPosition().toPoint();
            if (m_folderOf.contains(watched))
                m_longPress->start();
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto *move = static_cast<QMouseEvent *>(event);
        if (!m_pressX || !(move->buttons() & Qt::LeftButton))
            break;
        const int dx = qRound(move->globalPosition().x()) - *m_pressX;
        if (!m_dragging && std::abs(dx) >= QApplication::startDragDistance()) {
            m_dragging = true;
            m_longPress->stop();
            // The chip under the press is let go: a drag is no tap.
            if (auto *button = qobject_cast<QAbstractButton *>(watched))
                button->setDown(false);
        }
        if (m_dragging) {
            // The content follows the pointer: 30 px to the left from scroll 100 gives dx -30 and
            // scroll 130.
            bar->setValue(std::clamp(m_pressScroll - dx, bar->minimum(), bar->maximum()));
            // The move is withheld from the button, which would otherwise show itself pressed
            // again while the pointer is over it.
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        // Taken before the flags are reset, as it decides whether the chip sees the release.
        const bool dragged = m_dragging || m_heldLong;
        m_pressX.reset();
        m_dragging = false;
        m_heldLong = false;
        m_longPress->stop();
        // Without its release the button emits no clicked, so neither a drag nor a long press
        // selects a folder.
        if (dragged)
            return true;
        break;
    }
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}

void FolderTabs::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // A sideways movement wins; the vertical turn of an ordinary wheel is used as a sideways
    // scroll.
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    if (step == 0) {
        QScrollArea::wheelEvent(event);
        return;
    }
    QScrollBar *bar = horizontalScrollBar();
    // Turning the wheel towards the user gives a negative step: -120 at scroll 200 moves to 320,
    // if the range reaches that far.
    bar->setValue(std::clamp(bar->value() - step, bar->minimum(), bar->maximum()));
    // Claimed: the list below does not scroll as well.
    event->accept();
}
