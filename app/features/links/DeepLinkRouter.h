#pragma once

#include "core/text/DeepLink.h"

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;

// Opens what one of the app's own links names: a chat or message, a public
// name (a user's profile, a chat, or the join sheet), an invite (the join
// sheet), a share link or a sticker pack.
class DeepLinkRouter {
public:
    DeepLinkRouter() = delete;

    static QCoro::Task<> openDeepLink(QWidget *context, DeepLink link);
    static QCoro::Task<> openPublicName(QWidget *context, QString name);
    // A sticker pack by its id or short name (a tapped sticker, a pack link).
    static void openStickerPack(QWidget *context, const QString &idOrShortName);

    // Where a user's profile, a share page and a sticker pack open; until
    // their screens are set, each opens its placeholder page.
    using Opener = std::function<void(QWidget *context, const QString &key)>;
    static void setProfileOpener(Opener opener);
    static void setShareOpener(Opener opener);
    static void setStickerPackOpener(Opener opener);
};
