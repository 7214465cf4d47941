#pragma once

#include "features/viewers/ViewerActions.h"
#include "records/Media.h"
#include "records/Message.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QPropertyAnimation;
class QVariantAnimation;
class QLabel;
class QScrollArea;
class QToolButton;
class ZoomableImage;

// The full-window viewer that pages through the photos and album videos of
// a chat: one item fills the window; the arrow keys, sideways scrolling or a
// click on the window's left or right third move between items; photos zoom
// and pan; the current video plays in the embedded player; a strip shows
// the other members of the current album, and a bottom row offers Reply,
// Forward and Delete for the message shown.
// Pages slide over 220 ms, the bars fade over 200 ms, strip slots resize over
// 150 ms and the strip glides to its item over 220 ms; reduced motion makes
// each change at once.
class FullScreenGallery : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QList<Media> items;
        QList<std::optional<Message>> messages; // parallel to items, may be shorter
        std::optional<ViewerActions> actions;
        int initialIndex = 0;
        bool tapToShowNext = true;
        bool reduceMotion = false;
    };

    explicit FullScreenGallery(Inputs inputs, QWidget *parent = nullptr);

    int index() const { return m_index; }
    int count() const { return int(m_inputs.items.size()); }
    const Media &current() const { return m_inputs.items.at(m_index); }
    bool chromeVisible() const { return m_chromeVisible; }
    bool zoomed() const { return m_zoomed; }
    bool saving() const { return m_saving; }
    // The page shown now (a photo page or a video page).
    QWidget *currentPage() const { return m_page; }
    // The current photo's viewer; none on a video page.
    ZoomableImage *currentPhoto() const;
    // Indexes (into the items) of the current album, when it has two or more here.
    QList<int> album() const;
    QString positionText() const;
    // How far the album strip is scrolled sideways, in px.
    int stripOffset() const;

    void goTo(int index);
    void step(int delta);
    void save();
    void showInFolder();
    // Leaves the page (Close, Escape).
    void closeGallery();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    std::optional<Message> messageAt(int index) const;
    bool actionsApply() const;
    void buildChrome();
    // direction: +1 or -1 slides the new page in from that side, 0 shows it.
    void showPage(int direction = 0);
    void refreshChrome();
    void fadeBars();
    void setBarsOpacity(qreal opacity);
    void showBars();
    void rebuildStrip();
    void centreStrip(bool animate);
    void rebuildActions();
    void place();
    void tap(qreal x);
    void closeThen(const std::function<void(const Message &)> &operation);
    QCoro::Task<> runSave();
    QCoro::Task<> runDelete(Message message);

    Inputs m_inputs;
    int m_index = 0;
    bool m_saving = false;
    bool m_zoomed = false;
    bool m_chromeVisible = true;
    bool m_closed = false;
    qreal m_sideScroll = 0;

    QWidget *m_page = nullptr;
    QWidget *m_topBar = nullptr;
    QWidget *m_bottomBar = nullptr;
    QLabel *m_author = nullptr;
    QLabel *m_subtitle = nullptr;
    QToolButton *m_menuButton = nullptr;
    QWidget *m_spinner = nullptr;
    QScrollArea *m_stripScroll = nullptr;
    QWidget *m_strip = nullptr;
    QHBoxLayout *m_stripRow = nullptr;
    QWidget *m_actionsRow = nullptr;
    // Motion (none with reduced motion): the bars' fade and the strip's glide.
    bool m_barsShown = true;
    bool m_bottomShown = false;
    QGraphicsOpacityEffect *m_topFade = nullptr;
    QGraphicsOpacityEffect *m_bottomFade = nullptr;
    QVariantAnimation *m_barFade = nullptr;
    QPropertyAnimation *m_stripGlide = nullptr;
    QList<int> m_stripMembers;
};
