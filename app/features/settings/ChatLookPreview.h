#pragma once

#include <QtWidgets/QWidget>

#include <optional>

// Two sample messages on the chat background, drawn with the chosen text
// size, bubble corners, wallpaper and name colour, so each change of the chat
// settings shows at once: the person's own "How does this look?" and a
// friend's answer quoting it under the person's name.
class ChatLookPreview : public QWidget {
    Q_OBJECT
public:
    struct Look {
        double textScale = 1.0;
        double cornerRadius = 18;
        std::optional<QString> wallpaper;
        std::optional<QString> nameColor;
        QString ownName = QStringLiteral("You");
        bool operator==(const Look &) const = default;
    };

    explicit ChatLookPreview(const Look &look, QWidget *parent = nullptr);

    const Look &look() const { return m_look; }
    void setLook(const Look &look);
    // The band's colour: the wallpaper's for the theme, else the background.
    QColor backgroundColor() const;

    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Bubble {
        bool outgoing = false;
        QString sender;
        QString quoteAuthor;
        QString quote;
        QString text;
        QString time;
        bool read = false;
    };
    // Lays out (and with a painter, draws) one bubble whose top is at y;
    // answers its height.
    int bubble(QPainter *painter, const Bubble &b, int y, int width) const;
    QList<Bubble> bubbles() const;
    // The height follows the width and the text size.
    void fitHeight();

    Look m_look;
};
