/*
 * Turns HTML text into a tree of nodes by means of regular expressions, and answers a small XPath
 * dialect on that tree. A parse cuts the text into chunks, splits each into a tag, its attributes
 * and the text behind it, and adds nodes under a current parent that moves down at opening tags
 * and up at matching closing ones. Closing tags, comments and texts are nodes of their own, so
 * searches and path building have to tell them apart. What goes wrong during a parse is noted in
 * the tree's fParseErr, while input without tags and malformed queries throw EkqDomError. Nodes
 * own their children, so node pointers in results last only as long as the tree.
 */
#include "library/dom_tree.h"

#include "core/text_segmentation.h"

// Must precede the include: it selects the 16-bit functions of PCRE2, whose code units are those
// of QString. Match offsets can therefore be used directly as QString indexes.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QtCore/QSet>

namespace {

const QString CRLF = QStringLiteral("\r\n");

// Bounds on one match attempt, so that pasted HTML that makes an expression
// backtrack fails with a warning instead of hanging the program.
constexpr uint32_t MATCH_LIMIT = 20'000'000;
constexpr uint32_t DEPTH_LIMIT = 2'000'000;
// PCRE2 takes this limit in KiB, so the value amounts to 256 MiB.
constexpr size_t HEAP_LIMIT_KIB = 256 * 1024;

// Built on first use and then shared by all threads, which is allowed because nothing changes it
// after its creation. It is kept until the program ends.
pcre2_match_context *match_context()
{
    static pcre2_match_context *const context = [] {
        pcre2_match_context *c = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(c, MATCH_LIMIT);
        pcre2_set_depth_limit(c, DEPTH_LIMIT);
        pcre2_set_heap_limit(c, HEAP_LIMIT_KIB);
        return c;
    }();
    return context;
}

struct RxMatch {
    qsizetype start = 0;
    qsizetype end = 0;
    // After a match this has one entry per pair of the match block, 64, and not one per group of
    // the expression.
    std::vector<std::pair<qsizetype, qsizetype>> groups; // index 0 = whole match; -1 when unset

    // Gives a null string for a group that took no part in the match and also for an index out of
    // range. name_and_value relies on the latter when it asks for the group after the last one.
    QString group(const QString &subject, int i) const
    {
        if (i < 0 || size_t(i) >= groups.size() || groups[size_t(i)].first < 0)
            return QString();
        return subject.mid(groups[size_t(i)].first, groups[size_t(i)].second - groups[size_t(i)].first);
    }
    // Follows from the size of the match block, so it is 63 after any match. Loops up to it pass
    // over unset groups, which read as empty.
    int group_count() const { return int(groups.size()) - 1; }
};

// A compiled expression that ignores case and in which "." matches line
// breaks. The text is matched as UTF-16 code units, so no input is invalid.
// Compiled once; safe to use from several threads.
class Rx
{
public:
    explicit Rx(const QString &pattern)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()),
                               PCRE2_SIZE(pattern.size()),
                               PCRE2_CASELESS | PCRE2_DOTALL,
                               &error,
                               &offset,
                               nullptr);
        // The expressions are built on the first call of rx(), so a faulty one shows up there as
        // an exception and not at program start.
        if (!m_code)
            throw std::logic_error("bad built-in expression");
    }
    ~Rx() { pcre2_code_free(m_code); }
    // The destructor frees m_code, so a copy would free the same expression twice.
    Rx(const Rx &) = delete;
    Rx &operator=(const Rx &) = delete;

    // Raises EkqDomError when a limit is reached.
    bool match(const QString &subject, qsizetype start, bool anchored, RxMatch &out) const
    {
        // One match block per thread, large enough for every expression
        // here; a new one per call costs more than most matches.
        thread_local const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
            pcre2_match_data_create(64, nullptr), &pcre2_match_data_free);
        const int rc = pcre2_match(m_code,
                                   reinterpret_cast<PCRE2_SPTR>(subject.utf16()),
                                   PCRE2_SIZE(subject.size()),
                                   PCRE2_SIZE(start),
                                   anchored ? PCRE2_ANCHORED : 0,
                                   data.get(),
                                   match_context());
        if (rc == PCRE2_ERROR_NOMATCH)
            return false;
        // Every negative code except "no match" ends here, so a caller can tell "does not match"
        // (false) from "could not be decided" (exception).
        if (rc < 0) {
            PCRE2_UCHAR buffer[256];
            const int len = pcre2_get_error_message(rc, buffer, 256);
            const QString message = len > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), len)
                                            : QStringLiteral("regular expression error");
            throw EkqDomError(message.toStdString());
        }
        const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data.get());
        const uint32_t pairs = pcre2_get_ovector_count(data.get());
        out.groups.assign(pairs, {-1, -1});
        // rc is one more than the highest group that was set. Pairs from rc on may still hold
        // offsets of an earlier match, since the block is reused, and must not be read; a group
        // below rc that was skipped is marked PCRE2_UNSET.
        for (uint32_t i = 0; i < pairs && int(i) < rc; ++i)
            if (ovector[2 * i] != PCRE2_UNSET)
                out.groups[i] = {qsizetype(ovector[2 * i]), qsizetype(ovector[2 * i + 1])};
        out.start = out.groups[0].first;
        out.end = out.groups[0].second;
        return true;
    }

private:
    pcre2_code *m_code = nullptr;
};

// Each pair expression has two groups, the name and the value, and takes surrounding blanks along
// ([^\S] is a white space character). The quotes lie inside the value group, so a stored value
// keeps them: id="main" gives the name id and a value of six characters, quotes included.
const QString PAIR_DOUBLE = QStringLiteral(R"re(([^\s]*?[^\S]*)=([^\S]*".*?"[^\S]*))re");
const QString PAIR_SINGLE = QStringLiteral(R"re(([^\s]*?[^\S]*)=([^\S]*'.*?'[^\S]*))re");
// Has to come after the quoted forms in an alternation. It ends at the first blank, so tried first
// it would cut title="a b" to the value "a and leave b" behind.
const QString PAIR_PLAIN = QStringLiteral(R"re(([^\s]*?[^\S]*)=([^\S]*[^\s]+[^\S]*))re");

// The empty second group gives a name without a value the same name-then-value layout as the pair
// expressions, so name_and_value can treat all of them alike and finds an empty value here.
QString boolean_alternatives(const QStringList &names)
{
    QStringList parts;
    for (const QString &name : names)
        parts << QStringLiteral("(%1[^\\S]*)()").arg(name);
    return parts.join(QLatin1Char('|'));
}

const QStringList ATTR_BOOLEANS = {"allowTransparency",
                                   "allowfullscreen",
                                   "novalidate",
                                   "autofocus",
                                   "itemscope",
                                   "disabled",
                                   "readonly",
                                   "selected",
                                   "checked",
                                   "pubdate",
                                   "nowrap",
                                   "hidden",
                                   "async"};

struct Expressions {
    // The chunk expressions all end in [^<]*, which takes the text up to the next "<" into the
    // chunk. The next chunk thus starts exactly where the last one ended, unless a "<" in between
    // started none.
    Rx chunk_plaintext{QStringLiteral("<PLAINTEXT>.*?</PLAINTEXT>[^<]*")};
    Rx chunk_title{QStringLiteral("<title>.*?</title>[^<]*")};
    Rx chunk_xmp{QStringLiteral("<xmp>.*?</xmp>[^<]*")};
    // Unlike title and xmp, script and textarea have no ">" after the name here, so that
    // attributes may follow it.
    Rx chunk_script{QStringLiteral("<script.*?</script>[^<]*")};
    Rx chunk_textarea{QStringLiteral("<textarea.*?</textarea>[^<]*")};
    Rx chunk_comment{QStringLiteral("<!--.+?-->[^<]*")};
    Rx chunk_tag{QStringLiteral("<[^>]+>[^<]*")};
    // Groups: name, attribute text, text after the tag. The name may begin with a slash, so a
    // closing div tag gives the name /div, and next_parent counts on that slash.
    Rx tag{QStringLiteral(R"re(<([/A-Z][:A-Z0-9]*)\b([^>]*)>([^<]*))re")};
    // The back reference \1 makes the closing name equal the opening one, ignoring case. The
    // content group is greedy and runs to the last such closing tag in the chunk.
    Rx raw_text{QStringLiteral(R"re(<([A-Z][A-Z0-9]*)\b([^>]*?)>(.*)<(/\1)>)re")};
    // The largest expression here: three pairs and 13 boolean names of two groups each make 32
    // groups, 33 pairs with the whole match, which fits the 64 of the match block. The pairs stand
    // before the boolean names, or disabled="x" would match as a bare disabled and leave ="x"
    // over.
    Rx attributes{QStringList{PAIR_DOUBLE, PAIR_SINGLE, PAIR_PLAIN, boolean_alternatives(ATTR_BOOLEANS)}.join('|')};
    Rx attribute_booleans{boolean_alternatives(ATTR_BOOLEANS)};
    Rx attribute_filter{
        QStringList{PAIR_DOUBLE, PAIR_SINGLE, PAIR_PLAIN, boolean_alternatives({"autofocus", "disabled", "selected"})}
            .join('|')};
    // Each match is one slash and what follows up to the next slash. For //div the first match has
    // an empty second group, which FindXPath reads as "at any level" for the step that comes next.
    Rx xpath_steps{QStringLiteral(R"re((/)([\*@]?[^/]*))re")};
    // Groups: name, index, attribute filter. div[2][@class="a"] gives div, 2 and class="a";
    // *[@id="m"] gives *, an empty index and id="m". A leading @ stays part of the name, which is
    // how FindXPath recognizes an attribute step.
    Rx xpath_step{QStringLiteral(R"re(^([\.\*@A-Z][-A-Z0-9\(\)]*)\[?([0-9]*)\]?\[?@?([^\]]*))re")};
};

const Expressions &rx()
{
    // Built on first use because the expressions are put together from the string constants above,
    // which must have been initialized by then.
    static const Expressions expressions;
    return expressions;
}

// Elements that never take children. They are stored in upper case because add_chunk looks names
// up in that form.
const QSet<QString> VOID_ELEMENTS = {"META",
                                     "LINK",
                                     "IMG",
                                     "COL",
                                     "AREA",
                                     "BASE",
                                     "BASEFONT",
                                     "ISINDEX",
                                     "BGSOUND",
                                     "COMMAND",
                                     "PARAM",
                                     "INPUT",
                                     "EMBED",
                                     "FRAME",
                                     "BR",
                                     "WBR",
                                     "HR",
                                     "TRACK"};

// These serve both as markers of a node's kind, compared in next_parent and is_comment, and as the
// templates GetTagName fills in. A text node has an empty marker.
const QString TYPE_OPEN = QStringLiteral("<%s>");
const QString TYPE_SELF_CLOSED = QStringLiteral("<%s/>");
const QString TYPE_CLOSE = QStringLiteral("</%s>");
const QString TYPE_OTHER = QStringLiteral("%s");
const QString ERROR_CLASS = QStringLiteral("EkqDomError");

// Whitespace as the expressions' \s sees it.
bool is_rx_space(QChar c)
{
    // Has to agree with \s in the expressions, which are compiled without Unicode properties:
    // blank and codes 9 to 13. QChar::isSpace would also accept the no-break space, and
    // parse_attributes would then place word starts where the expressions see none.
    const char16_t u = c.unicode();
    return u == ' ' || (u >= 9 && u <= 13);
}

// Strips codes up to 32 only, so a no-break space (160) at either end survives, which
// QString::trimmed would remove.
QString trim_controls(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 32)
        ++b;
    while (e > b && text[e - 1].unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}

// Trimmed of spaces and control characters, with one space kept at either
// end where the text had white space: a line break in the source before or
// after a tag separates words as a blank does.
QString trim_keep_space(const QString &text)
{
    auto html_space = [](QChar c) {
        const char16_t u = c.unicode();
        return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
    };
    // A line break, two blanks, Hello and a tab become " Hello ". A text of white space alone
    // comes out as blanks and not as empty, so add_chunk still makes a text node of it and the
    // words on both sides stay apart.
    QString out = trim_controls(text);
    if (!text.isEmpty() && html_space(text.front()))
        out.prepend(QLatin1Char(' '));
    if (!text.isEmpty() && html_space(text.back()))
        out.append(QLatin1Char(' '));
    return out;
}

bool starts_ci(const QString &text, qsizetype at, QLatin1StringView prefix)
{
    return QStringView(text).mid(at).startsWith(prefix, Qt::CaseInsensitive);
}

int count_sub_str(const QString &text, const QString &needle)
{
    int count = 0;
    qsizetype from = 0;
    // An empty needle has to be kept out: it would be found everywhere without from ever
    // advancing. Occurrences do not overlap, since the search resumes after the whole needle.
    while (!needle.isEmpty() && (from = text.indexOf(needle, from, Qt::CaseInsensitive)) >= 0) {
        ++count;
        from += needle.size();
    }
    return count;
}

// The first group that is not blank and the group after it.
bool name_and_value(const QString &subject, const RxMatch &m, bool trim_name, QString &name, QString &value)
{
    // Only the alternative that matched has set groups, so the first group with content is its
    // name and the next one its value. For a boolean name the value is the empty group.
    for (int i = 1; i <= m.group_count(); ++i) {
        const QString g = m.group(subject, i);
        if (!g.trimmed().isEmpty()) {
            name = trim_name ? g.trimmed() : g;
            value = m.group(subject, i + 1).trimmed();
            return true;
        }
    }
    return false;
}

} // namespace

// Cuts HTML into chunks, one per tag with the text up to the next tag, and
// adds the nodes while keeping the nesting.
class TDomParser
{
public:
    // New nodes go below target, so parsing can start at any node and adds to the children already
    // there.
    TDomParser(TDomTreeNode *target) : m_tree(target->fOwner), m_current(target), m_err(m_tree->fParseErr) {}

    void run(const QString &html)
    {
        const Expressions &e = rx();
        struct Alternative {
            const Rx &rx;
            QLatin1StringView prefix;
            bool hopeless = false;
        };
        Alternative alts[] = {{e.chunk_plaintext, QLatin1StringView("<PLAINTEXT>")},
                              {e.chunk_title, QLatin1StringView("<title>")},
                              {e.chunk_xmp, QLatin1StringView("<xmp>")},
                              {e.chunk_script, QLatin1StringView("<script")},
                              {e.chunk_textarea, QLatin1StringView("<textarea")},
                              {e.chunk_comment, QLatin1StringView("<!--")},
                              {e.chunk_tag, QLatin1StringView("<")}};
        // Each alternative is tried where a chunk can start, in the order of
        // one alternation. An alternative that found no end after some
        // position finds none after any later one either, so it is not tried
        // again: this keeps unclosed comments and scripts from making the
        // whole parse quadratic.
        bool found = false;
        // End of the last chunk, kept to notice input that no chunk covers.
        qsizetype previous_end = -1;
        qsizetype p = html.indexOf(QLatin1Char('<'));
        while (p >= 0) {
            RxMatch m;
            bool matched = false;
            bool all_hopeless = true;
            try {
                for (Alternative &alt : alts) {
                    if (alt.hopeless)
                        continue;
                    all_hopeless = false;
                    // This comparison spares most positions the cost of a match. It must come
                    // before the hopeless mark below: an alternative whose prefix is not at p has
                    // not been tried and says nothing about later positions.
                    if (!starts_ci(html, p, alt.prefix))
                        continue;
                    if (alt.rx.match(html, p, true, m)) {
                        matched = true;
                        break;
                    }
                    // Only "<>" fails the plain tag locally.
                    if (&alt.rx != &e.chunk_tag || p + 1 >= html.size() || html[p + 1] != QLatin1Char('>'))
                        alt.hopeless = true;
                }
            } catch (const EkqDomError &error) {
                // A limit that was hit ends the loop but keeps the nodes added so far. If that
                // happens before the first chunk, the exception at the end of run is raised as
                // well.
                m_err << QStringLiteral("Check error HTML parsing stopped at %1: %2")
                             .arg(p)
                             .arg(QString::fromStdString(error.what()));
                break;
            }
            if (all_hopeless)
                break;
            // This "<" starts no chunk, so only the search position moves on. An opening tag
            // without its end, such as an unclosed script, does not get here, as the plain tag
            // alternative takes it.
            if (!matched) {
                p = html.indexOf(QLatin1Char('<'), p + 1);
                continue;
            }
            // In a<>b between two tags the first tag's chunk ends before "<>", which matches
            // nothing, and the next chunk starts at the following tag. Its start differs from
            // previous_end, so a message is added. Text ahead of the first chunk is passed over
            // without one.
            if (!found)
                found = true;
            else if (m.start != previous_end)
                m_err << QString::number(m_gap_counter++) + QStringLiteral("- Check error found after HTML parsing");
            previous_end = m.end;
            add_chunk(html.mid(m.start, m.end - m.start));
            p = m.end < html.size() ? html.indexOf(QLatin1Char('<'), m.end) : -1;
        }
        if (!found)
            throw EkqDomError("Input text not contain HTML tags");
    }

private:
    TDomTreeNode *add(TDomTreeNode *parent, const QString &tag, const QString &attr_txt, std::unique_ptr<TkqDict> attrs,
                      const QString &type_tag, const QString &text)
    {
        auto node = std::make_unique<TDomTreeNode>(m_tree, parent, tag, attr_txt, std::move(attrs), type_tag, text);
        TDomTreeNode *raw = node.get();
        // The raw pointer is taken beforehand because the child list becomes the owner here.
        parent->fChild.Add(std::move(node));
        return raw;
    }

    void add_text(TDomTreeNode *parent, const QString &text) { add(parent, {}, {}, nullptr, {}, text); }

    void add_chunk(const QString &chunk)
    {
        // The whole chunk, with any text after the comment's end, becomes the tag of one node.
        // unparsed_tag_text gets such text back out.
        if (chunk.startsWith(QLatin1String("<!--"))) {
            add(m_current, chunk.trimmed(), {}, nullptr, TYPE_OTHER, {});
            return;
        }
        // Eleven characters are the length of the longest prefix tested, <PLAINTEXT>.
        const QString upper = chunk.left(11).toUpper();
        if (upper.startsWith(QLatin1String("<PLAINTEXT>")) || upper.startsWith(QLatin1String("<TITLE>")) ||
            upper.startsWith(QLatin1String("<XMP>")) || upper.startsWith(QLatin1String("<SCRIPT")) ||
            upper.startsWith(QLatin1String("<TEXTAREA"))) {
            add_raw_text_element(chunk);
            return;
        }
        QString name, attr_txt, text, type_tag;
        // Must run before m_pre_depth changes: split_tag handles the text behind the opening pre
        // itself and expects the count to cover only the pre elements opened by earlier chunks.
        split_tag(chunk, name, attr_txt, text, type_tag);
        if (name.compare(QLatin1String("pre"), Qt::CaseInsensitive) == 0)
            ++m_pre_depth;
        else if (name.compare(QLatin1String("/pre"), Qt::CaseInsensitive) == 0 && m_pre_depth > 0)
            --m_pre_depth;
        // The node is added before the parent moves, so a closing tag becomes the last child of
        // the element it closes.
        TDomTreeNode *node = add(m_current, name, attr_txt, parse_attributes(attr_txt), type_tag, {});
        // Void elements and declarations leave m_current alone, so whatever follows them becomes
        // their sibling.
        if (!VOID_ELEMENTS.contains(name.trimmed().toUpper()) && !name.startsWith(QLatin1String("<?")) &&
            !name.startsWith(QLatin1String("<!"))) {
            TDomTreeNode *next = next_parent(node, type_tag);
            // Every walk over the tree recurses; past this depth elements
            // become siblings instead of nesting further.
            if (next == node && node->fDepth > MAX_DEPTH) {
                if (!m_depth_warned)
                    m_err << QStringLiteral("Warning: elements nested deeper than %1 levels are not nested")
                                 .arg(MAX_DEPTH);
                m_depth_warned = true;
            } else {
                m_current = next;
            }
        }
        // Added after the parent has moved: text behind an opening tag goes inside that element,
        // text behind a matching closing tag goes next to the closed element.
        if (!text.isEmpty())
            add_text(m_current, text);
    }

    void add_raw_text_element(const QString &chunk)
    {
        // Until the match succeeds the whole chunk stands in for the name, so an element that
        // cannot be split still gets a node that holds its source.
        QString name = chunk, attr_txt, content, closing;
        try {
            RxMatch m;
            // Anchored: the chunk starts with the element, and searching
            // further inside a large failed chunk would be quadratic.
            if (rx().raw_text.match(chunk, 0, true, m)) {
                name = m.group(chunk, 1).trimmed();
                attr_txt = m.group(chunk, 2).trimmed();
                const QString g3 = m.group(chunk, 3);
                // Only a plain blank at either end is kept, as a single one; line breaks there are
                // dropped, unlike in trim_keep_space.
                content = g3.trimmed();
                if (g3.startsWith(QLatin1Char(' ')))
                    content.prepend(QLatin1Char(' '));
                if (g3.endsWith(QLatin1Char(' ')))
                    content.append(QLatin1Char(' '));
                closing = m.group(chunk, 4).trimmed();
                // Puts the element together again from its groups. Blanks after the closing tag
                // are trimmed away and pass, while other text there belongs to no group and leads
                // to the message.
                if (chunk.trimmed() != QLatin1Char('<') + m.group(chunk, 1) + m.group(chunk, 2) + QLatin1Char('>') +
                                           g3 + QLatin1Char('<') + m.group(chunk, 4) + QLatin1Char('>'))
                    m_err << QStringLiteral("Check error Exception Tags parsing - Sourse string: ") + chunk;
            }
        } catch (const EkqDomError &error) {
            m_err << QStringLiteral("Exception Tags - ") + ERROR_CLASS + QStringLiteral(" : ") +
                         QString::fromStdString(error.what()) + QStringLiteral("Sourse string: ") + chunk;
        }
        // The element is complete with its content and closing tag, so m_current stays where it
        // is.
        TDomTreeNode *element = add(m_current, name, attr_txt, parse_attributes(attr_txt), TYPE_OPEN, {});
        if (!content.isEmpty())
            add_text(element, content);
        if (!closing.isEmpty())
            add(element, closing, {}, nullptr, TYPE_CLOSE, {});
    }

    void split_tag(const QString &chunk, QString &name, QString &attr_txt, QString &text, QString &type_tag)
    {
        const QString trimmed = chunk.trimmed();
        if (trimmed.startsWith(QLatin1String("</")))
            type_tag = TYPE_CLOSE;
        else if (trimmed.endsWith(QLatin1String("/>")))
            type_tag = TYPE_SELF_CLOSED;
        else if (trimmed.startsWith(QLatin1String("<!")) || trimmed.startsWith(QLatin1String("<?")))
            type_tag = TYPE_OTHER;
        else
            type_tag = TYPE_OPEN;
        // Stays the result for chunks the tag expression rejects, such as a DOCTYPE: the name is
        // then the trimmed chunk including its "<", and the attributes and text remain empty.
        name = trimmed;
        try {
            RxMatch m;
            // Anchored for the same reason as raw-text elements.
            if (!rx().tag.match(chunk, 0, true, m))
                return;
            const QString g1 = m.group(chunk, 1), g2 = m.group(chunk, 2), g3 = m.group(chunk, 3);
            if (QLatin1Char('<') + g1 + g2 + QLatin1Char('>') + g3 != chunk)
                m_err << QStringLiteral("Check error Tags parsing - Sourse string: ") + chunk;
            name = g1.trimmed();
            attr_txt = g2.trimmed();
            // For a self-closed tag the expression leaves the slash at the end of the attribute
            // text, where parse_attributes would report it as not parsed.
            if (attr_txt.endsWith(QLatin1Char('/')))
                attr_txt = attr_txt.chopped(1).trimmed();
            const bool pre_open = name.compare(QLatin1String("pre"), Qt::CaseInsensitive) == 0;
            const bool pre_close = name.compare(QLatin1String("/pre"), Qt::CaseInsensitive) == 0;
            // A line break directly after an opening pre tag is not part of its content in HTML,
            // so one is dropped. A pair of CR and LF counts as one and goes as a whole. The rest
            // keeps its white space.
            if (pre_open) {
                text = g3;
                if (text.startsWith(QLatin1String("\r\n")) || text.startsWith(QLatin1String("\n\r")))
                    text.remove(0, 2);
                else if (text.startsWith(QLatin1Char('\r')) || text.startsWith(QLatin1Char('\n')))
                    text.remove(0, 1);
            } else if (m_pre_depth > 0 && !pre_close) {
                // Text behind tags nested in a pre element keeps its white space too. The closing
                // pre tag is excepted, because m_pre_depth still counts its element at this point
                // although the text lies outside.
                text = g3;
            } else {
                text = trim_keep_space(g3);
            }
        } catch (const EkqDomError &error) {
            m_err << QStringLiteral("Tags - ") + ERROR_CLASS + QStringLiteral(" : ") +
                         QString::fromStdString(error.what()) + QStringLiteral("Sourse string: ") + chunk;
        }
    }

    TDomTreeNode *next_parent(TDomTreeNode *node, const QString &type_tag) const
    {
        if (type_tag == TYPE_OPEN)
            return node;
        TDomTreeNode *parent = node->fParent;
        // The root has no parent, so a surplus closing tag can never lift the current parent above
        // it.
        if (type_tag != TYPE_CLOSE || !parent->fParent)
            return parent;
        // A closing tag moves up only if it names the element it stands in; /div inside div does,
        // as mid(1) drops the slash. Any other closing tag is kept as a node and leaves the
        // nesting unchanged.
        if (parent->fTag == node->fTag.mid(1))
            return parent->fParent;
        return parent;
    }

public:
    std::unique_ptr<TkqDict> parse_attributes(const QString &text)
    {
        auto dict = std::make_unique<TkqDict>();
        if (text.trimmed().isEmpty())
            return dict;
        try {
            // A copy in which every matched part is blanked out. What is left at the end is the
            // text nobody understood, and it goes into the warning.
            QString work = text;
            bool any = false;
            // A name=value pair needs "=" after the run of non-blanks (and
            // blanks) that starts where the search stands; when none follows,
            // none follows from later in that run either, so only the
            // boolean names are tried there. Without this a long attribute
            // text without "=" would make the search quadratic.
            qsizetype pairs_from = 0;
            qsizetype p = 0;
            while (p < text.size()) {
                RxMatch m;
                const bool pairs = p >= pairs_from;
                if (!(pairs ? rx().attributes : rx().attribute_booleans).match(text, p, true, m)) {
                    // Moves pairs_from to the start of the next word. With foo bar="1" no pair
                    // matches at 0, so pairs_from becomes 4; positions 1 to 3 are tried for
                    // boolean names only, bar is matched at 4, and foo remains in work and is
                    // reported.
                    if (pairs) {
                        qsizetype q = p + 1;
                        while (q < text.size() && !(is_rx_space(text[q - 1]) && !is_rx_space(text[q])))
                            ++q;
                        pairs_from = q;
                    }
                    ++p;
                    continue;
                }
                any = true;
                for (qsizetype i = m.start; i < m.end; ++i)
                    work[i] = QLatin1Char(' ');
                QString name, value;
                if (name_and_value(text, m, true, name, value)) {
                    // The first of several attributes with the same name wins; later ones are only
                    // reported.
                    if (dict->contains(name))
                        m_err << QStringLiteral("Warning: not add Attributtes ") + ERROR_CLASS +
                                     QStringLiteral(" : Duplicate attribute Sourse string: ") + text +
                                     QLatin1Char(';') + CRLF + QStringLiteral(" attributtes: ") + name;
                    else
                        dict->insert(name, value);
                }
                p = m.end > p ? m.end : p + 1;
            }
            if (!any)
                m_err << QStringLiteral("Attributtes not found - Sourse string: ") + text;
            else if (!work.trimmed().isEmpty())
                m_err << QStringLiteral("Warning: parsed not all attributes, sourse string: ") + text + CRLF +
                             QStringLiteral("not parsed string: ") + work.trimmed();
        } catch (const EkqDomError &error) {
            m_err << QStringLiteral("Attributtes - ") + ERROR_CLASS + QStringLiteral(" : ") +
                         QString::fromStdString(error.what()) + QStringLiteral("Sourse string: ") + text;
        }
        return dict;
    }

private:
    TDomTree *m_tree;
    TDomTreeNode *m_current;
    QStringList &m_err;
    // How many pre elements are open at the current chunk. A closing pre without an opening one
    // does not take it below zero.
    int m_pre_depth = 0;
    int m_gap_counter = 0;
    bool m_depth_warned = false;
    static constexpr int MAX_DEPTH = 2000;
};

TDomTreeNode::TDomTreeNode(TDomTree *hOwner, TDomTreeNode *hParent, const QString &hTag, const QString &hAttrTxt,
                           std::unique_ptr<TkqDict> hAttr, const QString &hTypeTag, const QString &hText)
    : fTag(hTag), fAttributesTxt(hAttrTxt), fAttributes(std::move(hAttr)), fText(hText), fTypeTag(hTypeTag),
      fParent(hParent), fOwner(hOwner), fDepth(hParent ? hParent->fDepth + 1 : 0)
{
    // The count only grows; destroying a node does not lower it.
    ++hOwner->FCount;
}

// Freed without recursion: hostile HTML can nest deeply.
TDomTreeNode::~TDomTreeNode()
{
    std::vector<std::unique_ptr<TDomTreeNode>> pending;
    // Children are moved to a list on the heap and taken from there one by one. Each node has
    // handed its own children over before it is destroyed, so its destructor finds nothing left to
    // do and the call depth stays constant.
    fChild.TakeAll(pending);
    while (!pending.empty()) {
        std::unique_ptr<TDomTreeNode> node = std::move(pending.back());
        pending.pop_back();
        node->fChild.TakeAll(pending);
    }
}

bool TDomTreeNode::RunParse(const QString &HtmlTxt)
{
    TDomParser(this).run(HtmlTxt);
    // The root is not counted, so this asks whether at least one node has been added to the tree.
    return fOwner->FCount >= 1;
}

bool TDomTreeNode::is_comment() const
{
    return fTag.startsWith(QLatin1String("<!--")) && fTypeTag == TYPE_OTHER && fText.isEmpty();
}

bool TDomTreeNode::FindTagOfIndex(const QString &hNameTag, qint32 hIndex, bool hAnyLevel, TNodeList &dListNode) const
{
    const QString name = hNameTag.toUpper();
    // An index counts from 1 among the direct children of one node, and the count starts afresh in
    // each recursive call. At any level, li[2] therefore finds the second li of every parent and
    // not the second in the document. Index 0 takes all.
    int count = 0;
    QString running;
    for (int i = 0; i < fChild.Count(); ++i) {
        TDomTreeNode *child = fChild.Get(i);
        if (name != QLatin1String("*")) {
            const bool match = (!child->is_closing() && child->fTag.toUpper() == name) ||
                               (child->fTag.isEmpty() && !child->fText.isEmpty() && name == QLatin1String("TEXT()")) ||
                               (child->fTag.startsWith(QLatin1String("<!--")) && name == QLatin1String("COMMENT()"));
            if (match) {
                ++count;
                if (hIndex == 0 || hIndex == count)
                    dListNode.append(child);
            }
        } else if (!child->is_closing()) {
            // With "*" an index counts among children of the same name: for the children p, b, p,
            // *[2] picks the second p, because running is then P,B,P, and holds P, twice.
            const QString key = child->fTag.toUpper() + QLatin1Char(',');
            running += key;
            const int n = count_sub_str(running, key);
            if (hIndex == 0 || hIndex == n)
                dListNode.append(child);
        }
        if (hAnyLevel)
            child->FindTagOfIndex(hNameTag, hIndex, true, dListNode);
    }
    return !dListNode.isEmpty();
}

void TDomTreeNode::FindNodesByAttr(const QString &name, const QString &value, bool any_level, TNodeList &list) const
{
    for (int i = 0; i < fChild.Count(); ++i) {
        TDomTreeNode *child = fChild.Get(i);
        if (child->fAttributes) {
            auto it = child->fAttributes->constFind(name);
            // Compares whole values, and stored values include the quotes of the source, so value
            // has to carry them as well.
            if (it != child->fAttributes->constEnd() && it.value() == value)
                list.append(child);
        }
        if (any_level)
            child->FindNodesByAttr(name, value, true, list);
    }
}

bool TDomTreeNode::FindNode(const QString &hNameTag, qint32 hIndex, const QString &hAttrTxt, bool hAnyLevel,
                            TNodeList &dListNode) const
{
    if (hAttrTxt.isEmpty())
        return FindTagOfIndex(hNameTag, hIndex, hAnyLevel, dListNode);
    RxMatch m;
    QString name, value;
    if (!rx().attribute_filter.match(hAttrTxt, 0, false, m) || !name_and_value(hAttrTxt, m, false, name, value))
        throw EkqDomError(("Attribute not found: " + hAttrTxt).toStdString());
    const qsizetype before = dListNode.size();
    if (!hNameTag.isEmpty()) {
        TNodeList found;
        // The index is applied before the attribute filter: div[2] with a filter is the second
        // div, provided it passes, and not the second div that passes.
        FindTagOfIndex(hNameTag, hIndex, hAnyLevel, found);
        for (TDomTreeNode *node : found) {
            if (!node->fAttributes)
                continue;
            auto it = node->fAttributes->constFind(name);
            // A substring test on the stored value with its quotes. The filter class="a" therefore
            // needs that complete quoted piece, while class=a is met by any value with an a in it.
            if (it != node->fAttributes->constEnd() && it.value().contains(value))
                dListNode.append(node);
        }
    } else {
        FindNodesByAttr(name, value, hAnyLevel, dListNode);
    }
    return dListNode.size() > before;
}

void TDomTreeNode::EvalXPathSteps(const TPrmRecList &steps, int index, int last, TNodeList &found) const
{
    const TPrmRec &step = steps.Get(index);
    if (step.TagName == QLatin1String("..")) {
        // The root's parent is the tree, where a path cannot go on.
        if (!fParent)
            return;
        if (index == last)
            found.append(fParent);
        else
            fParent->EvalXPathSteps(steps, index + 1, last, found);
        return;
    }
    TNodeList nodes;
    FindNode(step.TagName, step.ind, step.Attr, step.AnyLevel, nodes);
    // Each node found continues with the next step on its own, and found is not cleared of
    // repeats: li/.. on a list with three items gives the list three times.
    for (TDomTreeNode *node : nodes) {
        if (index == last)
            found.append(node);
        else
            node->EvalXPathSteps(steps, index + 1, last, found);
    }
}

bool TDomTreeNode::FindXPath(const QString &hXPathTxt, TNodeList &dListNode, QStringList &dListValue) const
{
    TPrmRecList steps;
    bool any_level = false;
    qsizetype from = 0;
    RxMatch m;
    // The match is not anchored, so a leading "." is skipped and ./html starts with the step html.
    while (from <= hXPathTxt.size() && rx().xpath_steps.match(hXPathTxt, from, false, m)) {
        const QString raw = m.group(hXPathTxt, 2);
        from = m.end > from ? m.end : from + 1;
        if (raw.isEmpty()) {
            any_level = true;
            continue;
        }
        // Handled ahead of the step expression, which would take only the first dot as the name
        // and the second as an attribute filter.
        if (raw == QLatin1String("..")) {
            steps.append(TPrmRec{raw, 0, {}, false});
            continue;
        }
        const QString step = raw.trimmed();
        RxMatch s;
        if (!rx().xpath_step.match(step, 0, false, s))
            throw EkqDomError(("XPath is not correct /" + raw).toStdString());
        // An empty index becomes 0, which FindTagOfIndex understands as all. The any-level mark
        // applies to this one step and is reset after it.
        steps.append(TPrmRec{s.group(step, 1), s.group(step, 2).toInt(), s.group(step, 3), any_level});
        any_level = false;
    }
    if (steps.isEmpty())
        throw EkqDomError("XPath is not correct or empty.");

    const TPrmRec &last = steps.last();
    // An attribute step selects no nodes: the steps before it are evaluated and the attribute is
    // read from each node found. If it is the only step, it is read from this node. Results go to
    // dListValue alone, and attributes without a value, such as a bare disabled, are left out.
    if (last.TagName.startsWith(QLatin1Char('@'))) {
        TNodeList found;
        if (steps.size() == 1)
            found.append(const_cast<TDomTreeNode *>(this));
        else
            EvalXPathSteps(steps, 0, int(steps.size()) - 2, found);
        const QString attr = last.TagName.mid(1);
        for (TDomTreeNode *node : found) {
            const QString value = node->GetAttrValue(attr);
            if (!value.isEmpty())
                dListValue.append(value);
        }
        return !dListValue.isEmpty();
    }
    TNodeList found;
    EvalXPathSteps(steps, 0, int(steps.size()) - 1, found);
    dListNode.append(found);
    const QString upper = last.TagName.toUpper();
    // Steps for comments and texts deliver their strings in addition to the nodes.
    for (TDomTreeNode *node : found) {
        if (upper == QLatin1String("COMMENT()"))
            dListValue.append(node->fTag);
        else if (upper == QLatin1String("TEXT()"))
            dListValue.append(node->fText);
    }
    return !dListNode.isEmpty();
}

QString TDomTreeNode::GetAttrValue(const QString &hAttrName) const
{
    return fAttributes ? fAttributes->value(hAttrName) : QString();
}

QString TDomTreeNode::GetComment(qint32 hIndex) const
{
    // Looks at direct children only. Unlike in FindTagOfIndex, index 0 means the first one here,
    // as a single string is returned.
    int n = 0;
    for (int i = 0; i < fChild.Count(); ++i) {
        const TDomTreeNode *child = fChild.Get(i);
        if (!child->is_comment())
            continue;
        ++n;
        if (hIndex == 0 || hIndex == n)
            return child->fTag;
    }
    return QString();
}

QString TDomTreeNode::GetTextValue(qint32 hIndex) const
{
    int n = 0;
    for (int i = 0; i < fChild.Count(); ++i) {
        const TDomTreeNode *child = fChild.Get(i);
        // A text node is one without tag and type marker. An element never counts, even though its
        // content may be text.
        if (!child->fTag.isEmpty() || !child->fTypeTag.isEmpty() || child->fText.isEmpty())
            continue;
        ++n;
        if (hIndex == 0 || hIndex == n)
            return child->fText;
    }
    return QString();
}

QString TDomTreeNode::GetTagName() const
{
    QString format = fTypeTag;
    // The tag of a closing node already begins with its slash, so the opening template has to be
    // used; the closing one would write the slash twice.
    if (is_closing())
        format = TYPE_OPEN;
    QString out = format;
    return out.replace(QLatin1String("%s"), fTag + QLatin1Char(' ') + fAttributesTxt);
}

QString TDomTreeNode::GetIndexSuffix() const
{
    if (!fParent)
        return QString();
    const bool comment = is_comment();
    int position = 0, total = 0;
    for (int i = 0; i < fParent->fChild.Count(); ++i) {
        const TDomTreeNode *sibling = fParent->fChild.Get(i);
        // Comments have their whole source as their tag, so they are counted as one kind;
        // everything else is counted by equal tags. Text nodes share the empty tag and form a kind
        // of their own.
        if (comment ? !sibling->is_comment() : sibling->fTag != fTag)
            continue;
        ++total;
        if (sibling == this)
            position = total;
    }
    // Counts from 1 as FindTagOfIndex does. A node that is the only one of its kind gets no index.
    return total > 1 ? QStringLiteral("[%1]").arg(position) : QString();
}

QString TDomTreeNode::GetParentPath(bool relative) const
{
    if (!fParent)
        return QStringLiteral(".");
    if (relative && fParent->fAttributes && fParent->fAttributes->contains(QStringLiteral("id")))
        return QStringLiteral("//*[@id=%1]/").arg(fParent->fAttributes->value(QStringLiteral("id")));
    return fParent->GetParentPath(relative) + fParent->fTag + fParent->GetIndexSuffix() + QLatin1Char('/');
}

QString TDomTreeNode::GetXPath(bool hRelative) const
{
    if (fTag.startsWith(QLatin1String("<?")) || fTag.startsWith(QLatin1String("<!DOCTYPE")))
        return QString();
    const QString step = is_comment() ? QStringLiteral("comment()") : !fTag.isEmpty() ? fTag : QStringLiteral("text()");
    QString path = GetParentPath(hRelative) + step + GetIndexSuffix();
    // The climb ends with "." followed by the root's own tag, which is no step of the path. For a
    // p in body this turns .Root/html/body/p into ./html/body/p, and for the root itself .Root
    // into a single dot. Paths that start at an id are left as they are.
    if (path.startsWith(QLatin1Char('.'))) {
        const qsizetype slash = path.indexOf(QLatin1Char('/'));
        path = QLatin1Char('.') + (slash >= 0 ? path.mid(slash) : QString());
    }
    return path;
}

TDomTree::TDomTree()
{
    fRootNode =
        std::make_unique<TDomTreeNode>(this, nullptr, QStringLiteral("Root"), QString(), nullptr, QString(), QString());
    // Creating the root has counted it; RunParse needs a count of the parsed nodes only, so the
    // reset must come after.
    FCount = 0;
}

TDomTree::~TDomTree() = default;

bool parse_html(TDomTree &tree, const QString &html)
{
    // Turns a standard exception, whose message is dropped here, into a plain false. The notes
    // gathered up to then remain in the tree's fParseErr.
    try {
        return tree.RootNode()->RunParse(html);
    } catch (const std::exception &) {
        return false;
    }
}

TkqHtmlNode html_node_of(const TDomTreeNode *node)
{
    // Entities are decoded first, so that characters they stand for pass through
    // strip_control_chars too. The result keeps a pointer to the node and must not outlive the
    // tree.
    return {node,
            node->Tag().toLower(),
            node->Text().isEmpty() ? QString() : strip_control_chars(html_unescape(node->Text()))};
}

std::optional<QString> unparsed_tag_text(const TkqHtmlNode &node)
{
    // A tag that still begins with "<" was not split by the parser. If it ends in ">", nothing
    // follows it and there is no text to recover.
    if (!node.tag.startsWith(QLatin1Char('<')) || node.tag.endsWith(QLatin1Char('>')))
        return std::nullopt;
    // For a DOCTYPE followed by Hello the node's tag is the whole chunk, and this returns Hello.
    // It reads the node's own tag because the one in node.tag is in lower case. Without any ">"
    // the result is an empty string, not nullopt.
    const qsizetype gt = node.node->Tag().indexOf(QLatin1Char('>'));
    return gt >= 0 ? node.node->Tag().mid(gt + 1) : QString();
}
