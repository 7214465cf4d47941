#pragma once

#include "features/stickers/StickerActions.h"
#include "records/StickerPack.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <optional>

class QLabel;
class ProgressIndicator;
class QPushButton;
class QToolButton;
class StateStack;
class StickerGridView;

// One sticker pack in a dialog over its opener: its title, its stickers, a
// button that adds the pack to the person's stickers or removes it, the
// pack's link and, for an own pack, "Edit". With a send operation a tap on a
// sticker closes the sheet and sends it; without, taps do nothing. Snack bars
// and the editor go to the opener, which outlives the sheet.
class StickerPackSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kMaxHeight = 600;

    StickerPackSheet(QWidget *opener, QString idOrShortName, std::optional<StickerPack> pack,
                     StickerActions::SendSticker onSend);

    // Opens the sheet (non-blocking) and gives it; `idOrShortName` may be
    // empty when a pack is given.
    static StickerPackSheet *present(QWidget *opener, QString idOrShortName,
                                     std::optional<StickerPack> pack = {},
                                     StickerActions::SendSticker onSend = {});

    const std::optional<StickerPack> &pack() const { return m_pack; }
    StickerGridView *grid() const { return m_grid; }
    QCoro::Task<> load();
    QCoro::Task<> toggleInstalled();
    void copyLink();
    void edit();

private:
    // As tall as what it shows, up to 85 % of the window and at most 600.
    void fitHeight();
    void showPack();
    void showActionError(const QString &text);
    void refreshToggle();

    QPointer<QWidget> m_opener;
    QString m_idOrShortName;
    std::optional<StickerPack> m_pack;
    StickerActions::SendSticker m_onSend;
    bool m_busy = false;

    StateStack *m_stack;
    QWidget *m_content;
    QLabel *m_title;
    QPushButton *m_edit;
    QToolButton *m_share;
    StickerGridView *m_grid;
    QWidget *m_empty;
    QLabel *m_error;
    QPushButton *m_toggle;
    ProgressIndicator *m_spinner = nullptr;
};
