#include "records/TapePage.h"

#include "records/JsonTape.h"
#include "records/JsonTypeError.h"

#include <stdexcept>

std::optional<std::optional<QString>> TapePage::walk(QByteArray bytes,
                                                     const std::function<void(qsizetype)> &size,
                                                     const std::function<void(const JsonReader &)> &row)
{
    // The page's own containers are listed; a row's are kept as its text.
    std::optional<JsonTape> page;
    try {
        page.emplace(std::move(bytes), 2);
    } catch (const JsonTypeError &) {
        return std::nullopt;
    }
    const JsonTape::Node root = page->root();
    if (!page->isObject(root))
        return std::nullopt;
    const std::optional<JsonTape::Node> data = page->member(root, QStringLiteral("data"));
    if (!data || !page->isArray(*data))
        throw std::runtime_error("page without a list");
    size(page->size(*data));
    JsonTape one;
    for (std::optional<JsonTape::Node> at = page->first(*data); at; at = page->next(*at, *data)) {
        if (!page->isObject(*at))
            throw std::runtime_error("row that is no object");
        one.parse(page->textOf(*at));
        row(JsonReader(one, one.root()));
    }
    std::optional<QString> cursor;
    if (const std::optional<JsonTape::Node> meta = page->member(root, QStringLiteral("meta"))) {
        const std::optional<JsonTape::Node> next = page->member(*meta, QStringLiteral("next_cursor"));
        if (next && page->type(*next) == JsonTape::Type::String)
            cursor = page->toString(*next);
    }
    return cursor;
}
