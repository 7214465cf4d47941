#pragma once

#include <QtWidgets/QFrame>

#include <QtCore/QPointer>

class DriveUploadQueue;
class QLabel;
class QListView;
class QToolButton;
class UploadQueueDelegate;
class UploadQueueModel;

// The drive's uploads floating over the bottom right of the file list: a
// header ("Uploading 3 files", or "Uploads finished" with a button that
// clears them) above one painted row per upload that was not cancelled. It
// hides while there is nothing to show, and places itself in its parent:
// 16 px from the right, at most 360 x 280, the given gap from the bottom.
class UploadQueuePanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 360;
    static constexpr int kMaxHeight = 280;
    static constexpr int kHeaderHeight = 48;

    explicit UploadQueuePanel(DriveUploadQueue *queue, QWidget *parent);

    // Narrow screens keep 16 px free on the left too and sit higher, clear
    // of the upload button.
    void setBottomGap(int gap);
    UploadQueueModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    QLabel *header() const { return m_header; }
    QToolButton *closeButton() const { return m_close; }
    // "Uploading 1 file", "Uploading 2 files" or "Uploads finished".
    static QString headerText(int running);
    // Acts on a row's button as a click would (the keyboard and tests).
    void press(int row, int hit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void reposition();
    void restyle();

    QPointer<DriveUploadQueue> m_queue;
    UploadQueueModel *m_model = nullptr;
    UploadQueueDelegate *m_delegate = nullptr;
    QLabel *m_header = nullptr;
    QToolButton *m_close = nullptr;
    QFrame *m_rule = nullptr;
    QListView *m_list = nullptr;
    int m_bottomGap = 16;
    bool m_restyling = false;
};
