// The reader of offline copies of pages (the chat list and a chat's message
// pages, as opened from their sealed files): arbitrary bytes go through the
// page listing and each row's flat parse into the chat and message readers.
// A page may be refused only with JsonTypeError or std::runtime_error; a text
// Qt's parser refuses must never come back as a page, and a page that reads
// has every row and the cursor that Qt's parser sees.
#include "records/Chat.h"
#include "records/JsonTypeError.h"
#include "records/Message.h"
#include "records/TapePage.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

template <typename T> void readPage(const QByteArray &bytes, T (*record)(const JsonReader &))
{
    std::optional<TapePage::Rows<T>> page;
    try {
        page = TapePage::read(bytes, record);
    } catch (const JsonTypeError &) {
        return;
    } catch (const std::runtime_error &) {
        return;
    }
    if (!page)
        return;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    require(error.error == QJsonParseError::NoError && document.isObject());
    const QJsonObject object = document.object();
    require(page->rows.size() == object.value(QStringLiteral("data")).toArray().size());
    const QJsonValue cursor =
        object.value(QStringLiteral("meta")).toObject().value(QStringLiteral("next_cursor"));
    require(page->nextCursor == (cursor.isString() ? std::optional(cursor.toString()) : std::nullopt));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    readPage(bytes, &Chat::fromReader);
    readPage(bytes, &Message::fromReader);
    return 0;
}
