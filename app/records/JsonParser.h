#pragma once

#include "records/JsonValue.h"

#include <QtCore/QByteArrayView>
#include <QtCore/QHash>

#include <vector>

// A strict RFC 8259 reader over UTF-8 bytes: no comments, no trailing commas, no
// leading zeros, no control characters inside strings, nothing after the value.
// Integer literals that fit 64 bits stay exact; a literal with a fraction or an
// exponent (or one too large) becomes a double. Nesting deeper than the cap fails
// instead of exhausting the stack.
class JsonParser {
public:
    JsonParser(QByteArrayView utf8, int maxDepth);
    JsonValue parse();

private:
    JsonValue parseValue(int depth);
    JsonValue parseObject(int depth);
    JsonValue parseArray(int depth);
    QString parseString();
    QString parseEscapedString();
    QString plainString(QByteArrayView raw, bool ascii);
    JsonValue parseNumber();
    void expectWord(const char *word);
    uint parseHex4();
    void skipWhitespace();
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    [[noreturn]] void fail(const QString &problem) const;

    QByteArrayView m_text;
    qsizetype m_pos = 0;
    int m_maxDepth;
    // Short texts without escapes (member names, kinds, times, MIME types)
    // repeat from record to record: each is decoded once and then shared.
    QHash<QByteArrayView, QString> m_shared;
    // The members of the objects being read, innermost last.
    std::vector<JsonValue::Object::Member> m_members;
};
