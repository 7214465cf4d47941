#pragma once

#include "records/JsonValue.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>
#include <optional>
#include <vector>

// A parsed JSON document kept as one flat list of its values in document
// order, over the text it was read from: no container is a tree of its own
// and no text is copied until a reader asks for it. A JsonReader reads records
// straight from it, so a large document (the cached chat list) becomes
// records with one pass over its bytes and one more over this list, instead
// of a tree of Qt's that is built, walked and freed.
//
// Containers nested deeper than a chosen depth can be kept as their text
// only (checked, not listed): a long list of records is then read one record
// at a time with a second tape that is parsed again for each, so the whole
// document never exists as values at once.
//
// It accepts what Qt's parser accepts, with the same values: a byte order
// mark before the value, control characters inside texts, any escaped byte
// (standing for the character of that code), lone halves of surrogate pairs; a number
// without fraction or exponent that fits 64 bits, or any number whose value
// is a whole number in that range, is an integer (10.0 reads as 10); a
// repeated member name keeps its last value. Bytes that are not UTF-8, a number too
// large for a double, or anything after the value raise JsonTypeError.
class JsonTape {
public:
    using Type = JsonValue::Type;
    // A value's place in the list; the root is 0.
    using Node = quint32;

    static constexpr int maxDepth = 1024;

    // Empty until parse.
    JsonTape();
    // Parses the whole of `utf8` (kept for the texts); containers deeper
    // than `listedDepth` (the root is at depth 1) are kept as text only.
    explicit JsonTape(QByteArray utf8, int listedDepth = maxDepth);
    ~JsonTape();
    JsonTape(const JsonTape &) = delete;
    JsonTape &operator=(const JsonTape &) = delete;

    // Parses `utf8` in place of what the tape held, reusing its storage; the
    // text must outlive every read of the tape.
    void parse(QByteArrayView utf8, int listedDepth = maxDepth);

    Node root() const { return 0; }
    Type type(Node node) const { return Type(m_nodes[node].type); }
    bool isObject(Node node) const { return type(node) == Type::Object; }
    bool isArray(Node node) const { return type(node) == Type::Array; }
    bool toBool(Node node) const { return m_nodes[node].integer != 0; }
    qint64 toInteger(Node node) const { return m_nodes[node].integer; }
    QString toString(Node node) const;
    // The members of an object or the elements of an array, without the
    // members a later one of the same name replaced.
    qsizetype size(Node node) const { return m_nodes[node].countOrOffset; }

    // A container kept as text only, and that text (valid JSON). Nothing is
    // listed inside it: parse the text with a tape of its own to read it.
    bool isTextOnly(Node node) const { return m_nodes[node].flags & kTextOnly; }
    QByteArrayView textOf(Node node) const;

    // Walks an array's elements or an object's members: first(node) is the
    // first (or none), next(child) the one after it inside the same parent.
    std::optional<Node> first(Node container) const;
    std::optional<Node> next(Node child, Node container) const;
    // The name of an object's member.
    const QString &keyOf(Node member) const { return m_keys[m_nodes[member].key]; }
    // The member of an object by name.
    std::optional<Node> member(Node object, const QString &key) const;

    // The value as the project's tree (for readers that take one).
    JsonValue toJsonValue(Node node) const;

private:
    struct Entry {
        // One past the last value inside this one.
        Node end = 0;
        // The member's name in m_keys; -1 for an array element or the root.
        qint32 key = -1;
        // Listed containers: how many members or elements are read; texts and
        // containers kept as text: where the text starts.
        quint32 countOrOffset = 0;
        quint8 type = 0;
        quint8 flags = 0;
        // Booleans, integers and the length in bytes of a text; or the double.
        union {
            qint64 integer = 0;
            double number;
        };
    };
    static constexpr quint8 kEscaped = 0x1;
    static constexpr quint8 kNonAscii = 0x2;
    static constexpr quint8 kReplaced = 0x4;
    static constexpr quint8 kTextOnly = 0x8;

    class Parser;
    friend class Parser;
    struct Names;

    Node skipReplaced(Node node, Node container) const;
    QString decodeText(const Entry &entry) const;

    QByteArray m_owned;
    QByteArrayView m_text;
    std::vector<Entry> m_nodes;
    // Every member name once, in the order first met (kept across parses).
    QList<QString> m_keys;
    std::unique_ptr<Names> m_names;
};
