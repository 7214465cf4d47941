#pragma once

#include "features/home/HomePage.h"

class SecretChatAccess;

// The encryption key of one secret chat as a 12 × 12 grid of coloured cells
// and four lines of hex, for the two people to compare by eye. It follows
// the engine: the grid appears as soon as the peer's key is known, and the
// page says so when the chat is deleted.
class SecretKeyScreen : public HomePage {
    Q_OBJECT
public:
    explicit SecretKeyScreen(const QString &secretChatId, QWidget *parent = nullptr);

private:
    void rebuild();

    QString m_chatId;
    SecretChatAccess *m_engine = nullptr;
    // What the body shows now, so an engine change that alters nothing here
    // leaves the body alone.
    QString m_shown;
};
