#pragma once

#include <QtWidgets/QLayout>

// Lays its widgets out in a row that wraps to further lines at the width it
// is given, in their order, each at its size hint; its height follows its
// width (choice chips of a sheet, the buttons of a bar). Lines start at the
// left, or stand centred (setCentred). A window does not size itself by
// height for width: one holding a wrap fits its height to it
// (fitHeightForWidth).
class WrapLayout : public QLayout {
public:
    explicit WrapLayout(QWidget *parent = nullptr, int spacing = 6);
    ~WrapLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    void setCentred(bool centred) { m_centred = centred; }

    // Makes the window at least as tall as its content needs at its width now.
    static void fitHeightForWidth(QWidget *window);

private:
    // Puts the items in rows inside rect (or only measures); answers the
    // height the rows take.
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    // Moves the items of one finished line to its centre.
    void centre(const QList<QLayoutItem *> &line, const QRect &rect) const;

    int m_gap;
    bool m_centred = false;
};
