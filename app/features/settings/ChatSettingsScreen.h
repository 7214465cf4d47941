#pragma once

#include "features/home/HomePage.h"

#include <QCoro/QCoroTask>

#include <optional>

class ChatLookPreview;

// How chats look and behave: a live preview over the text size, bubble
// corners, theme, chat list density and swipe, the account's default
// wallpaper and name colour, start at login and the behaviour switches.
// Device values change at once; the two account values change once the
// server has answered.
class ChatSettingsScreen : public HomePage {
    Q_OBJECT
public:
    explicit ChatSettingsScreen(QWidget *parent = nullptr);

    bool busy() const { return m_busy; }
    bool autostartLoaded() const { return m_autostartLoaded; }
    ChatLookPreview *preview() const { return m_preview; }

    // One account value: "wallpaper" or "name_color" ("" clears it).
    QCoro::Task<> saveAccountValue(QString key, QString value);
    QCoro::Task<> setAutostart(bool on);

    // "15" for the text scale 1.0: the scale times 15, rounded.
    static QString textSizeLabel(double scale);

private:
    void rebuild();
    void refreshPreview();
    QCoro::Task<> loadAutostart();
    QWidget *themeChoices();
    QWidget *wallpaperRow(const std::optional<QString> &current);
    QWidget *nameColorRow(const std::optional<QString> &current);
    QWidget *autostartRow();
    QWidget *behaviourSection();

    ChatLookPreview *m_preview = nullptr;
    bool m_busy = false;
    // While a slider moves the screen is not rebuilt under it: only the
    // preview follows.
    bool m_sliding = false;
    std::optional<bool> m_autostart;
    bool m_autostartLoaded = false;
    bool m_autostartAsked = false;
};
