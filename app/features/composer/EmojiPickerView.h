#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <optional>

class EmojiPickerModel;
class QPropertyAnimation;
class QLabel;
class QListView;
class QToolButton;

// The emoji picker that the composer's panel and the reaction picker share:
// a bar of categories (the recently used ones first) with the skin tone
// button, and a grid of the category's emoji eight to a row; a hint stands in
// for an empty recent category. Emoji that take a skin tone come in the
// chosen one, and their other forms are offered by a right click or the
// menu key. The owner keeps its recent list and decides what a choice does.
class EmojiPickerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRecentKept = 28;

    struct Options {
        QString noRecentsText;
        // A delete button at the end of the bar (the composer's).
        bool backspace = false;
        // How large each emoji is drawn.
        int emojiSize = 28;
        // The category bar's height; its natural one when 0.
        int barHeight = 0;
        // Categories as line icons, muted but for the chosen one in the
        // accent, instead of an emoji of each.
        bool lineIcons = false;
        // An indicator under the chosen category that slides to the next one.
        bool slidingIndicator = false;
    };
    EmojiPickerView(const Options &options, const QStringList &recent, QWidget *parent = nullptr);

    EmojiPickerModel *model() const { return m_model; }
    QListView *grid() const { return m_grid; }
    // Shows a category (0: recent).
    void showCategory(int category);
    // The recent emoji to offer; the recent category shown is left as it is,
    // so nothing moves under the pointer.
    void setRecent(const QStringList &recent);
    // A recent list with the emoji put first (at most kRecentKept).
    static QStringList withUsed(QStringList recent, const QString &emoji);

    // The skin tone the pickers give (0 for none, 1 to 5), kept for the user.
    static int preferredTone();
    static void setPreferredTone(int tone);

signals:
    void chosen(const QString &emoji);
    void backspacePressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *categoryBar(const Options &options);
    void placeIndicator(bool animate);
    void tintCategoryIcons();
    void offerTones(const QModelIndex &index, const QPoint &globalPos);
    void refreshRecentHint();

    EmojiPickerModel *m_model = nullptr;
    QListView *m_grid = nullptr;
    QLabel *m_recentHint = nullptr;
    QToolButton *m_tone = nullptr;
    QList<QToolButton *> m_categoryButtons;
    bool m_lineIcons = false;
    QWidget *m_indicator = nullptr;
    QPropertyAnimation *m_indicatorMove = nullptr;
    // A recent list that came while the recent category was shown.
    std::optional<QStringList> m_pendingRecent;
};
