/*
 * Prints page numbers onto an existing PDF by appending an incremental update and leaving the
 * original bytes in place. execute() loads the file, follows its cross-reference tables and page
 * tree, patches a copy of each page dictionary and builds one small content stream per page.
 * write_update() puts the result into a temporary file, which is read back and then renamed over
 * the original. Object numbers tie the steps together: the font gets m_size and the streams the
 * numbers after it, in page order. A structure that the code does not handle makes the whole run
 * return false, with the original file untouched.
 */
#include "export/pdf_page_numbers.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lexical rules every step shares. Positions are 0-based offsets into
// the file's bytes.
struct PdfpnLexer {
    // A reference, not a copy: the bytes must outlive the lexer, and offsets found through it no
    // longer fit once something is inserted before them.
    const QByteArray &data;

    qint64 size() const { return data.size(); }
    char at(qint64 pos) const { return data.at(pos); }

    static bool is_space(char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
    // Whitespace counts too, so this one test tells where a number, name or keyword ends.
    static bool is_delimiter(char c)
    {
        switch (c) {
        case '%':
        case '(':
        case ')':
        case '/':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
            return true;
        default:
            return is_space(c);
        }
    }

    qint64 skip_space(qint64 pos) const
    {
        while (pos < size() && is_space(at(pos)))
            ++pos;
        return pos;
    }

    // Whitespace and "%" comments.
    qint64 skip(qint64 pos) const
    {
        // Loops because a comment may be followed by more whitespace and further comments.
        for (;;) {
            pos = skip_space(pos);
            if (pos < size() && at(pos) == '%') {
                while (pos < size() && at(pos) != '\r' && at(pos) != '\n')
                    ++pos;
                continue;
            }
            return pos;
        }
    }

    // The next token after skipping; empty at the end of the data.
    QByteArray token(qint64 &pos) const
    {
        pos = skip(pos);
        if (pos >= size())
            return QByteArray();
        // A delimiter is a token of one byte: "/Page" arrives as "/" and then "Page", and "<<" as
        // two tokens.
        if (is_delimiter(at(pos)))
            return data.mid(pos++, 1);
        const qint64 start = pos;
        while (pos < size() && !is_delimiter(at(pos)))
            ++pos;
        return data.mid(start, pos - start);
    }

    static bool to_int64(const QByteArray &token, qint64 &value)
    {
        bool ok = false;
        // Plain decimal digits with an optional sign only.
        if (token.isEmpty())
            return false;
        // A sign is accepted only in front and with something after it: "+5" and "-3" pass, "-"
        // and "1-2" do not.
        for (qsizetype i = 0; i < token.size(); ++i) {
            const char c = token.at(i);
            if (!(c >= '0' && c <= '9') && !(i == 0 && (c == '+' || c == '-') && token.size() > 1))
                return false;
        }
        value = token.toLongLong(&ok);
        // Turns false when the digits overflow 64 bits, so such a number is refused rather than
        // cut.
        return ok;
    }
    static bool to_int32(const QByteArray &token, int &value)
    {
        qint64 v = 0;
        // The range is checked before narrowing; 4294967296 would otherwise turn into object 0.
        if (!to_int64(token, v) || v < INT32_MIN || v > INT32_MAX)
            return false;
        value = int(v);
        return true;
    }
    static bool to_real(const QByteArray &token, double &value)
    {
        qsizetype i = 0;
        if (!token.isEmpty() && (token.at(0) == '+' || token.at(0) == '-'))
            i = 1;
        int digits = 0;
        int dots = 0;
        for (; i < token.size(); ++i) {
            const char c = token.at(i);
            if (c >= '0' && c <= '9')
                ++digits;
            else if (c == '.' && dots == 0)
                ++dots;
            else
                return false;
        }
        if (digits == 0)
            return false;
        bool ok = false;
        value = token.toDouble(&ok);
        return ok;
    }

    // Past a literal string that opens at pos; size() when it never closes.
    qint64 skip_literal(qint64 pos) const
    {
        // Parentheses nest, and a backslash takes the next byte with it, so an escaped one is not
        // counted. For "(a\)b)" from 0 the result is 6, just past the last parenthesis. A
        // backslash as the last byte moves pos past the end, which the loop test catches.
        int depth = 0;
        while (pos < size()) {
            const char c = at(pos);
            if (c == '\\') {
                pos += 2;
                continue;
            }
            if (c == '(')
                ++depth;
            else if (c == ')' && --depth == 0)
                return pos + 1;
            ++pos;
        }
        return size();
    }

    // Position of the "/" of key name (with its "/") in [from, to); -1 when
    // absent. Nested dictionaries are searched too.
    qint64 find_key(const QByteArray &name, qint64 from, qint64 to) const
    {
        to = std::min(to, size());
        qint64 pos = from;
        while (pos < to) {
            const qint64 next = skip_opaque(pos, false);
            if (next != pos) {
                pos = next;
                continue;
            }
            const char c = at(pos);
            // The byte after the name must be a delimiter: a search for "/Page" passes over
            // "/Pages" but accepts "/Page/Parent". The first match in byte order is returned.
            if (c == '/' && pos + name.size() <= to && data.mid(pos, name.size()) == name) {
                const qint64 after = pos + name.size();
                if (after >= to || is_delimiter(at(after)))
                    return pos;
            }
            ++pos;
        }
        return -1;
    }

    // Past a comment or a literal string that starts at pos, and with hex
    // also past a hexadecimal string ("<" not followed by "<"); pos itself
    // when none starts there.
    qint64 skip_opaque(qint64 pos, bool hex) const
    {
        // Reads at once, so pos must lie inside the data. A result other than pos tells the caller
        // that something was skipped and that the scan has to start over from there.
        const char c = at(pos);
        if (c == '%') {
            while (pos < size() && at(pos) != '\r' && at(pos) != '\n')
                ++pos;
            return pos;
        }
        if (c == '(')
            return skip_literal(pos);
        // "<<" opens a dictionary and is left for the caller to count.
        if (hex && c == '<' && !(pos + 1 < size() && at(pos + 1) == '<')) {
            while (pos < size() && at(pos) != '>')
                ++pos;
            // One past the end of the data plus one when the string never closes; callers compare
            // with "<" before they read again.
            return pos + 1;
        }
        return pos;
    }

    // Position of the second ">" closing the dictionary that opens at pos
    // ("<<"); -1 when the data ends first.
    qint64 dict_end(qint64 pos) const
    {
        // Counts "<<" against ">>" and skips strings and comments, whose brackets mean nothing.
        // For "<</A 1>>" from 0 the result is 7, so end + 1 is where the dictionary stops and end
        // - 1 is the place to insert a last entry.
        int depth = 0;
        while (pos < size()) {
            const qint64 next = skip_opaque(pos, true);
            if (next != pos) {
                pos = next;
                continue;
            }
            if (at(pos) == '<' && pos + 1 < size() && at(pos + 1) == '<') {
                ++depth;
                pos += 2;
                continue;
            }
            if (at(pos) == '>' && pos + 1 < size() && at(pos + 1) == '>') {
                if (--depth == 0)
                    return pos + 1;
                pos += 2;
                continue;
            }
            ++pos;
        }
        return -1;
    }

    // Position of the "]" matching the "[" at pos; -1 when none.
    qint64 array_end(qint64 pos) const
    {
        // For "[1 [2] 3]" from 0 the result is 8, the inner pair having raised and lowered the
        // depth.
        int depth = 0;
        while (pos < size()) {
            const qint64 next = skip_opaque(pos, true);
            if (next != pos) {
                pos = next;
                continue;
            }
            if (at(pos) == '[')
                ++depth;
            else if (at(pos) == ']' && --depth == 0)
                return pos;
            ++pos;
        }
        return -1;
    }

    // "N G R" from pos; pos moves past it on success.
    bool reference(qint64 &pos, int &object, int &generation) const
    {
        // Works on a copy, so pos stays put on failure and the caller can try something else
        // there. object and generation may already have been overwritten by then.
        qint64 p = pos;
        if (!to_int32(token(p), object) || !to_int32(token(p), generation) || token(p) != "R")
            return false;
        pos = p;
        return true;
    }

    // The generation-0 reference that follows a key; -1 when none.
    int key_reference(const QByteArray &name, qint64 from, qint64 to) const
    {
        const qint64 key = find_key(name, from, to);
        if (key < 0)
            return -1;
        qint64 pos = key + name.size();
        int object = 0;
        int generation = 0;
        // Generations other than 0 are refused because write_update() writes its references and
        // table entries with generation 0. The last test refuses a reference that runs out of the
        // searched range.
        if (!reference(pos, object, generation) || generation != 0 || pos > to + 1)
            return -1;
        return object;
    }
};

bool pdfpn_write_all(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // write() may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // interrupted call is repeated; other errors give up.
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

QByteArray pdfpn_offset10(qint64 offset)
{
    // Zero-padded because table entries have a fixed width: 1234 becomes "0000001234".
    return QByteArray::number(offset).rightJustified(10, '0');
}

} // namespace

QByteArray TkqPDFPageNumberWriter::format_number(double value)
{
    // QByteArray::number ignores the locale.
    QByteArray text = QByteArray::number(std::round(value * 1000.0) / 1000.0, 'f', 3);
    // The text has three decimals here, so the trimming stops at the point at the latest: "12.500"
    // becomes "12.5" and "100.000" becomes "100", keeping its own zeros.
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    // A tiny negative value such as -0.0001 rounds to "-0.000" and is trimmed to "-0".
    if (text == "-0")
        text = "0";
    return text;
}

QByteArray TkqPDFPageNumberWriter::page_number_content(int n, double lly, double urx)
{
    const QByteArray number = QByteArray::number(n);
    // Right-aligned 36 units from the page's right edge. A Helvetica digit is 0.556 of the font
    // size wide, so number 12 at size 9 on a page ending at 600 starts at 600 - 36 - 10.008 =
    // 553.992. The 9 has to agree with the size in the stream below.
    const double x = urx - 36.0 - number.size() * 9 * 0.556;
    const double y = lly + 8.0;
    // The q and Q pair keeps the grey and the text settings from reaching the page's own content.
    // The font name must be the one patch_page() adds to the resources. The number consists of
    // digits, so the string needs no escaping.
    return "q\nBT\n/NivraPN 9 Tf\n0.6 g\n1 0 0 1 " + format_number(x) + ' ' + format_number(y) + " Tm\n(" + number +
           ") Tj\nET\nQ\n";
}

bool TkqPDFPageNumberWriter::load(const QString &file_name)
{
    m_data.clear();
    QFile file(file_name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // Refuses empty files and those over 2147483646 bytes, which also keeps the offsets within the
    // ten digits of a table entry.
    if (size < 1 || size > qint64(0x7FFFFFFF) - 1)
        return false;
    m_data = file.readAll();
    // A read that stops short counts as a failure, and no partial data is left behind.
    if (m_data.size() != size || !m_data.startsWith("%PDF-")) {
        m_data.clear();
        return false;
    }
    return true;
}

bool TkqPDFPageNumberWriter::read_structure()
{
    m_xref.clear();
    m_parsed_xrefs.clear();
    m_pages.clear();
    m_visited_pages.clear();
    m_size = 0;
    m_root_object = -1;
    m_info_object = -1;
    const PdfpnLexer lex{m_data};
    // The last one counts, since each incremental update appends its own at the end of the file.
    const qsizetype at = m_data.lastIndexOf("startxref");
    if (at < 0)
        return false;
    qint64 pos = at + 9;
    if (!PdfpnLexer::to_int64(lex.token(pos), m_start_xref))
        return false;
    if (!read_xref_section(m_start_xref, 0) || m_root_object < 0 || m_size <= 0)
        return false;
    QByteArray catalog;
    if (!load_object_dict(m_root_object, catalog))
        return false;
    const PdfpnLexer cat{catalog};
    const int pages_root = cat.key_reference("/Pages", 0, catalog.size());
    if (pages_root < 0)
        return false;
    // A tree without pages is a failure too: there would be nothing to number.
    return walk_page_tree(pages_root, 0) && !m_pages.empty();
}

bool TkqPDFPageNumberWriter::read_xref_section(qint64 offset, int depth)
{
    if (depth > max_depth || offset < 0 || offset >= m_data.size())
        return false;
    // A chain that comes back to a section it has read is damaged.
    if (m_parsed_xrefs.contains(offset))
        return false;
    m_parsed_xrefs.insert(offset);
    // Only the classic table is read; a file whose offset leads to a cross-reference stream ends
    // here.
    if (m_data.mid(offset, 4) != "xref")
        return false;
    const PdfpnLexer lex{m_data};
    qint64 pos = offset + 4;
    // Reads subsections, each a first number and a count followed by its entries, until the
    // trailer. At the end of truncated data the token is empty and the number check ends the loop.
    for (;;) {
        pos = lex.skip(pos);
        if (m_data.mid(pos, 7) == "trailer") {
            pos += 7;
            break;
        }
        int first = 0;
        int count = 0;
        if (!PdfpnLexer::to_int32(lex.token(pos), first) || !PdfpnLexer::to_int32(lex.token(pos), count) || count < 0)
            return false;
        for (int i = 0; i < count; ++i) {
            TkqPDFXRefEntry entry;
            if (!PdfpnLexer::to_int64(lex.token(pos), entry.offset) ||
                !PdfpnLexer::to_int32(lex.token(pos), entry.generation))
                return false;
            const QByteArray kind = lex.token(pos);
            if (kind != "n" && kind != "f")
                return false;
            entry.in_use = kind == "n";
            // Sections are read from newest to oldest, so the first entry for an object is the
            // valid one. A newer "f" also hides an older "n".
            if (!m_xref.contains(first + i))
                m_xref.insert(first + i, entry);
        }
    }
    pos = lex.skip(pos);
    if (m_data.mid(pos, 2) != "<<")
        return false;
    const qint64 end = lex.dict_end(pos);
    if (end < 0)
        return false;
    // The update adds an unencrypted stream, which a reader of an encrypted file would try to
    // decrypt.
    if (lex.find_key("/Encrypt", pos, end) >= 0)
        return false;
    const qint64 size_key = lex.find_key("/Size", pos, end);
    if (size_key >= 0) {
        qint64 p = size_key + 5;
        int size = 0;
        // Keeps the largest size in the chain, because new objects are numbered from m_size and
        // must not take a number already in use.
        if (PdfpnLexer::to_int32(lex.token(p), size) && size > m_size)
            m_size = size;
    }
    // The newest trailer that has the key wins; older ones only fill a gap.
    if (m_root_object < 0)
        m_root_object = lex.key_reference("/Root", pos, end);
    if (m_info_object < 0)
        m_info_object = lex.key_reference("/Info", pos, end);
    const qint64 prev_key = lex.find_key("/Prev", pos, end);
    // No older section: the chain is complete.
    if (prev_key < 0)
        return true;
    qint64 p = prev_key + 5;
    qint64 prev = 0;
    if (!PdfpnLexer::to_int64(lex.token(p), prev))
        return false;
    return read_xref_section(prev, depth + 1);
}

bool TkqPDFPageNumberWriter::load_object_dict(int object, QByteArray &dict) const
{
    const auto it = m_xref.constFind(object);
    // The offset comes from the file, so it is checked against the data before use.
    if (it == m_xref.constEnd() || !it->in_use || it->offset < 0 || it->offset >= m_data.size())
        return false;
    const PdfpnLexer lex{m_data};
    qint64 pos = it->offset;
    int number = 0;
    int generation = 0;
    // The object's own header must repeat the number and generation of the table, which catches a
    // table pointing at the wrong place.
    if (!PdfpnLexer::to_int32(lex.token(pos), number) || number != object ||
        !PdfpnLexer::to_int32(lex.token(pos), generation) || generation != it->generation || lex.token(pos) != "obj")
        return false;
    pos = lex.skip_space(pos);
    if (m_data.mid(pos, 2) != "<<")
        return false;
    const qint64 end = lex.dict_end(pos);
    if (end < 0)
        return false;
    // An independent copy that begins with "<<" and ends with ">>". patch_page() relies on that
    // end when it inserts two bytes before it.
    dict = m_data.mid(pos, end - pos + 1);
    return true;
}

bool TkqPDFPageNumberWriter::walk_page_tree(int object, int depth)
{
    // The set stops loops, and it also refuses a page listed twice, which would otherwise be
    // written twice in the update. The depth limit bounds the recursion.
    if (depth > max_depth || m_visited_pages.contains(object))
        return false;
    m_visited_pages.insert(object);
    QByteArray dict;
    if (!load_object_dict(object, dict))
        return false;
    const PdfpnLexer lex{dict};
    const qint64 type_key = lex.find_key("/Type", 0, dict.size());
    if (type_key < 0)
        return false;
    qint64 pos = lex.skip_space(type_key + 5);
    if (pos >= dict.size() || dict.at(pos) != '/')
        return false;
    // Steps over the slash, since token() would return it alone.
    ++pos;
    const QByteArray type = lex.token(pos);
    if (type == "Page") {
        if (int(m_pages.size()) >= max_pages)
            return false;
        // Pages are added in the order of the tree, so the index in m_pages plus one is the
        // printed number.
        m_pages.push_back(object);
        return true;
    }
    if (type != "Pages")
        return false;
    const qint64 kids = lex.find_key("/Kids", 0, dict.size());
    if (kids < 0)
        return false;
    pos = lex.skip_space(kids + 5);
    if (pos >= dict.size() || dict.at(pos) != '[')
        return false;
    const qint64 end = lex.array_end(pos);
    if (end < 0)
        return false;
    ++pos;
    for (;;) {
        pos = lex.skip(pos);
        if (pos >= end)
            return true;
        int child = 0;
        int generation = 0;
        qint64 p = pos;
        // The reference must end before the closing bracket. p is a copy, so pos is still at the
        // entry if this is none.
        if (lex.reference(p, child, generation) && generation == 0 && p <= end) {
            if (!walk_page_tree(child, depth + 1))
                return false;
            pos = p;
            continue;
        }
        // An entry that is no generation-0 reference is passed one token at a time, so the loop
        // moves on in each round.
        if (lex.token(pos).isEmpty())
            return false;
    }
}

bool TkqPDFPageNumberWriter::patch_page(const QByteArray &dict, int font_object, int stream_object,
                                        QByteArray &patched) const
{
    const QByteArray font_entry = "/NivraPN " + QByteArray::number(font_object) + " 0 R";
    const QByteArray stream_ref = QByteArray::number(stream_object) + " 0 R";
    // The edits go into a copy, and patched is set only at the end, so a refusal leaves it as it
    // was.
    QByteArray d = dict;
    {
        const PdfpnLexer lex{d};
        // A page whose dictionary already holds the font name is refused, so the name is not
        // defined twice.
        if (lex.find_key("/NivraPN", 0, d.size()) >= 0)
            return false;
        const qint64 resources = lex.find_key("/Resources", 0, d.size());
        if (resources >= 0) {
            const qint64 start = lex.skip_space(resources + 10);
            // Resources given as a reference, such as "5 0 R", are refused here: the entry can be
            // added only to a dictionary that stands in the page itself.
            if (d.mid(start, 2) != "<<")
                return false;
            const qint64 end = lex.dict_end(start);
            if (end < 0)
                return false;
            const qint64 font = lex.find_key("/Font", start, end);
            if (font >= 0) {
                const qint64 fstart = lex.skip_space(font + 5);
                if (d.mid(fstart, 2) != "<<")
                    return false;
                const qint64 fend = lex.dict_end(fstart);
                if (fend < 0 || fend > end)
                    return false;
                // Goes in before the closing ">>": with font object 20, "<</F1 4 0 R>>" becomes
                // "<</F1 4 0 R /NivraPN 20 0 R>>".
                d.insert(fend - 1, ' ' + font_entry);
            } else {
                d.insert(end - 1, " /Font <<" + font_entry + ">>");
            }
        } else {
            d.insert(d.size() - 2, " /Resources <</Font <<" + font_entry + ">>>>");
        }
    }
    // The insertion has shifted the offsets found above, so the dictionary is searched afresh.
    const PdfpnLexer lex{d};
    const qint64 contents = lex.find_key("/Contents", 0, d.size());
    if (contents < 0) {
        d.insert(d.size() - 2, " /Contents " + stream_ref);
    } else {
        const qint64 start = lex.skip_space(contents + 9);
        if (start < d.size() && d.at(start) == '[') {
            // The number's stream comes first, so it is drawn before the page's own content and
            // starts from the page's initial graphics state.
            d.insert(start + 1, stream_ref + ' ');
        } else {
            qint64 end = start;
            int object = 0;
            int generation = 0;
            if (!lex.reference(end, object, generation))
                return false;
            // A single stream becomes an array of two: with stream object 21, "7 0 R" turns into
            // "[21 0 R 7 0 R]".
            d.replace(start,
                      end - start,
                      '[' + stream_ref + ' ' + QByteArray::number(object) + ' ' + QByteArray::number(generation) +
                          " R]");
        }
    }
    patched = d;
    return true;
}

bool TkqPDFPageNumberWriter::write_update(const QString &temp, const std::vector<QByteArray> &dicts,
                                          const std::vector<QByteArray> &contents) const
{
    const int pages = int(m_pages.size());
    // The numbering must agree with what execute() passes to patch_page(). With m_size 20 and
    // three pages the font is 20, the streams are 21 to 23 and the new /Size is 24.
    const int font_object = m_size;
    QByteArray out;
    out.reserve(m_data.size() + pages * 400 + 1024);
    // The old bytes come first and unchanged, so the offsets in the older tables still hold.
    out += m_data;
    out += "\r\n";
    std::vector<std::pair<int, qint64>> offsets;
    offsets.reserve(size_t(2 * pages + 1));
    const auto object = [&](int number, const QByteArray &body) {
        // Taken before the object is appended, so it is the offset of the object's number.
        offsets.emplace_back(number, qint64(out.size()));
        out += QByteArray::number(number) + " 0 obj\r\n" + body + "\r\nendobj\r\n";
    };
    for (int i = 0; i < pages; ++i)
        object(m_pages[size_t(i)], dicts[size_t(i)]);
    object(font_object, "<</Type /Font/Subtype /Type1/BaseFont /Helvetica/Encoding /WinAnsiEncoding>>");
    for (int i = 0; i < pages; ++i) {
        const QByteArray &content = contents[size_t(i)];
        // The content ends with a line feed, which /Length counts, so "endstream" begins on its
        // own line.
        object(font_object + 1 + i,
               "<</Length " + QByteArray::number(content.size()) + ">>\r\nstream\r\n" + content + "endstream");
    }
    const qint64 xref = out.size();
    // Pages need not have ascending object numbers, and the grouping below finds runs only in
    // sorted order.
    std::sort(offsets.begin(), offsets.end());
    out += "xref\r\n";
    for (size_t i = 0; i < offsets.size();) {
        // Each run of consecutive numbers becomes a subsection: 3, 7, 8, 20, 21 gives the headings
        // "3 1", "7 2" and "20 2".
        size_t j = i + 1;
        while (j < offsets.size() && offsets[j].first == offsets[j - 1].first + 1)
            ++j;
        out += QByteArray::number(offsets[i].first) + ' ' + QByteArray::number(qint64(j - i)) + "\r\n";
        for (size_t k = i; k < j; ++k)
            out += pdfpn_offset10(offsets[k].second) + " 00000 n\r\n";
        i = j;
    }
    out += "trailer\r\n<</Size " + QByteArray::number(std::max(m_size, m_size + pages + 1)) + " /Root " +
           QByteArray::number(m_root_object) + " 0 R";
    if (m_info_object >= 0)
        out += " /Info " + QByteArray::number(m_info_object) + " 0 R";
    // /Prev leads to the former newest section, through which a reader finds the objects that were
    // not rewritten.
    out += " /Prev " + QByteArray::number(m_start_xref) + ">>\r\nstartxref\r\n" + QByteArray::number(xref) +
           "\r\n%%EOF\r\n";

    const QByteArray path = QFile::encodeName(temp);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = pdfpn_write_all(fd, out);
    // The call stands before "&& ok" so that it runs even after a failed write; otherwise the
    // descriptor would stay open.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

bool TkqPDFPageNumberWriter::execute(const QString &file_name)
{
    // In the same folder as the file, so the rename stays within one file system and can replace
    // the original in one step.
    const QString temp = file_name + QStringLiteral(".nivra-page-numbers.tmp");
    QFile::remove(temp);
    // A lambda, so that each early return still reaches the removal of the temporary file below.
    const auto attempt = [&]() -> bool {
        if (!load(file_name) || !read_structure())
            return false;
        const int pages = int(m_pages.size());
        std::vector<QByteArray> dicts;
        std::vector<QByteArray> contents;
        dicts.reserve(size_t(pages));
        contents.reserve(size_t(pages));
        for (int i = 0; i < pages; ++i) {
            QByteArray dict;
            if (!load_object_dict(m_pages[size_t(i)], dict))
                return false;
            const PdfpnLexer lex{dict};
            const qint64 box = lex.find_key("/MediaBox", 0, dict.size());
            // One page that cannot be handled fails the whole file, so no document comes out with
            // some pages numbered and others not.
            if (box < 0)
                return false;
            qint64 pos = lex.skip_space(box + 9);
            if (pos >= dict.size() || dict.at(pos) != '[')
                return false;
            const qint64 end = lex.array_end(pos);
            if (end < 0)
                return false;
            ++pos;
            double v[4];
            for (double &value : v) {
                if (!PdfpnLexer::to_real(lex.token(pos), value) || pos > end)
                    return false;
            }
            // The corners must come as lower left and upper right, because v[1] is used as the
            // bottom edge and v[2] as the right edge.
            if (!(v[0] < v[2]) || !(v[1] < v[3]))
                return false;
            QByteArray patched;
            if (!patch_page(dict, m_size, m_size + 1 + i, patched))
                return false;
            dicts.push_back(patched);
            contents.push_back(page_number_content(i + 1, v[1], v[2]));
        }
        if (!write_update(temp, dicts, contents))
            return false;
        // Releases the original's bytes before the larger result is loaded for checking.
        m_data.clear();
        // A second writer reads the result from disk with the same rules. Only a file that parses
        // and has the same number of pages may replace the original.
        TkqPDFPageNumberWriter check;
        if (!check.load(temp) || !check.read_structure() || int(check.pages().size()) != pages)
            return false;
        const QByteArray from = QFile::encodeName(temp);
        const QByteArray to = QFile::encodeName(file_name);
        if (::rename(from.constData(), to.constData()) != 0)
            return false;
        // The rename itself must reach the disk too.
        const QByteArray folder = QFile::encodeName(QFileInfo(file_name).absolutePath());
        const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The result does not depend on this step, since the file has already been replaced.
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    };
    bool ok = false;
    // An exception, such as one from a failed allocation, becomes a plain failure, so the cleanup
    // below still runs.
    try {
        ok = attempt();
    } catch (...) {
        ok = false;
    }
    // After a successful rename the temporary name is gone, so this removes what a failed attempt
    // left.
    if (QFile::exists(temp))
        QFile::remove(temp);
    return ok;
}

bool add_pdf_page_numbers(const QString &file_name)
{
    // execute() builds the temporary name and cleans up outside its own try block; an exception
    // from there ends here as false.
    try {
        TkqPDFPageNumberWriter writer;
        return writer.execute(file_name);
    } catch (const std::exception &) {
        return false;
    } catch (...) {
        return false;
    }
}
