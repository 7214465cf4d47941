#pragma once

#include "features/stickers/StickerActions.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QHBoxLayout;
class QToolButton;
class StateStack;
class StickerGridView;
class StickersStore;

// The stickers tab of the composer panel: a strip of jump buttons (one per
// section, then "Manage stickers") over one scrolling grid of the
// favourites, the recently sent stickers and every installed pack. A tap
// sends the sticker through the operation given; a right click or a long
// press offers the favourite and "View pack".
class StickersTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStripHeight = 44;

    StickersTab(StickersStore *store, StickerActions::SendSticker onSend, QWidget *parent = nullptr);

    StickerGridView *grid() const { return m_grid; }
    // The keys of the strip's jump buttons, in order.
    QStringList jumpKeys() const;

private:
    void rebuild();
    void openManager();

    QPointer<StickersStore> m_store;
    StickerActions::SendSticker m_onSend;
    QWidget *m_strip;
    QHBoxLayout *m_jumps;
    QToolButton *m_manage;
    StateStack *m_body;
    StickerGridView *m_grid;
};
