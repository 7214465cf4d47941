#pragma once

#include "records/Sticker.h"

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;
class StickersStore;

// What a sticker view does with a sticker beyond showing it.
namespace StickerActions {

// Sends a chosen sticker (the conversation's send operation).
using SendSticker = std::function<void(const Sticker &sticker)>;

// The sticker store of the scope above the widget; null without one.
StickersStore *storeOf(QWidget *widget);
// Turns the sticker's favourite state over and says how it went in a snack
// bar: "Added to Favorites", "Removed from Favorites" or the server's refusal.
QCoro::Task<> toggleFavorite(QWidget *context, Sticker sticker);
// The tile's sheet: the favourite entry and, with `showPack`, "View pack",
// which opens the pack sheet with `onSend`.
QCoro::Task<> tileMenu(QWidget *context, Sticker sticker, bool showPack, SendSticker onSend);
// The text a refused or failed request shows.
QString failureText(std::exception_ptr failure);

} // namespace StickerActions
