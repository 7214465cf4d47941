#pragma once

#include <QtWidgets/QToolButton>

// The arrow at the top of a pushed page that goes back to the page below it.
// It shows itself only while its page sits above another one in its
// navigator, so a page used both as the first page and as a pushed one
// needs no flag.
class BackButton : public QToolButton {
    Q_OBJECT
public:
    explicit BackButton(QWidget *parent = nullptr);

    // Whether the page holding this button can go back.
    bool canGoBack() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void restyle();
    void goBack();
};
