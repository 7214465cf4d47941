#pragma once

#include <QtWidgets/QFrame>

class EntityTextController;
class QHBoxLayout;
class QScrollArea;

// The strip above the composer's input that offers emoji for the keyword or
// shortcode just typed; choosing one replaces the word with it.
class EmojiSuggestionStrip : public QFrame {
    Q_OBJECT
public:
    explicit EmojiSuggestionStrip(EntityTextController *controller, QWidget *parent = nullptr);
    QStringList shown() const { return m_shown; }
    void choose(const QString &emoji);
    // The composer's say: only while the chat takes text and no voice
    // recording runs does the strip show what it found.
    void setAllowed(bool allowed);
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    void restyle();
    void showIfAllowed();

    EntityTextController *m_controller;
    QScrollArea *m_scroll;
    QHBoxLayout *m_row = nullptr;
    QStringList m_shown;
    bool m_allowed = true;
};
