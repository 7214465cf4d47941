/*
 * Shows the sections of a stickers store as one grid, with a strip of buttons above it that jump
 * to a section. The store's changed signal leads to rebuild, which derives the sections again,
 * replaces the buttons and hands the same list to the grid. With no sections, the body shows a
 * loading, error or empty state instead, while the strip and its manage button stay. Taps in the
 * grid go to the send operation given at construction, and menu requests to StickerActions.
 */
#include "features/stickers/StickersTab.h"

#include "core/Async.h"
#include "features/stickers/StickerGridView.h"
#include "features/stickers/StickerManagerScreen.h"
#include "features/stickers/StickerPicture.h"
#include "services/stickers/StickersStore.h"
#include "widgets/frame/SidewaysWheel.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace StickersTabLocal {

// A jump button of the strip: a line icon, or a pack's first sticker drawn
// still in a box of 28.
class JumpButton : public QToolButton {
public:
    // The section's key selects the icon and becomes part of the object name. A section with a
    // pack id and at least one sticker gets a picture instead; a pack without stickers falls
    // through to the "frames" icon.
    JumpButton(const StickerSection &section, QWidget *parent) : QToolButton(parent)
    {
        setObjectName(QStringLiteral("sticker-jump-") + section.key);
        setAutoRaise(true);
        setFixedSize(40, 40);
        setToolTip(section.title);
        setAccessibleName(section.key == QLatin1String("recent") ? QStringLiteral("Recent") : section.title);
        // With a picture no icon is set, so the base class paints just the button's own look and
        // paintEvent adds the sticker.
        if (!section.packId.isEmpty() && !section.stickers.isEmpty())
            m_picture = section.stickers.first().media;
        else
            setIcon(Icons::icon(section.key == QLatin1String("favorites") ? QStringLiteral("star")
                                : section.key == QLatin1String("recent")  ? QStringLiteral("clock")
                                                                          : QStringLiteral("frames"),
                                colors().textMuted));
        setIconSize(QSize(24, 24));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base goes first so that its hover and pressed background lies under the sticker
        // rather than over it.
        QToolButton::paintEvent(event);
        if (!m_picture)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The margin of 6 centres the picture: 6 + 28 + 6 gives the button's 40. Passing this
        // button as target gets it repainted when a picture still loading arrives.
        StickerPicture::paint(&painter, QRectF(QPointF(6, 6), QSizeF(28, 28)), m_picture, this);
    }

private:
    std::optional<Media> m_picture;
};

} // namespace StickersTabLocal

StickersTab::StickersTab(StickersStore *store, StickerActions::SendSticker onSend, QWidget *parent)
    : QWidget(parent), m_store(store), m_onSend(std::move(onSend)), m_strip(new QWidget(this)),
      m_jumps(new QHBoxLayout), m_manage(new QToolButton(this)), m_body(new StateStack(this)),
      m_grid(new StickerGridView(m_body))
{
    setObjectName(QStringLiteral("stickers-tab"));
    const AppColors &c = colors();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_strip->setObjectName(QStringLiteral("stickers-strip"));
    m_strip->setFixedHeight(kStripHeight);
    m_strip->setAttribute(Qt::WA_StyledBackground);
    m_strip->setStyleSheet(
        QStringLiteral("QWidget#stickers-strip { border-bottom: 1px solid %1; }").arg(c.divider.name()));
    auto *stripRow = new QHBoxLayout(m_strip);
    stripRow->setContentsMargins(4, 0, 4, 0);
    stripRow->setSpacing(0);
    auto *scroll = new QScrollArea(m_strip);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *jumps = new QWidget(scroll);
    jumps->setAutoFillBackground(false);
    m_jumps->setParent(nullptr);
    jumps->setLayout(m_jumps);
    m_jumps->setContentsMargins(0, 0, 0, 0);
    m_jumps->setSpacing(2);
    // This stretch stays the last item for the life of the tab. It takes the spare width, keeping
    // the buttons at the left, and rebuild counts on it being there.
    m_jumps->addStretch();
    scroll->setWidget(jumps);
    SidewaysWheel::install(scroll);
    stripRow->addWidget(scroll, 1);
    m_manage->setObjectName(QStringLiteral("stickers-manage"));
    m_manage->setToolTip(QStringLiteral("Manage stickers"));
    m_manage->setAccessibleName(QStringLiteral("Manage stickers"));
    m_manage->setAutoRaise(true);
    m_manage->setFixedSize(40, 40);
    m_manage->setIcon(Icons::icon(QStringLiteral("settings"), c.textMuted));
    m_manage->setIconSize(QSize(22, 22));
    stripRow->addWidget(m_manage);
    column->addWidget(m_strip);
    column->addWidget(m_body, 1);
    m_body->addWidget(m_grid);
    m_grid->setObjectName(QStringLiteral("stickers-grid"));

    connect(m_manage, &QToolButton::clicked, this, &StickersTab::openManager);
    // The send operation may be empty; a tap then does nothing.
    connect(m_grid, &StickerGridView::stickerTapped, this, [this](const Sticker &sticker) {
        if (m_onSend)
            m_onSend(sticker);
    });
    connect(m_grid, &StickerGridView::stickerMenuRequested, this, [this](const Sticker &sticker) {
        runDetached(StickerActions::tileMenu(this, sticker, true, m_onSend), QStringLiteral("stickers"),
                    QStringLiteral("sticker menu failed"));
    });
    if (m_store) {
        // Connected before loading starts, so that a change signalled early in the load is not
        // missed.
        connect(m_store, &StickersStore::changed, this, &StickersTab::rebuild);
        runDetached(m_store->ensureLoaded(), QStringLiteral("stickers"), QStringLiteral("not loaded"));
    }
    // Fills the tab at once from what the store holds now, without waiting for its signal. With no
    // store, this call brings up the empty state.
    rebuild();
}

// Reads the grid's model rather than the strip; rebuild feeds both from one list, so the keys
// follow the order of the buttons.
QStringList StickersTab::jumpKeys() const
{
    QStringList keys;
    for (const StickerSection &section : m_grid->gridModel()->sections())
        keys.append(section.key);
    return keys;
}

// Starts from nothing on every call, so it can run at any time and keeps no link to the previous
// sections.
void StickersTab::rebuild()
{
    const QList<StickerSection> sections =
        m_store ? StickerGridModel::sectionsOf(*m_store) : QList<StickerSection>{};
    // Removes everything but the trailing stretch: with three buttons the count goes from 4 to 1.
    // takeAt gives up ownership of the item, and an item does not own its widget, so both are
    // deleted here.
    while (m_jumps->count() > 1) {
        QLayoutItem *item = m_jumps->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < sections.size(); ++i) {
        auto *button = new StickersTabLocal::JumpButton(sections.at(i), m_jumps->parentWidget());
        // The lambda keeps its own copy of the key, because the section list is gone once this
        // function returns.
        const QString key = sections.at(i).key;
        connect(button, &QToolButton::clicked, this, [this, key] { m_grid->jumpTo(key); });
        // Inserting at i puts the button before the stretch and in the order of the sections.
        m_jumps->insertWidget(i, button);
    }
    m_grid->setSections(sections);
    // Existing sections take priority over the store's state, so a reload or a failed refresh does
    // not hide stickers already at hand.
    if (!sections.isEmpty()) {
        m_body->showState(nullptr, m_grid);
        return;
    }
    // Loading is tested before the error, so a retry shows the spinner even if the store still
    // holds the earlier error.
    if (m_store && m_store->loading()) {
        m_body->showScrolledState(
            new LoadingState(QStringLiteral("Loading stickers"), LoadingState::Look::Spinner));
    } else if (m_store && m_store->error()) {
        // The retry callback lives in the error view and may be called after the store is gone,
        // hence the guarded pointer.
        QPointer<StickersStore> store = m_store;
        m_body->showScrolledState(new ErrorStateView(*m_store->error(), [store] {
            if (store)
                runDetached(store->refresh(), QStringLiteral("stickers"), QStringLiteral("not loaded"));
        }));
    } else {
        auto *create = new QPushButton(Icons::icon(QStringLiteral("plus"), colors().accent),
                                       QStringLiteral("Create a pack"));
        create->setObjectName(QStringLiteral("stickers-empty-create"));
        create->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 8px;"
                           " padding: 8px 16px; font-weight: 600; background: transparent; }")
                .arg(colors().accent.name(), colors().divider.name()));
        // Leads to the manager screen, the same place as the strip's button, rather than creating
        // a pack directly.
        connect(create, &QPushButton::clicked, this, &StickersTab::openManager);
        m_body->showScrolledState(new EmptyStateView(
            QStringLiteral(
                "No stickers yet. Add a pack from a sticker link, or make your own from your pictures."),
            create));
    }
}

void StickersTab::openManager()
{
    PopupRouting::openScreen(this, new StickerManagerScreen);
}
