// kestrano_htmlpaste: the HTML reader behind rich paste, a module the app
// opens on the first paste that carries markup (features/composer/
// RichPaste.cpp), so libxml2 is mapped only by runs that paste formatted
// text.
#include "features/composer/PastedText.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxUrlLength = 2048;
// Deeper markup is read as its text: a walk that deep would only risk the
// stack for nothing a person pasted on purpose.
constexpr int kMaxDepth = 200;

// Lower case, so tags can be compared with the lower-case names used below.
QString nameOf(const xmlNode *node)
{
    return node->name ? QString::fromUtf8(reinterpret_cast<const char *>(node->name)).toLower() : QString();
}

// A missing attribute gives nullopt, an empty one an empty string. xmlGetProp returns a copy that
// the caller must free.
std::optional<QString> attribute(const xmlNode *node, const char *name)
{
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    if (!value)
        return std::nullopt;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return text;
}

QString textContent(const xmlNode *node)
{
    xmlChar *value = xmlNodeGetContent(node);
    if (!value)
        return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return text;
}

bool isText(const xmlNode *node)
{
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// Searches depth first, so the match that starts earliest in the document wins; null when there is
// none.
const xmlNode *firstElementNamed(const xmlNode *node, const QString &name)
{
    for (const xmlNode *child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (nameOf(child) == name)
            return child;
        if (const xmlNode *found = firstElementNamed(child, name))
            return found;
    }
    return nullptr;
}

// The number of line breaks a tag asks for on either side: 2 leaves an empty line, 1 starts a new
// line and 0 keeps the tag inline. Builder::element adjusts this for lists and for paragraphs
// inside list items.
int tableWeight(const QString &tag)
{
    static const QSet<QString> heavy{u"p"_s,  u"h1"_s, u"h2"_s,         u"h3"_s,    u"h4"_s,
                                     u"h5"_s, u"h6"_s, u"blockquote"_s, u"table"_s, u"hr"_s};
    static const QSet<QString> light{u"div"_s,    u"li"_s,     u"tr"_s,      u"section"_s, u"article"_s,
                                     u"header"_s, u"footer"_s, u"dt"_s,      u"dd"_s,      u"figure"_s,
                                     u"main"_s,   u"aside"_s,  u"details"_s, u"summary"_s};
    if (heavy.contains(tag))
        return 2;
    return light.contains(tag) ? 1 : 0;
}

// True for a bold tag whose own style takes the boldness back. Blanks are removed first, so
// "font-weight : 400" matches while 700 does not.
bool normalWeight(const xmlNode *node)
{
    QString style = attribute(node, "style").value_or(QString());
    style.remove(QRegularExpression(u"\\s"_s));
    static const QRegularExpression normal(u"font-weight:(normal|[1-4]00)"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    return normal.match(style).hasMatch();
}

std::optional<QString> linkTarget(const xmlNode *node)
{
    // Only an absolute http or https address with a host and no user part becomes a link;
    // otherwise the link's text stays without an entity. The address is returned as written, apart
    // from the trimmed ends.
    const QString href = attribute(node, "href").value_or(QString()).trimmed();
    if (href.isEmpty() || href.size() > kMaxUrlLength)
        return std::nullopt;
    const QUrl url(href, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty() ||
        !url.userInfo().isEmpty())
        return std::nullopt;
    return href;
}

// Walks an HTML body into text and entities.
class Builder {
public:
    void walk(const xmlNode *node, int depth)
    {
        // Stops as soon as write has marked the output full. Comments and other node kinds are
        // passed over.
        for (const xmlNode *child = node->children; child && !m_full; child = child->next) {
            if (isText(child)) {
                write(textContent(child), false);
            } else if (child->type == XML_ELEMENT_NODE) {
                if (depth >= kMaxDepth)
                    write(textContent(child), false);
                else
                    element(child, depth + 1);
            }
        }
    }

    // Empty when the text would have grown past the longest markup read (list
    // markers and cell bars can make it longer than the markup), which
    // leaves the paste to the plain text.
    PastedText finish()
    {
        if (m_full)
            return {};
        // Entities that covered the trimmed blanks must be shortened too. A break still pending is
        // dropped, so the text does not end in requested line breaks.
        trimLine();
        clip(length());
        // Inner formats finish before outer ones, so the list is not in text order. With bold
        // around "ab" and italic on "b", italic (offset 1) is stored before bold (offset 0).
        // Entities with equal offsets keep the order they finished in.
        std::stable_sort(m_done.begin(), m_done.end(),
                         [](const TextEntity &a, const TextEntity &b) { return a.offset < b.offset; });
        return {m_out + m_line, m_done};
    }

private:
    // A format whose tag is still open. start stays -1 until the first text inside it is written.
    struct Open {
        QString type;
        std::optional<QString> url;
        std::optional<QString> language;
        qint64 start = -1;
    };

    qint64 length() const { return m_out.size() + m_line.size(); }

    void element(const xmlNode *node, int depth)
    {
        static const QSet<QString> skipped{u"script"_s, u"style"_s, u"head"_s,     u"title"_s,   u"meta"_s,
                                           u"button"_s, u"svg"_s,   u"template"_s, u"noscript"_s};
        const QString tag = nameOf(node);
        if (skipped.contains(tag))
            return;
        if (tag == u"br"_s) {
            // Each br adds one break, up to 2: "a", three br and "b" give one empty line between
            // them. Before any text it counts for nothing.
            if (length() > 0)
                m_pending = std::min(m_pending + 1, 2);
            return;
        }
        if (tag == u"pre"_s) {
            codeBlock(node);
            return;
        }
        const bool list = tag == u"ul"_s || tag == u"ol"_s;
        int weight = tableWeight(tag);
        // The outermost list is set off by an empty line; a nested list, or a paragraph inside an
        // item, only starts a new line.
        if (list)
            weight = m_lists.isEmpty() ? 2 : 1;
        else if (tag == u"p"_s && m_itemDepth > 0)
            weight = 1;
        requestBreak(weight);
        if (tag == u"td"_s || tag == u"th"_s) {
            // Any earlier element in the row puts a bar before this cell, so two cells read "a |
            // b" and the first has none.
            for (const xmlNode *before = node->prev; before; before = before->prev)
                if (before->type == XML_ELEMENT_NODE) {
                    write(u" | "_s, true);
                    break;
                }
        }
        if (tag == u"li"_s) {
            ++m_itemDepth;
            // An item outside any list gets no marker. The indent is two spaces for each outer
            // list, and an empty number means a bulleted list.
            if (!m_lists.isEmpty()) {
                QString marker = QString(u"  "_s).repeated(m_lists.size() - 1);
                std::optional<qint64> &number = m_lists.last();
                if (number)
                    marker += QString::number(++*number) + u". "_s;
                else
                    marker += u"- "_s;
                write(marker, true);
            }
            // The block now starts after the marker, so a paragraph that opens the item does not
            // push its text onto the next line.
            m_blockStart = length();
        }
        if (tag == u"ul"_s)
            m_lists.append(std::nullopt);
        if (tag == u"ol"_s) {
            bool ok = false;
            const int start = attribute(node, "start").value_or(QString()).trimmed().toInt(&ok);
            // Counted wider than the attribute: a start at either end of its
            // range still numbers the items after it.
            m_lists.append(qint64(ok ? start : 1) - 1);
        }
        const std::optional<Open> format = formatOf(node, tag);
        // m_open is a stack. The walk below adds and removes its own formats in pairs, so close
        // finds this one on top.
        if (format)
            m_open.append(*format);
        walk(node, depth);
        if (format)
            close();
        if (list)
            m_lists.removeLast();
        if (tag == u"li"_s)
            --m_itemDepth;
        // Only noted here; the break is written when more text follows, after the format has
        // closed, so entities do not cover it.
        requestBreak(weight);
    }

    static std::optional<Open> formatOf(const xmlNode *node, const QString &tag)
    {
        if ((tag == u"b"_s || tag == u"strong"_s) && !normalWeight(node))
            return Open{u"bold"_s};
        // Headings have no type of their own and become bold text.
        if (tag.size() == 2 && tag.startsWith(u'h') && tag[1] >= u'1' && tag[1] <= u'6')
            return Open{u"bold"_s};
        if (tag == u"i"_s || tag == u"em"_s)
            return Open{u"italic"_s};
        if (tag == u"code"_s)
            return Open{u"code"_s};
        // A refused address gives no format at all.
        if (tag == u"a"_s)
            if (const std::optional<QString> url = linkTarget(node))
                return Open{u"text_link"_s, url};
        return std::nullopt;
    }

    void codeBlock(const xmlNode *pre)
    {
        requestBreak(1);
        const xmlNode *code = firstElementNamed(pre, u"code"_s);
        static const QRegularExpression languagePattern(u"(?:^|\\s)(?:language|lang)-([\\w+#.-]{1,32})"_s);
        std::optional<QString> language;
        // The class of the code element is preferred to that of pre. "language-cpp" gives "cpp"
        // and "lang-c++" gives "c++".
        for (const xmlNode *from : {code, pre}) {
            if (!from)
                continue;
            const QRegularExpressionMatch match =
                languagePattern.match(attribute(from, "class").value_or(QString()));
            if (match.hasMatch()) {
                language = match.captured(1);
                break;
            }
        }
        QString text = textContent(code ? code : pre);
        text.replace(u"\r\n"_s, u"\n"_s);
        // Only line ends are dropped at the front, so the indent of the first code line survives:
        // a newline, two spaces and "x" become two spaces and "x". At the back all blanks go.
        qsizetype lead = 0;
        while (lead < text.size() && (text[lead] == u'\n' || text[lead] == u'\r'))
            ++lead;
        text = text.mid(lead);
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        if (!text.isEmpty()) {
            m_open.append(Open{u"pre"_s, std::nullopt, language});
            // Raw, so the spaces and line ends inside the code are kept. Blank code gets no
            // entity.
            write(text, true);
            close();
        }
        requestBreak(1);
    }

    void requestBreak(int weight)
    {
        // Nothing written since the block began means there is nothing to break away from, so
        // nested openings such as div in div add no lines. Requests are combined by their maximum,
        // not added: 2 after a paragraph and 1 before a div stay 2.
        if (weight > 0 && length() > m_blockStart)
            m_pending = std::max(m_pending, weight);
    }

    void close()
    {
        // Takes the innermost format. One that saw no text, or whose text was all cut off, leaves
        // no entity.
        const Open open = m_open.takeLast();
        if (open.start >= 0 && open.start < length()) {
            TextEntity entity;
            entity.type = open.type;
            entity.offset = open.start;
            entity.length = length() - open.start;
            entity.url = open.url;
            entity.language = open.language;
            m_done.append(entity);
        }
    }

    void trimLine()
    {
        while (!m_line.isEmpty() && (m_line.back() == u' ' || m_line.back() == u'\t'))
            m_line.chop(1);
    }

    // Finished entities end where the output ended when they closed, and the
    // output shrinks only by the trim that comes before a clip: their ends
    // rise in the order they finished, so only the last few reach past a cut
    // and the walk back stops at the first that does not.
    void clip(qint64 at)
    {
        // Cuts entities back to the position at. With at = 2, one covering 0 to 3 shrinks to
        // length 2, and one starting at 2 is dropped. The survivors are moved together so that
        // finishing order is kept, which the next walk back relies on.
        qsizetype first = m_done.size();
        while (first > 0 && m_done[first - 1].offset + m_done[first - 1].length > at)
            --first;
        qsizetype kept = first;
        for (qsizetype i = first; i < m_done.size(); ++i) {
            if (m_done[i].offset >= at)
                continue;
            m_done[i].length = at - m_done[i].offset;
            if (i != kept)
                m_done[kept] = m_done[i];
            ++kept;
        }
        m_done.resize(kept);
        // Open formats must not start past the cut either, or they would miss the text written
        // next.
        for (Open &open : m_open)
            if (open.start > at)
                open.start = at;
    }

    // All text goes through here. Unless raw, runs of blanks become one space, as a browser shows
    // them; raw text such as markers, cell bars and code is kept exactly.
    void write(QString text, bool raw)
    {
        if (!raw) {
            static const QRegularExpression blanks(u"[ \\t\\r\\n\\f]+"_s);
            text.replace(blanks, u" "_s);
            // A lone space next to a break or another space is dropped before the break is
            // written, so the blanks between two paragraph tags do not use it up.
            if (text == u" "_s && (m_pending > 0 || m_line.isEmpty() || m_line.endsWith(u' ')))
                return;
        }
        if (text.isEmpty() || m_full)
            return;
        // Pending breaks count towards the limit. Once full, later writes are ignored and finish
        // returns an empty result.
        if (length() + m_pending + text.size() > PastedText::kMaxHtmlLength) {
            m_full = true;
            return;
        }
        // Requested breaks are written only between two pieces of text. Blanks at the end of the
        // old line go first, and clip keeps the entities in step with the shorter text.
        if (m_pending > 0 && length() > 0) {
            trimLine();
            clip(length());
            m_out += m_line + QString(u"\n"_s).repeated(m_pending);
            m_line.clear();
            m_blockStart = m_out.size();
        }
        m_pending = 0;
        // Joins text across tags without doubled spaces: "a " followed by " b" gives "a b".
        if (!raw && text.startsWith(u' ') && (m_line.isEmpty() || m_line.endsWith(u' '))) {
            text.remove(0, 1);
            if (text.isEmpty())
                return;
        }
        // Set after the break and the dropped space, so a format starts at its first visible
        // character.
        for (Open &open : m_open)
            if (open.start < 0)
                open.start = length();
        const QStringList pieces = text.split(u'\n');
        // Only the last piece stays in m_line, so trimLine can touch just the current line. "a"
        // and "b" split by a line end leave "a" with its line end in m_out and "b" in m_line.
        m_line += pieces.first();
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            m_out += m_line + u'\n';
            m_line = pieces[i];
        }
    }

    // Finished lines. Together with m_line this is the whole output, and offsets count over both.
    QString m_out;
    QString m_line;
    // Where the text of the current block begins; requestBreak compares the length with it.
    qint64 m_blockStart = 0;
    // Line breaks asked for but not yet written, from 0 to 2.
    int m_pending = 0;
    int m_itemDepth = 0;
    bool m_full = false;
    QList<TextEntity> m_done;
    QList<Open> m_open;
    // One entry for each open list: the last number used, or nothing for bullets.
    QList<std::optional<qint64>> m_lists;
};

struct DocumentFree {
    void operator()(xmlDoc *document) const { xmlFreeDoc(document); }
};

} // namespace

// The text and entities of markup that starts at its first '<' and holds no
// NUL (the app trims it so); an empty text when no body is found.
extern "C" __attribute__((visibility("default"))) void kestrano_html_to_pasted(const QString *markup,
                                                                               PastedText *out)
{
    const QByteArray bytes = markup->toUtf8();
    static std::once_flag initialised;
    // The library's global setup runs once, even if several threads call at the same time.
    std::call_once(initialised, [] { xmlInitParser(); });
    // The length parameter is an int, so the size is capped. The options let the parser go on
    // through broken markup, keep it from printing messages and forbid network access.
    const std::unique_ptr<xmlDoc, DocumentFree> document(
        htmlReadMemory(bytes.constData(), int(std::min<qsizetype>(bytes.size(), INT_MAX)), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
    *out = {};
    if (!document)
        return;
    const xmlNode *root = xmlDocGetRootElement(document.get());
    const xmlNode *body = nullptr;
    // The body is the root or a direct child of it. Without one the result stays empty.
    if (root && nameOf(root) == u"body"_s)
        body = root;
    for (const xmlNode *child = root ? root->children : nullptr; child && !body; child = child->next)
        if (child->type == XML_ELEMENT_NODE && nameOf(child) == u"body"_s)
            body = child;
    if (!body)
        return;
    // The builder copies all text into its own strings, so the result does not depend on the
    // document, which is freed on return.
    Builder builder;
    builder.walk(body, 0);
    *out = builder.finish();
}
