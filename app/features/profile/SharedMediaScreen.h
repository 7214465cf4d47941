#pragma once

#include "features/home/HomePage.h"

class ProfileTabs;

// Everything one chat shared, by kind: the five tabs of photos and videos,
// files, music, voice messages and links, under the chat's title. Opened from
// the conversation's menu.
class SharedMediaScreen : public HomePage {
    Q_OBJECT
public:
    SharedMediaScreen(const QString &chatId, const QString &title, QWidget *parent = nullptr);

    ProfileTabs *tabs() const { return m_tabs; }

private:
    ProfileTabs *m_tabs = nullptr;
};
