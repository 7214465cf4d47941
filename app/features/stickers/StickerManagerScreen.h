#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QListView;
class QScrollArea;
class QVBoxLayout;
class StateStack;
class StickerPackListModel;
class StickersStore;
struct StickerPack;

// The packs in the person's stickers: create a new pack of their own, open a
// pack (the editor for an own one, the pack sheet for others), and take a
// pack out of their stickers with an undo.
class StickerManagerScreen : public QWidget {
    Q_OBJECT
public:
    explicit StickerManagerScreen(QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    bool busy() const { return m_busy; }
    QCoro::Task<> create();
    QCoro::Task<> remove(StickerPack pack);
    void open(const StickerPack &pack);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void rebuildCreateRow();

    QPointer<StickersStore> m_store;
    bool m_busy = false;
    // Where the last press on the list was, to tell the remove button.
    QPoint m_pressAt;
    QScrollArea *m_page;
    QVBoxLayout *m_createSlot;
    QWidget *m_createRow = nullptr;
    StateStack *m_body;
    QWidget *m_packs;
    QListView *m_list;
    StickerPackListModel *m_model;
};
