#pragma once

#include "records/TextEntity.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

// The text of a message with its formatting and links: the server's entities
// (bold, italic, code, pre, spoiler, text_link, url, email, phone, mention)
// plus the addresses found in the text, cut into runs that a painter can
// style and a click can resolve. Preformatted spans are lifted out as code
// blocks. Built once per text; what a view keeps is the result.
class LinkifiedText {
public:
    // One run of text with one look.
    struct Segment {
        int start = 0; // UTF-16 offset in the whole text
        int length = 0;
        bool bold = false;
        bool italic = false;
        bool code = false;
        // The offsets of the spoilers covering the run: it stays hidden until
        // every one of them is revealed.
        QList<int> spoilers;
        int link = -1; // the index of the link entity in entities(), or -1

        // The covering spoilers not among the revealed offsets.
        QList<int> hiddenBy(const QSet<int> &revealed) const;
    };
    // A stretch of the text: inline runs, or one code block.
    struct Block {
        int start = 0;
        int end = 0;
        bool code = false;
        QString language;
        QList<Segment> segments; // inline blocks only
    };

    LinkifiedText() = default;
    // entities: the message's own list; none means every kind is found in the text.
    LinkifiedText(QString text, const std::optional<QList<TextEntity>> &entities);

    const QString &text() const { return m_text; }
    // The entities in use: chosen and filtered, in list order.
    const QList<TextEntity> &entities() const { return m_entities; }
    const QList<Block> &blocks() const { return m_blocks; }
    // The shown text of an entity.
    QString textOf(const TextEntity &entity) const;

    // Emails, web addresses, public-name mentions and phone numbers found in
    // the text, in text order, without url, user id or language.
    static QList<TextEntity> detectEntities(const QString &text);
    // The given list followed by the found emails and phones that overlap none
    // of it; without a list, everything found.
    static QList<TextEntity> entitiesFor(const QString &text,
                                         const std::optional<QList<TextEntity>> &entities);
    // Spans inside the text; a mention without a user id must start at "@".
    static bool keep(const TextEntity &entity, const QString &text);
    // What a click on the entity opens, or none (mentions, formatting, an
    // address that does not parse).
    static std::optional<QUrl> entityUri(const TextEntity &entity, const QString &text);
    // The end of a found web address once trailing punctuation and unbalanced
    // closing parentheses are cut.
    static int trimUrlEnd(const QString &text, int start, int end);
    static bool isLinkKind(const QString &type);

private:
    void buildBlocks();
    QList<Segment> inlineRuns(int from, int to, const QList<int> &inlineEntities) const;

    QString m_text;
    QList<TextEntity> m_entities;
    QList<Block> m_blocks;
};
