/*
 * Parses JSON text in one pass into a flat list of nodes, where a container is followed by its
 * descendants and its end index tells where they stop. Texts stay in the source bytes as offset
 * and length until decodeText is asked for them, while member names are stored once and referred
 * to by id. Containers below a chosen depth are checked but kept as raw text, which toJsonValue
 * parses when it is needed. The source bytes must therefore stay in place for as long as the tape
 * is read.
 */
#include "records/JsonTape.h"

#include "records/JsonTypeError.h"

#include <cmath>
#include <limits>

namespace JsonTapeText {

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads up to four bytes without a bounds check, so the caller must first know that they lie
// inside the text.
bool isHex4(const char *at)
{
    return isHex(at[0]) && isHex(at[1]) && isHex(at[2]) && isHex(at[3]);
}

// Expects digits already accepted by isHex4. Setting bit 0x20 folds upper case to lower, so 'F'
// and 'f' both give 15; "00e9" gives 0xE9.
char16_t hex4(const char *at)
{
    char16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = at[i];
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = char16_t(value * 16 + digit);
    }
    return value;
}

// The length of the UTF-8 sequence at `at` (its lead byte at least 0x80), or
// 0 when it is not well-formed UTF-8 (overlong, a surrogate, beyond
// U+10FFFF, or cut short).
int utf8Length(const uchar *at, const uchar *end)
{
    const uchar lead = at[0];
    int length;
    // The smallest code point that needs this many bytes; a smaller result is an overlong form.
    uint lowest;
    uint code;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
    // is not read past.
    if (end - at < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((at[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
        // 0xE9.
        code = (code << 6) | (at[i] & 0x3F);
    }
    // The lead byte alone does not settle validity: E0 80 80 yields 0, below 0x800, and F4 90 80
    // 80 yields 0x110000, beyond the last code point.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
        return 0;
    return length;
}

// Member names, each stored once; a name is found by its bytes.
class KeyTable {
public:
    // The slot count starts at 64 and only doubles, so it stays a power of two and size - 1 works
    // as a mask for the hash.
    KeyTable() : m_slots(64, -1) {}

    // The id of the name with these bytes; decode() gives the text of a new one.
    template <typename Decode> qint32 idOf(QList<QString> &keys, QByteArrayView utf8, Decode &&decode)
    {
        // Open addressing: the search starts at the masked hash and steps to the next slot until
        // it meets the same bytes or an empty slot. It ends because grow() keeps at least half of
        // the slots empty.
        const quint32 hash = hashOf(utf8);
        quint32 slot = hash & quint32(m_slots.size() - 1);
        while (m_slots[slot] >= 0) {
            const qint32 id = m_slots[slot];
            if (m_bytes[id] == utf8)
                return id;
            slot = (slot + 1) & quint32(m_slots.size() - 1);
        }
        // The id is the index in both keys and m_bytes, so the two lists must grow together and a
        // caller must pass the same keys list each time.
        const qint32 id = qint32(keys.size());
        keys.append(decode());
        m_bytes.append(utf8.toByteArray());
        m_slots[slot] = id;
        // The 33rd name makes 66 > 64, so the table doubles to 128 slots.
        if (m_bytes.size() * 2 > qsizetype(m_slots.size()))
            grow();
        return id;
    }

private:
    static quint32 hashOf(QByteArrayView bytes)
    {
        quint32 hash = 2166136261u;
        // The cast to uchar keeps bytes from 0x80 up from being sign-extended, so the hash does
        // not depend on whether char is signed. The multiplication wraps at 32 bits.
        for (const char c : bytes)
            hash = (hash ^ uchar(c)) * 16777619u;
        return hash;
    }

    void grow()
    {
        // A slot depends on the table size, so every name is placed anew; the ids themselves do
        // not change, and nodes that hold them stay valid.
        m_slots.assign(m_slots.size() * 2, -1);
        for (qint32 id = 0; id < qint32(m_bytes.size()); ++id) {
            quint32 slot = hashOf(m_bytes[id]) & quint32(m_slots.size() - 1);
            while (m_slots[slot] >= 0)
                slot = (slot + 1) & quint32(m_slots.size() - 1);
            m_slots[slot] = id;
        }
    }

    // The bytes of each name as written (escapes decoded).
    QList<QByteArray> m_bytes;
    // Name ids by hash position, -1 where a slot is empty.
    std::vector<qint32> m_slots;
};

} // namespace JsonTapeText

// Working state that belongs to the tape rather than to one Parser, so names keep their ids and
// the buffers keep their memory from one parse to the next.
struct JsonTape::Names {
    JsonTapeText::KeyTable table;
    // Per name: 1 + the object in which it was last seen (dropRepeatedNames).
    std::vector<Node> seenIn;
    // Scratch list of the direct members of the object being checked. One list is enough, since
    // dropRepeatedNames does not recurse.
    std::vector<Node> members;
};

// A recursive descent parser that writes straight into the tape's node list. Each parse method
// starts with m_at on the first byte of its value and leaves it just past the last; errors leave
// by exception.
class JsonTape::Parser {
public:
    Parser(JsonTape &tape, int listedDepth)
        : m_tape(tape), m_names(*tape.m_names), m_begin(tape.m_text.data()), m_at(m_begin),
          m_end(m_begin + tape.m_text.size()), m_listedDepth(listedDepth)
    {
        // Offsets and lengths of texts are stored in 32 bits; this limit is what makes the later
        // casts to quint32 lossless.
        if (tape.m_text.size() > qsizetype(std::numeric_limits<quint32>::max()))
            fail("document too large");
        tape.m_nodes.clear();
        // Node numbers start again at 0 for each document, so marks left by an earlier one could
        // be mistaken for marks of this one.
        std::fill(m_names.seenIn.begin(), m_names.seenIn.end(), Node(0));
    }

    void parse()
    {
        // The byte-order mark is stepped over, but m_begin stays put, so offsets and error
        // positions still count it.
        if (m_end - m_at >= 3 && QByteArrayView(m_at, 3) == "\xEF\xBB\xBF")
            m_at += 3;
        skipWhitespace();
        // Key -1 means that the value has no name; the root and list elements use it.
        parseValue(-1, 0);
        skipWhitespace();
        if (m_at != m_end)
            fail("unexpected text after the JSON value");
    }

private:
    [[noreturn]] void fail(const char *problem) const
    {
        throw JsonTypeError(
            QString(),
            QStringLiteral("invalid JSON at byte %1: %2").arg(m_at - m_begin).arg(QLatin1String(problem)));
    }

    void skipWhitespace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    // Appends a node and returns its index rather than a reference, because a later push may move
    // the whole list. The caller still has to set end.
    Node push(qint32 key, Type type)
    {
        // Stopping below the largest Node value leaves room for node + 1, which is used as an end
        // index and as a mark in seenIn.
        if (m_tape.m_nodes.size() >= std::numeric_limits<Node>::max())
            fail("document too large");
        Entry &entry = m_tape.m_nodes.emplace_back();
        entry.key = key;
        entry.type = quint8(type);
        return Node(m_tape.m_nodes.size() - 1);
    }

    // The depth is the number of containers already open around this value. With a listed depth of
    // 1 the root container is listed (0 + 1 is not above 1), while a container directly inside it
    // is kept as text.
    void parseValue(qint32 key, int depth)
    {
        if (m_at == m_end)
            fail("unexpected end");
        switch (*m_at) {
        case '{':
        case '[':
            if (depth + 1 > m_listedDepth)
                keepAsText(key, depth + 1);
            else if (*m_at == '{')
                parseObject(key, depth + 1);
            else
                parseArray(key, depth + 1);
            return;
        case '"':
            parseText(key);
            return;
        case 't':
            word("true", key, Type::Bool, 1);
            return;
        case 'f':
            word("false", key, Type::Bool, 0);
            return;
        case 'n':
            word("null", key, Type::Null, 0);
            return;
        default:
            // Any other character comes here too: readNumber then finds an empty run, whose
            // conversion fails as "illegal number".
            parseNumber(key);
        }
    }

    void word(QByteArrayView text, qint32 key, Type type, qint64 value)
    {
        expectWord(text);
        const Node node = push(key, type);
        m_tape.m_nodes[node].integer = value;
        m_tape.m_nodes[node].end = node + 1;
    }

    // Must run after the last descendant was pushed, since the current size of the list becomes
    // the container's end.
    void finish(Node node, quint32 count)
    {
        Entry &entry = m_tape.m_nodes[node];
        entry.end = Node(m_tape.m_nodes.size());
        entry.countOrOffset = count;
    }

    // A container listed as its checked text only.
    void keepAsText(qint32 key, int depth)
    {
        const Node node = push(key, *m_at == '{' ? Type::Object : Type::Array);
        const char *start = m_at;
        // checkValue adds the level of the container itself, hence depth - 1. It pushes no node,
        // so the index taken above is still the last one.
        checkValue(depth - 1);
        Entry &entry = m_tape.m_nodes[node];
        entry.flags = kTextOnly;
        entry.countOrOffset = quint32(start - m_begin);
        // The length covers both brackets, so textOf() returns a complete JSON value that can be
        // parsed by itself.
        entry.integer = m_at - start;
        // With no nodes listed inside, first() and member() find nothing here; toJsonValue opens
        // the content by parsing the text.
        entry.end = node + 1;
    }

    // The grammar of parseValue without listing anything.
    void checkValue(int depth)
    {
        if (m_at == m_end)
            fail("unexpected end");
        switch (*m_at) {
        case '{':
            checkContainer(depth + 1, '}', true);
            return;
        case '[':
            checkContainer(depth + 1, ']', false);
            return;
        case '"': {
            quint32 offset = 0;
            quint32 size = 0;
            scanText(offset, size);
            return;
        }
        case 't':
            expectWord("true");
            return;
        case 'f':
            expectWord("false");
            return;
        case 'n':
            expectWord("null");
            return;
        default: {
            // The number is thrown away, but reading it applies the same syntax and range checks
            // as for a listed one.
            Entry scratch;
            readNumber(scratch);
        }
        }
    }

    // Checks an object or a list, with members telling whether names are expected. Repeated names
    // are not looked for here; they are settled when the kept text is parsed.
    void checkContainer(int depth, char close, bool members)
    {
        // The cap also holds for text that is not listed, because checking it recurses just as
        // parsing does.
        if (depth > maxDepth)
            fail("nested too deeply");
        ++m_at;
        skipWhitespace();
        // An empty container is settled before the loop, so the loop can demand a value after each
        // comma and "[1,]" fails.
        if (m_at != m_end && *m_at == close) {
            ++m_at;
            return;
        }
        for (;;) {
            skipWhitespace();
            if (members) {
                if (m_at == m_end || *m_at != '"')
                    fail("expected a member name");
                quint32 offset = 0;
                quint32 size = 0;
                scanText(offset, size);
                skipWhitespace();
                if (m_at == m_end || *m_at != ':')
                    fail("expected ':'");
                ++m_at;
                skipWhitespace();
            }
            checkValue(depth);
            skipWhitespace();
            if (m_at == m_end)
                fail("unexpected end");
            const char c = *m_at++;
            if (c == close)
                return;
            if (c != ',')
                fail("expected a separator");
        }
    }

    void expectWord(QByteArrayView text)
    {
        // startsWith compares within the bytes that are left, so a cut-off "tru" fails. A tail as
        // in "truex" is refused by whoever expects the next separator or the end.
        if (!QByteArrayView(m_at, m_end - m_at).startsWith(text))
            fail("unexpected character");
        m_at += text.size();
    }

    void parseArray(qint32 key, int depth)
    {
        if (depth > maxDepth)
            fail("nested too deeply");
        // The list's node goes in before its elements, so the first child is at node + 1. For
        // [1,[2,3]] the nodes are 0 (outer), 1, 2 (inner), 3 and 4; both lists end at 5, and the
        // outer count is 2.
        const Node node = push(key, Type::Array);
        ++m_at; // '['
        skipWhitespace();
        quint32 count = 0;
        if (m_at != m_end && *m_at == ']') {
            ++m_at;
            finish(node, count);
            return;
        }
        for (;;) {
            skipWhitespace();
            parseValue(-1, depth);
            ++count;
            skipWhitespace();
            if (m_at == m_end)
                fail("unexpected end");
            const char c = *m_at++;
            if (c == ']')
                break;
            if (c != ',')
                fail("expected ',' or ']'");
        }
        finish(node, count);
    }

    void parseObject(qint32 key, int depth)
    {
        if (depth > maxDepth)
            fail("nested too deeply");
        const Node node = push(key, Type::Object);
        ++m_at; // '{'
        skipWhitespace();
        quint32 count = 0;
        if (m_at != m_end && *m_at == '}') {
            ++m_at;
            finish(node, count);
            return;
        }
        for (;;) {
            skipWhitespace();
            if (m_at == m_end || *m_at != '"')
                fail("expected a member name");
            // A name gets no node of its own; its id is stored in the node of the value that
            // follows.
            const qint32 name = parseKey();
            skipWhitespace();
            if (m_at == m_end || *m_at != ':')
                fail("expected ':'");
            ++m_at;
            skipWhitespace();
            parseValue(name, depth);
            ++count;
            skipWhitespace();
            if (m_at == m_end)
                fail("unexpected end");
            const char c = *m_at++;
            if (c == '}')
                break;
            if (c != ',')
                fail("expected ',' or '}'");
        }
        // finish() comes first because dropRepeatedNames walks up to the object's end. For
        // {"a":1,"a":2} the count is then lowered from 2 to 1.
        finish(node, count);
        m_tape.m_nodes[node].countOrOffset -= dropRepeatedNames(node);
    }

    // Marks every member whose name comes again later in the object as
    // replaced; how many were.
    quint32 dropRepeatedNames(Node object)
    {
        std::vector<Entry> &nodes = m_tape.m_nodes;
        std::vector<Node> &seenIn = m_names.seenIn;
        // New names may have been added since the last object; their entries start at 0, meaning
        // not seen.
        if (seenIn.size() < std::size_t(m_tape.m_keys.size()))
            seenIn.resize(std::size_t(m_tape.m_keys.size()), 0);
        // Walked from the last member back, so the last of a name is kept.
        std::vector<Node> &members = m_names.members;
        members.clear();
        // Jumping from end to end visits the direct members and passes over whatever is nested in
        // them.
        for (Node child = object + 1; child < nodes[object].end; child = nodes[child].end)
            members.push_back(child);
        quint32 replaced = 0;
        for (auto it = members.rbegin(); it != members.rend(); ++it) {
            // The mark is the object's number plus one, so 0 stays free for "not seen". Inner
            // objects finish their walk before the outer one starts and leave other numbers, so
            // nothing has to be cleared in between.
            Node &seen = seenIn[std::size_t(nodes[*it].key)];
            if (seen == object + 1) {
                // The flag is added to those already set, because the node may also be marked as
                // escaped or as text only.
                nodes[*it].flags |= kReplaced;
                ++replaced;
            }
            seen = object + 1;
        }
        return replaced;
    }

    // Scans a text from its opening quote; its bytes lie between offset and
    // the closing quote.
    quint8 scanText(quint32 &offset, quint32 &size)
    {
        ++m_at; // '"'
        const char *start = m_at;
        quint8 flags = 0;
        for (;;) {
            if (m_at == m_end)
                fail("unterminated string");
            const uchar c = uchar(*m_at);
            if (c == '"')
                break;
            if (c == '\\') {
                // The flags let decodeText choose the cheapest decoding: plain ASCII, UTF-8, or a
                // walk through the escapes.
                flags |= kEscaped;
                scanEscape();
            } else if (c >= 0x80) {
                const int length = JsonTapeText::utf8Length(reinterpret_cast<const uchar *>(m_at),
                                                            reinterpret_cast<const uchar *>(m_end));
                if (length == 0)
                    fail("invalid UTF-8 string");
                flags |= kNonAscii;
                m_at += length;
            } else {
                ++m_at;
            }
        }
        offset = quint32(start - m_begin);
        // This counts source bytes, not characters: the escape \n counts as 2.
        size = quint32(m_at - start);
        ++m_at; // '"'
        return flags;
    }

    // Only checks the escape and steps over it. decodeText reads the same bytes later without
    // checks of its own and relies on this.
    void scanEscape()
    {
        ++m_at; // '\'
        if (m_at == m_end)
            fail("unterminated string");
        switch (*m_at) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            ++m_at;
            return;
        case 'u':
            // The 5 bytes are the 'u' and its four digits; the length test must come first, since
            // isHex4 does not look for the end.
            if (m_end - m_at < 5 || !JsonTapeText::isHex4(m_at + 1))
                fail("bad \\u escape");
            m_at += 5;
            return;
        default:
            // As Qt reads it: any other escaped byte stands for the character
            // of that code (so a byte from 0x80 up is a Latin-1 character).
            ++m_at;
        }
    }

    void parseText(qint32 key)
    {
        const Node node = push(key, Type::String);
        quint32 offset = 0;
        quint32 size = 0;
        const quint8 flags = scanText(offset, size);
        Entry &entry = m_tape.m_nodes[node];
        entry.countOrOffset = offset;
        entry.integer = size;
        entry.flags = flags;
        entry.end = node + 1;
    }

    qint32 parseKey()
    {
        quint32 offset = 0;
        quint32 size = 0;
        const quint8 flags = scanText(offset, size);
        // A stand-alone entry, so that decodeText can be used for a name that has no node.
        Entry text;
        text.countOrOffset = offset;
        text.integer = size;
        text.flags = flags;
        const QByteArrayView raw(m_begin + offset, size);
        if (flags & kEscaped) {
            const QString name = m_tape.decodeText(text);
            return m_names.table.idOf(m_tape.m_keys, name.toUtf8(), [&name] { return name; });
        }
        // Without escapes the source bytes are the lookup key, and the name is decoded only the
        // first time it appears.
        return m_names.table.idOf(m_tape.m_keys, raw, [&] { return m_tape.decodeText(text); });
    }

    // Skips digits; whether there were any.
    bool digits()
    {
        const char *from = m_at;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        return m_at != from;
    }

    void parseNumber(qint32 key)
    {
        const Node node = push(key, Type::Integer);
        // The reference into the list stays valid because readNumber pushes nothing; it also
        // replaces the provisional Integer type where needed.
        readNumber(m_tape.m_nodes[node]);
        m_tape.m_nodes[node].end = node + 1;
    }

    // Reads a number into entry, as an integer or a double. Like Qt's
    // parser it takes the longest run of the number's characters and lets
    // the conversion judge it: "4.", ".5" and "1.e3" are numbers, "1e" and
    // "-" are not.
    void readNumber(Entry &entry)
    {
        const char *start = m_at;
        bool integral = true;
        // The first byte is read without a check, so callers must have ruled out the end of the
        // text.
        if (*m_at == '-')
            ++m_at;
        // A leading zero is taken alone: "01" reads as 0, and the caller then stumbles over the 1.
        if (m_at != m_end && *m_at == '0')
            ++m_at;
        else
            digits();
        if (m_at != m_end && *m_at == '.') {
            ++m_at;
            // For "4." integral stays true, the integer conversion refuses the dot, and the double
            // conversion below yields 4.
            if (digits())
                integral = false;
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            integral = false;
            ++m_at;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            digits();
        }
        const QByteArrayView literal(start, m_at - start);
        entry.type = quint8(Type::Integer);
        bool ok = false;
        if (integral) {
            const qint64 value = literal.toLongLong(&ok);
            if (ok) {
                entry.integer = value;
                return;
            }
        }
        // Qt's conversions ignore the C locale (a decimal comma would break strtod).
        const double value = literal.toDouble(&ok);
        // A number too large for a double, such as 1e400, is refused rather than stored as
        // infinity.
        if (!ok || !std::isfinite(value))
            fail("illegal number");
        // A whole number in range is an integer, as Qt reads it.
        if (value == std::trunc(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
            // So 1.5e1 is stored as the integer 15, whereas 9223372036854775808 (2^63) fails the
            // range test and stays a double.
            entry.integer = qint64(value);
            return;
        }
        entry.type = quint8(Type::Double);
        entry.number = value;
    }

    JsonTape &m_tape;
    Names &m_names;
    const char *m_begin;
    const char *m_at;
    const char *m_end;
    int m_listedDepth;
};

JsonTape::JsonTape() : m_names(std::make_unique<Names>())
{
}

JsonTape::JsonTape(QByteArray utf8, int listedDepth)
    : m_owned(std::move(utf8)), m_names(std::make_unique<Names>())
{
    // The view must point into the tape's own copy, not into the argument, which has been moved
    // from.
    m_text = m_owned;
    // A document of short values has about one value per 12 bytes.
    m_nodes.reserve(std::size_t(m_text.size() / 12 + 16));
    Parser(*this, listedDepth).parse();
}

// Defined here, where Names is a complete type, as unique_ptr needs for deleting it.
JsonTape::~JsonTape() = default;

// Reads the caller's bytes without copying them, so they must outlive the use of the tape. Nodes
// of the previous document are dropped, but known names keep their ids. If this throws, the tape
// holds an unfinished list that should not be read.
void JsonTape::parse(QByteArrayView utf8, int listedDepth)
{
    m_owned.clear();
    m_text = utf8;
    Parser(*this, listedDepth).parse();
}

// Meant for strings and containers kept as text; in a listed container the same field holds the
// member count instead of an offset.
QByteArrayView JsonTape::textOf(Node node) const
{
    return m_text.sliced(m_nodes[node].countOrOffset, qsizetype(m_nodes[node].integer));
}

QString JsonTape::decodeText(const Entry &entry) const
{
    const char *at = m_text.data() + entry.countOrOffset;
    const qsizetype size = qsizetype(entry.integer);
    QString text;
    if (!(entry.flags & kEscaped)) {
        text = (entry.flags & kNonAscii) ? QString::fromUtf8(at, size) : QString::fromLatin1(at, size);
    } else {
        text.reserve(size);
        const char *end = at + size;
        const char *run = at;
        while (at != end) {
            if (*at != '\\') {
                ++at;
                continue;
            }
            // Bytes gathered since the last escape are decoded together, so multi-byte characters
            // are not split.
            text += QString::fromUtf8(run, at - run);
            // Reading past the backslash needs no check, because scanText has already accepted the
            // whole escape.
            const char escape = at[1];
            at += 2;
            switch (escape) {
            case 'b':
                text += QLatin1Char('\b');
                break;
            case 'f':
                text += QLatin1Char('\f');
                break;
            case 'n':
                text += QLatin1Char('\n');
                break;
            case 'r':
                text += QLatin1Char('\r');
                break;
            case 't':
                text += QLatin1Char('\t');
                break;
            case 'u':
                // Each escape is one UTF-16 unit, as Qt keeps it: a pair joins
                // by itself and a lone half stays as it is.
                text += QChar(JsonTapeText::hex4(at));
                at += 4;
                break;
            default: // '"', '\\', '/' and any other byte stand for the character of that code
                text += QLatin1Char(escape);
            }
            run = at;
        }
        // Adds what follows the last escape; an empty run adds nothing.
        text += QString::fromUtf8(run, end - run);
    }
    // Present but empty, not missing.
    if (text.isNull())
        text = QString(QLatin1String(""));
    return text;
}

QString JsonTape::toString(Node node) const
{
    // The node must be a string: its type is not checked, and other kinds use these fields
    // differently.
    return decodeText(m_nodes[node]);
}

JsonTape::Node JsonTape::skipReplaced(Node node, Node container) const
{
    // Following end skips a replaced member with everything inside it. The result may be the
    // container's end, which callers must test for.
    while (node < m_nodes[container].end && (m_nodes[node].flags & kReplaced))
        node = m_nodes[node].end;
    return node;
}

std::optional<JsonTape::Node> JsonTape::first(Node container) const
{
    // Children start right after the container. For a scalar or an empty container end is also
    // node + 1, so there is no first child.
    const Node node = skipReplaced(container + 1, container);
    if (node >= m_nodes[container].end)
        return std::nullopt;
    return node;
}

std::optional<JsonTape::Node> JsonTape::next(Node child, Node container) const
{
    // The child must be a direct child of this container; its end is where the next sibling
    // starts.
    const Node node = skipReplaced(m_nodes[child].end, container);
    if (node >= m_nodes[container].end)
        return std::nullopt;
    return node;
}

std::optional<JsonTape::Node> JsonTape::member(Node object, const QString &key) const
{
    if (!isObject(object))
        return std::nullopt;
    // A linear search by text. Replaced members are skipped by the walk, so a repeated name gives
    // its last value.
    for (std::optional<Node> child = first(object); child; child = next(*child, object)) {
        if (keyOf(*child) == key)
            return child;
    }
    return std::nullopt;
}

JsonValue JsonTape::toJsonValue(Node node) const
{
    const Entry &entry = m_nodes[node];
    switch (Type(entry.type)) {
    case Type::Null:
        return {};
    case Type::Bool:
        return entry.integer != 0;
    case Type::Integer:
        return entry.integer;
    case Type::Double:
        return entry.number;
    case Type::String:
        return decodeText(entry);
    case Type::Array: {
        // The kept text is copied into a temporary tape of its own, whose root is node 0; the
        // result is built before that tape goes away.
        if (entry.flags & kTextOnly)
            return JsonTape(textOf(node).toByteArray()).toJsonValue(0);
        JsonValue::Array items;
        items.reserve(entry.countOrOffset);
        for (std::optional<Node> child = first(node); child; child = next(*child, node))
            items.append(toJsonValue(*child));
        return items;
    }
    case Type::Object: {
        if (entry.flags & kTextOnly)
            return JsonTape(textOf(node).toByteArray()).toJsonValue(0);
        JsonValue::Object members;
        // The count no longer includes replaced members, so it matches what the loop inserts.
        members.reserve(entry.countOrOffset);
        for (std::optional<Node> child = first(node); child; child = next(*child, node))
            members.insert(keyOf(*child), toJsonValue(*child));
        return members;
    }
    }
    return {};
}
