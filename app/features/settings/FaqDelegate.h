#pragma once

#include "widgets/access/RowPart.h"

#include <QtWidgets/QStyledItemDelegate>

// Paints the FAQ: a question with its open or closed mark, and under an open
// one the answer as selectable text (an editor the screen keeps open for each
// open row); the closing row holds "Not answered here?" and the "Ask a
// question" button. It reports a click on a question and on the button; the
// screen decides.
class FaqDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    explicit FaqDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // The button of the closing row within its rectangle.
    static QRect askButtonRect(const QRect &row);
    // The answer as the editor shows it (line height 1.4).
    static QString answerHtml(const QString &answer);
    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;
    bool rowHasAction(const QModelIndex &index) const override;

signals:
    void questionClicked(const QModelIndex &index);
    void askClicked();

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    static int questionHeight(const QString &question, int width);
    static int answerHeight(const QString &answer, int width);
};
