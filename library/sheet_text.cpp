/*
 * Turns a line of sheet text into style ranges that point into it, and reads and writes embedded
 * objects such as "![img:...]". style_line lets classify_line find the kind of line and where its
 * content starts, adds a range for the line marker, then runs a LineScanner over the content. The
 * scanner moves from left to right with a stack of open marks and the state of a URL or e-mail
 * run, appending ranges as it finishes them. order_ranges then sorts them by start, enclosing
 * ranges first. The text itself stays unchanged.
 */
#include "library/sheet_text.h"

#include "core/packed_text.h"

#include <QtCore/QVarLengthArray>

#include <algorithm>

namespace {

bool is_ascii_alnum(QChar c)
{
    char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

bool is_blank_or_tab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Characters an e-mail local part may hold.
bool is_local_part_char(QChar c)
{
    if (is_ascii_alnum(c))
        return true;
    switch (c.unicode()) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '+':
    case '-':
    case '.':
    case '/':
    case '=':
    case '?':
    case '^':
    case '_':
    case '{':
    case '|':
    case '}':
    case '~':
    case '`':
        return true;
    default:
        return false;
    }
}

bool is_domain_char(QChar c)
{
    return is_ascii_alnum(c) || c == QLatin1Char('-') || c == QLatin1Char('.');
}

// 0xFF08 and 0xFF09 are the full-width parentheses. A tab is not in the list, so a URL runs on
// across it.
bool is_url_terminator(QChar c)
{
    switch (c.unicode()) {
    case 0:
    case ' ':
    case '(':
    case ')':
    case '<':
    case '>':
    case '{':
    case '}':
    case 0xFF08:
    case 0xFF09:
        return true;
    default:
        return false;
    }
}

// The values index MARKS, so both must keep the same order.
enum MarkKind { BOLD_STAR, BOLD_UNDER, ITALIC_STAR, ITALIC_UNDER, CODE, COMMENT, DELETE, MARKED };

struct MarkInfo {
    char16_t ch;
    int length;
    int content_style;
    int marker_style;
};

// The character of a new mark must also be in is_scan_special, or the scan skips it, and a
// two-character mark needs it in is_double_mark. character_step maps the characters to the kinds.
constexpr MarkInfo MARKS[] = {
    {'*', 2, STYLE_BOLD, STYLE_BOLD_FLAG},
    {'_', 2, STYLE_BOLD, STYLE_BOLD_FLAG},
    {'*', 1, STYLE_ITALIC, STYLE_ITALIC_FLAG},
    {'_', 1, STYLE_ITALIC, STYLE_ITALIC_FLAG},
    {'`', 1, STYLE_CODE, STYLE_CODE_FLAG},
    {'+', 2, STYLE_COMMENT, STYLE_COMMENT_FLAG},
    {'~', 2, STYLE_DELETE, STYLE_DELETE_FLAG},
    {':', 2, STYLE_MARKED, STYLE_MARKED_FLAG},
};

// The characters that can start a mark, an escape, a URL or e-mail run
// (":" of "://", "@") or an object ("!"); every other character only moves
// the scan on while no URL or e-mail run is open.
inline bool is_scan_special(char16_t u)
{
    switch (u) {
    case '!':
    case '\\':
    case '*':
    case '_':
    case '`':
    case '@':
    case '+':
    case '~':
    case ':':
        return true;
    default:
        return false;
    }
}

// content_start is the index right after the opening marker; confirm_mail subtracts the marker's
// length to find where the marker began.
struct OpenMark {
    MarkKind kind;
    int content_start;
};

// Scans one line, once per object. The line and the output list are held by reference and must
// outlive it. object_step and character_step move m_pos and change the run flags; link_bookkeeping
// compares the flags before and after a step to open or finish URL and e-mail ranges.
class LineScanner
{
public:
    // The ranges are appended to out, after what it holds.
    LineScanner(const QString &line, int from, const TkqScanOptions &options, QList<TkqStyleRange> &out)
        : m_line(line), m_s(line.constData()), m_n(int(line.size())), m_from(std::max(from, 0)), m_pos(m_from),
          m_skip_markup(options.skip_markup), m_options(options), m_ranges(out), m_base(out.size())
    {
    }

    void run()
    {
        while (m_pos < m_n) {
            // Ordinary characters can be skipped in bulk only while no run is open, since inside
            // one a space or a letter decides whether it goes on. In "hello *x*" the scan jumps
            // straight to index 6.
            if (!m_in_url && !m_in_mail) {
                while (m_pos < m_n && is_ordinary(m_s[m_pos].unicode()))
                    ++m_pos;
                if (m_pos >= m_n)
                    break;
            }
            // Saved before the step, because a run that ends in it covers the text up to step_pos,
            // not up to the new m_pos.
            const int step_pos = m_pos;
            const bool url_before = m_in_url;
            const bool mail_before = m_in_mail;
            if (object_step())
                ;
            else if (m_skip_markup)
                ++m_pos;
            else
                character_step();
            link_bookkeeping(step_pos, url_before, mail_before);
        }
        // The address is confirmed before the marks are closed, because confirm_mail drops marks
        // opened inside it, which would otherwise style the rest of the line.
        if (m_in_url && m_url_start >= 0) {
            add(m_url_start, m_n - m_url_start, STYLE_URL);
        } else if (m_in_mail && m_mail_start >= 0 && m_at_pos > 0) {
            confirm_mail(m_n);
        }
        close_all_marks(m_n - 1);
    }

private:
    QChar at(int i) const { return i >= 0 && i < m_n ? m_s[i] : QChar(); }

    bool is_ordinary(char16_t u) const { return !is_scan_special(u) && !(u == 0 && m_options.nul_is_object); }

    void add(int start, int length, int style)
    {
        TkqStyleRange r;
        r.start = start;
        r.length = length;
        r.style = style;
        if (m_ranges.size() == m_base)
            m_ranges.reserve(m_base + 8); // a marked line has a few ranges: grow once
        m_ranges.append(std::move(r));
    }

    // The first index >= from holding ch, or -1. Searches only move forward,
    // so a line is read once however many object prefixes it holds.
    int find_forward(QChar ch, int from, int &cache) const
    {
        // A cache of -2 means not searched yet, and -1 that none lies ahead, which stays true
        // further on. An index found earlier holds while it is not behind from: after finding 40
        // from 6, a search from 20 answers 40 without reading the line.
        if (cache == -1 || cache >= from)
            return cache;
        cache = int(m_line.indexOf(ch, from));
        return cache;
    }

    // Returns true once it has moved m_pos, past an object or past a prefix that proves to be
    // plain text. False leaves the character to the other rules.
    bool object_step()
    {
        if (m_options.nul_is_object && m_s[m_pos].unicode() == 0) {
            m_in_url = false;
            m_in_mail = false;
            // The small editor keeps a literal NUL out of the marks it ends.
            close_all_marks(m_options.tiny_editor ? m_pos - 1 : m_pos);
            m_pos += 1;
            return true;
        }
        if (!m_options.scan_objects)
            return false;
        const int kind = object_kind_at(m_line, m_pos);
        if (kind == 0)
            return false;
        // A kind the options do not admit is read as ordinary text, so marks in its payload can
        // still count. The three filters add up.
        if (m_options.cell && kind != OBJECT_IMAGE && kind != OBJECT_LINK && kind != OBJECT_FOOTNOTE)
            return false;
        if (m_options.tiny_editor && kind != OBJECT_IMAGE && kind != OBJECT_LINK)
            return false;
        if (m_options.tables_only && kind != OBJECT_TABLE)
            return false;
        const int payload = m_pos + OBJECT_PREFIX_LENGTH;
        const int close = find_forward(QLatin1Char(']'), payload, m_close_cache);
        bool is_object = close >= 0;
        if (is_object && kind == OBJECT_IMAGE) {
            // The key ends at the first "?" before the "]", or at the "]" itself. A key shorter
            // than MIN_IMAGE_KEY_LENGTH makes the prefix plain text.
            int question = find_forward(QLatin1Char('?'), payload, m_question_cache);
            int key_end = question >= 0 && question < close ? question : close;
            is_object = key_end - payload >= MIN_IMAGE_KEY_LENGTH;
        }
        if (!is_object) {
            // The prefix is plain text; nothing inside it is read.
            m_pos += OBJECT_PREFIX_LENGTH;
            return true;
        }
        TkqStyleRange r;
        r.start = m_pos;
        r.length = close - m_pos + 1;
        r.style = kind;
        r.att =
            std::make_shared<const TkqAttachmentItemStyle>(parse_object_payload(kind, m_line.mid(r.start, r.length)));
        m_ranges.append(std::move(r));
        // Clearing the flags makes link_bookkeeping end an open URL or address at the object's
        // "!", where this step began.
        m_in_url = false;
        m_in_mail = false;
        close_all_marks(close);
        m_pos = close + 1;
        return true;
    }

    static bool is_double_mark(QChar a, QChar b)
    {
        if (a != b)
            return false;
        char16_t u = a.unicode();
        return u == '_' || u == '*' || u == '+' || u == '~' || u == ':';
    }

    void character_step()
    {
        const int step_pos = m_pos;
        const QChar cur = m_s[m_pos];
        const QChar next = at(m_pos + 1);
        const bool three_url = cur == QLatin1Char(':') && next == QLatin1Char('/') && at(m_pos + 2) == QLatin1Char('/');

        // Rules 1-3: URL and e-mail runs. Each either decides the advance or
        // hands the character on to the escape and mark rules.
        // In the small editor no address or e-mail starts inside inline code.
        const bool reads_links = !(m_options.tiny_editor && !m_stack.isEmpty() && m_stack.last().kind == CODE);
        if (reads_links && !m_in_url && three_url) {
            m_in_url = true;
            m_pos += 3;
            return;
        }
        if (!reads_links) {
        } else if (m_in_url) {
            if (is_url_terminator(cur)) {
                m_in_url = false;
                m_pos += 1;
                return;
            }
            if (!is_double_mark(cur, next)) {
                m_pos += 1;
                return;
            }
            m_in_url = false;
        } else if (!m_in_mail && cur == QLatin1Char('@')) {
            m_in_mail = true;
            m_pos += 1;
            return;
        } else if (m_in_mail) {
            // The address must be finished before this mark is read: confirm_mail can remove
            // ranges that start after the address begins, and would take that of a closing marker
            // with them.
            if (cur == QLatin1Char('*') ||
                (cur == next && (cur == QLatin1Char('+') || cur == QLatin1Char('~') || cur == QLatin1Char(':')))) {
                m_in_mail = false; // the same position is read again, outside the address
                return;
            }
            if (is_domain_char(cur)) {
                m_pos += 1;
                return;
            }
            m_in_mail = false;
        }

        const bool in_code = !m_stack.isEmpty() && m_stack.last().kind == CODE;

        // Rule 4: escape. A backslash right before an object prefix stays plain
        // so the object is still read.
        if (cur == QLatin1Char('\\') && !in_code && !(next == QLatin1Char('!') && at(m_pos + 2) == QLatin1Char('['))) {
            // The character after the backslash is skipped, so it cannot open or close a mark. At
            // the end of the line there is none to skip.
            add(step_pos, 1, STYLE_ESCAPE_FLAG);
            m_pos += m_pos + 1 < m_n ? 2 : 1;
            return;
        }

        // Rule 5: only the innermost open mark can close.
        if (!m_stack.isEmpty()) {
            // In "***a***" bold opens at 0 and italic at 2. At index 4 italic is on top and closes
            // with one "*"; the "**" at 5 then closes bold, whose content is indexes 2 to 4.
            const OpenMark top = m_stack.last();
            const MarkInfo &mark = MARKS[top.kind];
            if (cur.unicode() == mark.ch && (mark.length == 1 || next.unicode() == mark.ch)) {
                m_stack.removeLast();
                if (top.content_start < step_pos)
                    add(top.content_start, step_pos - top.content_start, mark.content_style);
                add(step_pos, mark.length, mark.marker_style);
                m_pos += mark.length;
                return;
            }
        }

        // Rule 6: open, except inside inline code.
        if (!in_code) {
            int kind = -1;
            // Pairs are tested before single characters, or "**" would be read as an italic mark.
            // A lone "+", "~" or ":" matches neither and stays plain.
            if (is_double_mark(cur, next)) {
                switch (cur.unicode()) {
                case '*':
                    kind = BOLD_STAR;
                    break;
                case '_':
                    kind = BOLD_UNDER;
                    break;
                case '+':
                    kind = COMMENT;
                    break;
                case '~':
                    kind = DELETE;
                    break;
                case ':':
                    kind = MARKED;
                    break;
                }
            } else if (cur == QLatin1Char('*')) {
                kind = ITALIC_STAR;
            } else if (cur == QLatin1Char('_')) {
                kind = ITALIC_UNDER;
            } else if (cur == QLatin1Char('`')) {
                kind = CODE;
            }
            if (kind >= 0) {
                const MarkInfo &mark = MARKS[kind];
                m_stack.append({MarkKind(kind), step_pos + mark.length});
                add(step_pos, mark.length, mark.marker_style);
                m_pos += mark.length;
                return;
            }
        }
        m_pos += 1;
    }

    // The start of an e-mail local part that ends at index end: the leftmost
    // letter or digit of the run of local-part characters; -1 without one.
    int local_part_start(int end) const
    {
        int start = -1;
        for (int j = end; j >= m_from && is_local_part_char(m_s[j]); --j)
            if (is_ascii_alnum(m_s[j]))
                start = j;
        return start;
    }

    // Turns flag changes into ranges. A new URL is extended back over its scheme, though not
    // before m_from, and one that ends covers the text up to step_pos. An address that ends is
    // kept only if confirm_mail accepts it.
    void link_bookkeeping(int step_pos, bool url_before, bool mail_before)
    {
        if (!url_before && m_in_url) {
            int start = step_pos;
            while (start > m_from && is_ascii_alnum(m_s[start - 1]))
                --start;
            m_url_start = start;
        } else if (url_before && !m_in_url) {
            if (m_url_start >= 0)
                add(m_url_start, step_pos - m_url_start, STYLE_URL);
            m_url_start = -1;
        } else if (!mail_before && m_in_mail) {
            start_mail(step_pos);
        } else if (mail_before && !m_in_mail && m_mail_start >= 0 && m_at_pos > 0) {
            if (confirm_mail(step_pos))
                return;
            if (step_pos < m_n && m_s[step_pos] == QLatin1Char('@')) {
                // A second "@" ends a domain without "."; the address may
                // start over at it.
                m_in_mail = true;
                start_mail(step_pos);
            } else {
                m_mail_start = m_at_pos = -1;
            }
        }
    }

    void start_mail(int at)
    {
        m_mail_start = local_part_start(at - 1);
        if (m_mail_start < 0) {
            m_in_mail = false;
            m_at_pos = -1;
        } else {
            m_at_pos = at;
        }
    }

    // The domain runs from after the "@" to before end. With a "." in it the
    // address becomes a URL range and the marks read inside it are undone.
    bool confirm_mail(int end)
    {
        int domain_end = end;
        while (domain_end > m_at_pos + 1 &&
               (m_s[domain_end - 1] == QLatin1Char('-') || m_s[domain_end - 1] == QLatin1Char('.')))
            --domain_end;
        bool has_dot = false;
        for (int i = m_at_pos + 1; i < domain_end && !has_dot; ++i)
            has_dot = m_s[i] == QLatin1Char('.');
        if (!has_dot)
            return false;
        while (!m_stack.isEmpty() && m_stack.last().content_start > m_mail_start) {
            MarkKind k = m_stack.last().kind;
            if (k != ITALIC_UNDER && k != BOLD_UNDER && k != COMMENT && k != DELETE && k != MARKED)
                break;
            const OpenMark dropped = m_stack.last();
            m_stack.removeLast();
            if (m_options.tiny_editor) {
                const MarkInfo &mark = MARKS[dropped.kind];
                const int marker_start = dropped.content_start - mark.length;
                for (qsizetype i = m_ranges.size() - 1; i >= m_base; --i)
                    if (m_ranges[i].start == marker_start && m_ranges[i].style == mark.marker_style) {
                        m_ranges.removeAt(i);
                        break;
                    }
            }
        }
        // Takes ranges off the end while they start after the address does. An object range stops
        // this, and so does m_base, below which the ranges belong to the caller.
        while (!m_options.tiny_editor && m_ranges.size() > m_base && m_ranges.last().start > m_mail_start &&
               !is_object_style(m_ranges.last().style))
            m_ranges.removeLast();
        add(m_mail_start, domain_end - m_mail_start, STYLE_URL);
        m_mail_start = m_at_pos = -1;
        return true;
    }

    // Closes every open mark at index p (an object's "]" or the line's last
    // character): an unclosed mark styles the rest of its line, or the text up
    // to and including the next object.
    void close_all_marks(int p)
    {
        // In "a **b" the content starts at 4 and p is 4, so one character is bold. A mark opened
        // at the very end has content_start past p and gets no content range.
        while (!m_stack.isEmpty()) {
            const OpenMark top = m_stack.last();
            m_stack.removeLast();
            if (top.content_start <= p)
                add(top.content_start, p - top.content_start + 1, MARKS[top.kind].content_style);
        }
    }

    const QString &m_line;
    const QChar *m_s;
    const int m_n;
    const int m_from; // nothing before it belongs to the content
    int m_pos;
    const bool m_skip_markup;
    const TkqScanOptions m_options;

    // Held inline: a line opens few marks at once.
    QVarLengthArray<OpenMark, 16> m_stack;
    QList<TkqStyleRange> &m_ranges;
    const qsizetype m_base;
    bool m_in_url = false;
    int m_url_start = -1;
    bool m_in_mail = false;
    int m_mail_start = -1;
    int m_at_pos = -1;
    int m_close_cache = -2;
    int m_question_cache = -2;
};

// A tab counts as one, like a blank. The count becomes the level of bullets and numbered lines.
int leading_run(const QString &line)
{
    int k = 0;
    while (k < line.size() && is_blank_or_tab(line[k]))
        ++k;
    return k;
}

int to_int_or_zero(const QString &text)
{
    bool ok = false;
    int v = text.toInt(&ok);
    return ok ? v : 0;
}

} // namespace

// Checks the prefix alone, for example "![tbl:"; whether a "]" follows is up to the caller. Gives
// 0 for an unknown name, a position outside the line, or a prefix cut off by the line's end.
int object_kind_at(const QString &line, qsizetype pos)
{
    if (pos < 0 || pos + OBJECT_PREFIX_LENGTH > line.size())
        return 0;
    const QChar *s = line.constData() + pos;
    if (s[0] != QLatin1Char('!') || s[1] != QLatin1Char('[') || s[5] != QLatin1Char(':'))
        return 0;
    QStringView name(s + 2, 3);
    if (name == QLatin1String("img"))
        return OBJECT_IMAGE;
    if (name == QLatin1String("lnk"))
        return OBJECT_LINK;
    if (name == QLatin1String("fnt"))
        return OBJECT_FOOTNOTE;
    if (name == QLatin1String("tbl"))
        return OBJECT_TABLE;
    if (name == QLatin1String("ait"))
        return OBJECT_AI_THINKING;
    if (name == QLatin1String("aic"))
        return OBJECT_AI_CONFIRM;
    return 0;
}

QLatin1String object_prefix(int kind)
{
    switch (kind) {
    case OBJECT_IMAGE:
        return IMAGE_PREFIX;
    case OBJECT_LINK:
        return LINK_PREFIX;
    case OBJECT_FOOTNOTE:
        return FOOTNOTE_PREFIX;
    case OBJECT_TABLE:
        return TABLE_PREFIX;
    case OBJECT_AI_THINKING:
        return AI_THINKING_PREFIX;
    case OBJECT_AI_CONFIRM:
        return AI_CONFIRM_PREFIX;
    default:
        return QLatin1String();
    }
}

// Splits at the first three "?", so later ones stay in size. "k?a.png?640x480?50" gives key k,
// name a.png, 640, 480 and size 50. Missing parts come back empty or 0, and so does a number that
// cannot be read.
void split_image_payload(const QString &payload, QString &key, QString &name, int &w, int &h, QString &size)
{
    QStringList parts;
    qsizetype from = 0;
    for (int i = 0; i < 3; ++i) {
        qsizetype q = payload.indexOf(QLatin1Char('?'), from);
        if (q < 0)
            break;
        parts.append(payload.mid(from, q - from));
        from = q + 1;
    }
    parts.append(payload.mid(from));
    while (parts.size() < 4)
        parts.append(QString());
    key = parts[0];
    name = parts[1];
    size = parts[3];
    const QString &wh = parts[2];
    qsizetype x = wh.indexOf(QLatin1Char('x'));
    w = x < 0 ? 0 : to_int_or_zero(wh.left(x));
    h = x < 0 ? 0 : to_int_or_zero(wh.mid(x + 1));
}

// The parts are Base64, whose alphabet has no "?", so splitting before decoding cannot cut a part
// in two.
void decode_link_payload(const QString &payload, QString &text, QString &url, QString &title)
{
    qsizetype q1 = payload.indexOf(QLatin1Char('?'));
    QString enc_text = q1 < 0 ? payload : payload.left(q1);
    QString rest = q1 < 0 ? QString() : payload.mid(q1 + 1);
    qsizetype q2 = rest.indexOf(QLatin1Char('?'));
    QString enc_url = q2 < 0 ? rest : rest.left(q2);
    QString enc_title = q2 < 0 ? QString() : rest.mid(q2 + 1);
    text = base64_decode_utf8(enc_text);
    url = base64_decode_utf8(enc_url);
    title = base64_decode_utf8(enc_title);
}

// Peels off Base64 layers until FOOTNOTE_TAG stands in front, so a payload encoded twice is read
// as well as the single layer footnote_markup writes. The text must shrink on each round, which
// makes the loop end. An empty result can also mean that no tag was found.
QString decode_footnote_payload(const QString &payload)
{
    QString s = payload;
    while (!s.isEmpty() && !s.startsWith(FOOTNOTE_TAG)) {
        QString decoded = base64_decode_utf8(s);
        // Decoding always shortens a text; anything else means it is not
        // Base64 at all.
        if (decoded.size() >= s.size())
            return QString();
        s = std::move(decoded);
    }
    return s.startsWith(FOOTNOTE_TAG) ? s.mid(FOOTNOTE_TAG.size()) : QString();
}

// The use of the fields depends on the kind: a link keeps its text in original_name and its title
// in show_size. att.text holds the whole run in its encoded form.
TkqAttachmentItemStyle parse_object_payload(int kind, const QString &run)
{
    TkqAttachmentItemStyle att;
    att.text = run;
    QString payload = run.mid(OBJECT_PREFIX_LENGTH);
    if (payload.endsWith(QLatin1Char(']')))
        payload.chop(1);
    switch (kind) {
    case OBJECT_IMAGE:
        split_image_payload(payload, att.key, att.original_name, att.w, att.h, att.show_size);
        break;
    case OBJECT_LINK: {
        QString url;
        decode_link_payload(payload, att.original_name, url, att.show_size);
        break;
    }
    case OBJECT_FOOTNOTE:
        att.key = decode_footnote_payload(payload);
        break;
    case OBJECT_AI_THINKING:
    case OBJECT_AI_CONFIRM: {
        qsizetype q = payload.indexOf(QLatin1Char('?'));
        att.key = q < 0 ? payload : payload.left(q);
        att.original_name = q < 0 ? QString() : payload.mid(q + 1);
        break;
    }
    case OBJECT_TABLE:
        att.key = payload;
        break;
    default:
        break;
    }
    return att;
}

// Fields are found by position when read back, so one is written only if those before it are:
// without a name, the dimensions and size are left out. Key k, name n and 10 by 20 give
// "k?n?10x20" between the prefix and "]".
QString image_markup(const QString &key, const QString &name, int w, int h, const QString &size)
{
    QString s = IMAGE_PREFIX + key;
    if (!name.isEmpty()) {
        s += QLatin1Char('?') + name;
        if (w > 0 && h > 0) {
            s += QLatin1Char('?') + QString::number(w) + QLatin1Char('x') + QString::number(h);
            if (!size.isEmpty())
                s += QLatin1Char('?') + size;
        }
    }
    return s + QLatin1Char(']');
}

// Encoding keeps a "?" or "]" in the text or address from being read as a separator or as the end
// of the object.
QString link_markup(const QString &text, const QString &url, const QString &title)
{
    return LINK_PREFIX + base64_encode_utf8(text) + QLatin1Char('?') + base64_encode_utf8(url) + QLatin1Char('?') +
           base64_encode_utf8(title) + QLatin1Char(']');
}

QString footnote_markup(const QString &footnote_text)
{
    return FOOTNOTE_PREFIX + base64_encode_utf8(FOOTNOTE_TAG + footnote_text) + QLatin1Char(']');
}

// True when the content holds nothing to style, NUL objects aside. The kind of line is not looked
// at: "# a" passes, although classify_line calls it a heading.
bool is_plain_line(QStringView line)
{
    return std::none_of(line.begin(), line.end(), [](QChar ch) { return is_scan_special(ch.unicode()); });
}

QList<TkqStyleRange> scan_line(const QString &line, int from, bool skip_markup)
{
    TkqScanOptions options;
    options.skip_markup = skip_markup;
    return scan_line(line, from, options);
}

// The ranges come in the order they were finished, not sorted: "**a *b* c**" lists the bold
// content after the italic one inside it.
QList<TkqStyleRange> scan_line(const QString &line, int from, const TkqScanOptions &options)
{
    QList<TkqStyleRange> ranges;
    LineScanner(line, from, options, ranges).run();
    return ranges;
}

void order_ranges(QList<TkqStyleRange> &ranges, qsizetype first)
{
    // A content range encloses whatever starts where it starts, so it comes
    // first; URL and object ranges come last.
    auto rank = [](const TkqStyleRange &r) {
        switch (r.style) {
        case STYLE_BOLD:
        case STYLE_ITALIC:
        case STYLE_CODE:
        case STYLE_COMMENT:
        case STYLE_DELETE:
        case STYLE_MARKED:
            return 0;
        case STYLE_URL:
            return 2;
        default:
            return is_object_style(r.style) ? 2 : 1;
        }
    };
    auto before = [&](const TkqStyleRange &a, const TkqStyleRange &b) {
        if (a.start != b.start)
            return a.start < b.start;
        return rank(a) < rank(b);
    };
    // A line has a handful of ranges, nearly in order: a stable insertion
    // sort needs no buffer, where stable_sort allocates one per call.
    if (ranges.size() - first > 64) {
        std::stable_sort(ranges.begin() + first, ranges.end(), before);
        return;
    }
    // before is strict, so equal ranges are not moved past each other and both branches give the
    // same order.
    for (qsizetype i = first + 1; i < ranges.size(); ++i) {
        if (!before(ranges[i], ranges[i - 1]))
            continue;
        TkqStyleRange moving = std::move(ranges[i]);
        qsizetype j = i;
        for (; j > first && before(moving, ranges[j - 1]); --j)
            ranges[j] = std::move(ranges[j - 1]);
        ranges[j] = std::move(moving);
    }
}

// Empty text has no lines here, where split would return one empty line. A trailing newline does
// give an empty last line, unlike in split_text_lines.
QStringList split_sheet_lines(const QString &text)
{
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

QStringList split_text_lines(const QString &text)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        // A carriage return and the newline after it count as one line end; without this step they
        // would add an empty line.
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// The first three characters must be the same sign with nothing between them; after that just the
// same sign, blanks and control characters may follow. "--- -" counts, "- - -" and "---a" do not.
bool is_divider_line(const QString &line)
{
    if (line.size() < 3)
        return false;
    const QChar c = line[0];
    if (c != QLatin1Char('-') && c != QLatin1Char('*') && c != QLatin1Char('_'))
        return false;
    if (line[1] != c || line[2] != c)
        return false;
    for (QChar ch : line)
        if (ch != c && ch.unicode() > 0x20)
            return false;
    return true;
}

int heading_level_of(const QString &line)
{
    int hashes = 0;
    // Counting stops at 7, which is enough to tell too many from six. "## a" gives 2, while "##a"
    // and a line of hashes alone give 0.
    while (hashes < line.size() && hashes < 7 && line[hashes] == QLatin1Char('#'))
        ++hashes;
    if (hashes >= 1 && hashes <= 6 && hashes < line.size() && line[hashes] == QLatin1Char(' '))
        return hashes;
    return 0;
}

// The level is the width of the indentation, so 0 is a valid result and -1 means no bullet. "  -
// a" gives 2. Without the space after the sign, as in "*a*", the line is no bullet.
int bullet_level_of(const QString &line)
{
    const int k = leading_run(line);
    if (k + 1 >= line.size() || line[k + 1] != QLatin1Char(' '))
        return -1;
    switch (line[k].unicode()) {
    case '-':
    case '+':
    case '*':
    case 0x2022:
        return k;
    default:
        return -1;
    }
}

// Returns the number, or -1 if the line is not numbered; level is set in both cases, number_text
// only on success. "007. a" gives 7 with the text "007".
int ordered_number_of(const QString &line, int &level, QString *number_text)
{
    level = leading_run(line);
    // Only digits may stand between the indentation and the first ". ", so
    // the digits are read up to the first other character.
    qsizetype dot = level;
    while (dot < line.size() && line[dot].unicode() >= '0' && line[dot].unicode() <= '9')
        ++dot;
    if (dot == level || dot + 1 >= line.size() || line[dot] != QLatin1Char('.') || line[dot + 1] != QLatin1Char(' '))
        return -1;
    QStringView digits = QStringView(line).mid(level, dot - level);
    qint64 value = 0;
    for (QChar c : digits) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return -1;
        value = value * 10 + (c.unicode() - '0');
        // Tested after each digit, so value cannot overflow qint64, however many digits the line
        // holds.
        if (value > 2147483647)
            return -1;
    }
    if (number_text)
        *number_text = digits.toString();
    return int(value);
}

// content_start is where the scanner begins: "## a" gives level 2 and content_start 3. For a
// divider it is the line's length, so nothing is left to scan.
TkqLineInfo classify_line(const QString &line)
{
    TkqLineInfo info;
    if (line.isEmpty())
        return info;
    if (is_divider_line(line)) {
        info.kind = TkqLineKind::divider;
        info.content_start = int(line.size());
        return info;
    }
    if (int level = heading_level_of(line)) {
        info.kind = TkqLineKind::heading;
        info.level = level;
        info.content_start = level + 1;
        return info;
    }
    if (line.startsWith(QLatin1String("> "))) {
        info.kind = TkqLineKind::quote;
        info.content_start = 2;
        return info;
    }
    if (line.startsWith(QLatin1String("%% "))) {
        info.kind = TkqLineKind::comment_block;
        info.content_start = 3;
        return info;
    }
    if (line.startsWith(QLatin1String("`` "))) {
        info.kind = TkqLineKind::code;
        info.content_start = 3;
        return info;
    }
    if (int level = bullet_level_of(line); level >= 0) {
        info.kind = TkqLineKind::bullet;
        info.level = level;
        info.content_start = level + 2;
        return info;
    }
    int level = 0;
    QString number_text;
    if (int number = ordered_number_of(line, level, &number_text); number >= 0) {
        info.kind = TkqLineKind::numbered;
        info.level = level;
        info.number = number;
        info.number_text = number_text;
        // Counts the dot but not the space after it, unlike a bullet: in "  12. a" it is 5, so the
        // space already belongs to the content.
        info.content_start = level + int(number_text.size()) + 1;
        return info;
    }
    info.kind = TkqLineKind::plain;
    return info;
}

TkqStyledLine style_line(const QString &line)
{
    return style_line(line, TkqScanOptions());
}

TkqStyledLine style_line(const QString &line, const TkqScanOptions &options)
{
    TkqStyledLine out;
    style_line(line, options, out);
    return out;
}

void style_line(const QString &line, const TkqScanOptions &options, TkqStyledLine &out)
{
    out.ranges.clear();
    out.text_style = STYLE_NORMAL;
    out.info = classify_line(line);
    const TkqLineInfo &info = out.info;
    auto marker = [&](int start, int length, int style) {
        TkqStyleRange r;
        r.start = start;
        r.length = length;
        r.style = style;
        out.ranges.append(std::move(r));
    };
    bool skip_markup = false;
    switch (info.kind) {
    case TkqLineKind::empty:
        return;
    case TkqLineKind::divider:
        marker(0, int(line.size()), STYLE_DIVIDER);
        return;
    case TkqLineKind::heading:
        marker(0, info.content_start, heading_flag_style(info.level));
        out.text_style = heading_style(info.level);
        break;
    case TkqLineKind::quote:
        marker(0, 2, STYLE_QUOTE_FLAG);
        out.text_style = STYLE_QUOTE;
        break;
    case TkqLineKind::comment_block:
        marker(0, 3, STYLE_COMMENT_BLOCK_FLAG);
        out.text_style = STYLE_COMMENT_BLOCK;
        break;
    case TkqLineKind::code:
        marker(0, 3, STYLE_CODE_LINE_FLAG);
        out.text_style = STYLE_CODE_LINE;
        skip_markup = true;
        break;
    case TkqLineKind::bullet:
        marker(0, info.content_start, STYLE_BULLET_FLAG);
        break;
    case TkqLineKind::numbered:
        // The indentation gets a range of its own, so "  12. a" has marker ranges of 2 and 3
        // characters, while a bullet's single range includes the indentation.
        if (info.level > 0)
            marker(0, info.level, STYLE_HIDDEN);
        marker(info.level, info.content_start - info.level, STYLE_NUMBER_FLAG);
        break;
    case TkqLineKind::plain:
        break;
    }
    if (skip_markup && !options.scan_objects)
        return;
    TkqScanOptions scan = options;
    // The kind of line decides here, so a skip_markup set in options has no effect.
    scan.skip_markup = skip_markup;
    // Keeps the line marker's ranges, which come first, out of the sort.
    const qsizetype first = out.ranges.size();
    LineScanner(line, info.content_start, scan, out.ranges).run();
    order_ranges(out.ranges, first);
}

// next may be null, which counts as a different kind. Code, bullet and numbered lines look at the
// kind of the next line but not at its level.
int paragraph_style(const TkqLineInfo &line, const TkqLineInfo *next)
{
    auto next_is = [&](TkqLineKind kind) { return next && next->kind == kind; };
    switch (line.kind) {
    case TkqLineKind::empty:
    case TkqLineKind::plain:
        return PARA_PLAIN;
    case TkqLineKind::divider:
        return PARA_DIVIDER;
    case TkqLineKind::heading:
        return heading_para_style(line.level);
    case TkqLineKind::quote:
        return PARA_QUOTE;
    case TkqLineKind::comment_block:
        return PARA_COMMENT_BLOCK;
    case TkqLineKind::code:
        return code_para_style(next_is(TkqLineKind::code));
    case TkqLineKind::bullet:
        return bullet_para_style(line.level, next_is(TkqLineKind::bullet));
    case TkqLineKind::numbered:
        return numbered_para_style(line.number, next_is(TkqLineKind::numbered));
    }
    return PARA_PLAIN;
}
