/*
 * Turns RTF into an HTML fragment in a single pass over the bytes. rtf_to_html splits the input
 * into groups, control words and plain characters, and keeps a state that "{" saves and "}"
 * restores. Text gathers in a pending buffer and must be flushed before the state changes, because
 * the writer formats it by the state handed over with it. The writer remembers which tags are open
 * and opens table parts only when something is to be written. Its finish call comes last and
 * closes what is still open.
 */
#include "core/rtf_reader.h"

#include <QtCore/QList>

#include <algorithm>

namespace rtf_reader_impl {

constexpr int kMaxDepth = 256;

// What a group inherits and may change. It is copied whole at "{" and put back at "}", so a change
// made inside a group, skip included, ends with that group.
struct RtfState {
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool underline = false;
    bool skip = false;  // inside a destination that is left out
    bool pict = false;  // inside a picture: hex digits are its data
    bool intbl = false; // the paragraph belongs to a table
    int uc = 1;         // characters standing for the last \u
};

// A picture larger than this is left out.
constexpr qsizetype kMaxPictureBytes = 64 * 1024 * 1024;

// The picture being read: its kind from the blip word and its bytes.
struct RtfPicture {
    enum class Kind { other, png, jpeg } kind = Kind::other;
    QByteArray data;
    int half = -1; // a first hex digit waiting for its second
    bool too_big = false;

    // Joins two digits into a byte: "4f" gives 4 * 16 + 15 = 79. The first digit waits in half, so
    // a pair may be split by spaces or line breaks.
    void add_hex(int value)
    {
        if (half < 0) {
            half = value;
            return;
        }
        add_byte(char(half * 16 + value));
        half = -1;
    }
    void add_byte(char byte)
    {
        // Once full, the data stops growing while the reader goes on through the rest; the flag
        // makes the writer leave out the whole picture instead of a cut one.
        if (data.size() >= kMaxPictureBytes) {
            too_big = true;
            return;
        }
        data.append(byte);
    }
};

// Destinations whose text is not document text.
bool skipped_destination(const QByteArray &word)
{
    // The match is exact and case-sensitive. "nonshppict" holds the copy of a picture meant for
    // readers without \shppict; skipping it keeps the picture from appearing twice.
    static const QList<QByteArray> words = {"fonttbl",   "colortbl",     "stylesheet", "info",
                                            "object",    "header",       "footer",     "headerl",
                                            "headerr",   "headerf",      "footerl",    "footerr",
                                            "footerf",   "fldinst",      "themedata",  "colorschememapping",
                                            "datastore", "latentstyles", "listtable",  "listoverridetable",
                                            "rsidtbl",   "generator",    "xmlnstbl",   "mmathPr",
                                            "filetbl",   "revtbl",       "pgdsctbl",   "shp",
                                            "shpinst",   "nonshppict",   "bkmkstart",  "bkmkend",
                                            "footnote",  "annotation"};
    return words.contains(word);
}

// Keeps the HTML well nested: run tags such as <b> lie inside a cell or outside the table, never
// across its edge, so they are closed before any table tag is written. Each public call checks the
// state it is given, so the reader may call it inside skipped groups too.
class RtfHtmlWriter
{
public:
    explicit RtfHtmlWriter(bool objects) : m_objects(objects) {}

    QString out;

    void text(const QString &t, const RtfState &s)
    {
        if (t.isEmpty() || s.skip || s.pict)
            return;
        // The table parts have to be opened or closed first, as the run tags belong inside them.
        place(s);
        open_runs(s);
        for (const QChar ch : t) {
            switch (ch.unicode()) {
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '"':
                out += QLatin1String("&quot;");
                break;
            default:
                out += ch;
            }
        }
    }

    void line_break(const RtfState &s)
    {
        if (s.skip || s.pict)
            return;
        place(s);
        close_runs();
        out += QLatin1String("<br>");
    }

    // The end of a table cell; a cell may end before any of its text.
    void cell(const RtfState &s)
    {
        if (s.skip || s.pict)
            return;
        // Opening the cell first gives an empty one its "<td></td>", so the columns after it keep
        // their places.
        open_cell();
        close_runs();
        out += m_objects ? QLatin1String("</td>") : QLatin1String(" ");
        m_cell_open = false;
    }

    void row(const RtfState &s)
    {
        // A row end with no open row writes nothing, so a repeated \row adds no empty row.
        if (s.skip || s.pict || !m_row_open)
            return;
        // Text after the last \cell has opened another cell, which must end before its row does.
        if (m_cell_open)
            cell(s);
        out += m_objects ? QLatin1String("</tr>") : QLatin1String("<br>");
        m_row_open = false;
    }

    void picture(const RtfPicture &p, const RtfState &s)
    {
        // The state passed here is the one around the picture group, so a picture inside a skipped
        // destination is left out as well.
        if (!m_objects || s.skip || p.too_big || p.data.isEmpty())
            return;
        // Only what the bytes show to be PNG or JPEG is taken.
        const bool png = p.kind == RtfPicture::Kind::png && p.data.startsWith("\x89PNG\r\n\x1a\n");
        const bool jpeg = p.kind == RtfPicture::Kind::jpeg && p.data.startsWith("\xff\xd8\xff");
        if (!png && !jpeg)
            return;
        place(s);
        close_runs();
        out += QLatin1String(png ? "<img src=\"data:image/png;base64," : "<img src=\"data:image/jpeg;base64,");
        // Base64 has no quotes, "<" or "&", so the data can stand in the attribute without
        // escaping.
        out += QLatin1String(p.data.toBase64());
        out += QLatin1String("\">");
    }

    void finish()
    {
        // close_table returns at once when no table is open, so the runs have to be closed here
        // first.
        close_runs();
        close_table();
    }

private:
    // Opens or closes the table, its row and its cell for what comes next.
    void place(const RtfState &s)
    {
        // Runs only when there is something to write. A \pard between two rows clears intbl, but
        // if \intbl follows before any text, the table stays open and the rows stay together.
        if (s.intbl)
            open_cell();
        else
            close_table();
    }

    void open_cell()
    {
        // Goes from the outside in and opens only what is missing. The flags are set even when no
        // tags are written, since cell, row and close_table use them to place the spaces and
        // breaks.
        if (!m_table_open) {
            close_runs();
            if (m_objects)
                out += QLatin1String("<table>");
            m_table_open = true;
        }
        if (!m_row_open) {
            close_runs();
            if (m_objects)
                out += QLatin1String("<tr>");
            m_row_open = true;
        }
        if (!m_cell_open) {
            close_runs();
            if (m_objects)
                out += QLatin1String("<td>");
            m_cell_open = true;
        }
    }

    void close_table()
    {
        if (!m_table_open)
            return;
        close_runs();
        // A row that never ended is ended here.
        if (m_cell_open)
            out += m_objects ? QLatin1String("</td>") : QLatin1String(" ");
        if (m_row_open)
            out += m_objects ? QLatin1String("</tr>") : QLatin1String("<br>");
        if (m_objects)
            out += QLatin1String("</table>");
        m_table_open = m_row_open = m_cell_open = false;
    }

public:

private:
    void open_runs(const RtfState &s)
    {
        // Neighbouring pieces of the same look share one set of tags.
        if (m_open.bold == s.bold && m_open.italic == s.italic && m_open.strike == s.strike &&
            m_open.underline == s.underline)
            return;
        // On any difference all tags are closed and the wanted ones opened anew: bold "a" followed
        // by bold italic "b" gives "<b>a</b><b><i>b". This keeps the nesting right whichever flag
        // changed.
        close_runs();
        if (s.bold)
            out += QLatin1String("<b>");
        if (s.italic)
            out += QLatin1String("<i>");
        if (s.strike)
            out += QLatin1String("<s>");
        if (s.underline)
            out += QLatin1String("<u>");
        m_open = s;
    }

    void close_runs()
    {
        // The exact reverse of the order in open_runs; a tag added there needs its match at the
        // mirrored place here.
        if (m_open.underline)
            out += QLatin1String("</u>");
        if (m_open.strike)
            out += QLatin1String("</s>");
        if (m_open.italic)
            out += QLatin1String("</i>");
        if (m_open.bold)
            out += QLatin1String("</b>");
        m_open = RtfState();
    }

    // The look of the run tags now open; only the four formatting flags are read.
    RtfState m_open;
    // When false, pictures are dropped and a table becomes text: a space after each cell and
    // "<br>" after each row.
    bool m_objects = false;
    bool m_table_open = false, m_row_open = false, m_cell_open = false;
};

bool is_letter(char c)
{
    // Compares with ASCII only, so the result does not depend on the locale, and bytes above 127
    // are not letters.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
int hex_value(char c)
{
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace rtf_reader_impl

QString rtf_to_html(const QByteArray &rtf, bool objects)
{
    // Without this signature the input is not taken for RTF and the result is empty.
    if (!rtf.startsWith("{\\rtf"))
        return QString();
    rtf_reader_impl::RtfHtmlWriter writer(objects);
    rtf_reader_impl::RtfPicture picture;
    bool star = false; // "\*" seen: the next word names an optional destination
    QList<rtf_reader_impl::RtfState> stack;
    rtf_reader_impl::RtfState state;
    QString pending;    // text gathered in the current state
    int skip_chars = 0; // fallback characters after \u still to drop
    // Set by "{" and cleared by the next control word or plain character. \pict and the skipped
    // destinations count only while it is set, as a destination is named at the start of its
    // group.
    bool first_in_group = false;
    // Has to run before each change of formatting, skip, pict or intbl and before each writer call
    // that adds a tag; otherwise earlier text would get the later look or place.
    auto flush = [&] {
        writer.text(pending, state);
        pending.clear();
    };
    const qsizetype n = rtf.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = rtf[i];
        if (c == '{') {
            flush();
            if (stack.size() >= rtf_reader_impl::kMaxDepth) {
                // Deeper groups are read as text of the deepest one.
                ++i;
                continue;
            }
            // The state is saved but not reset: a group starts with the formatting around it.
            stack.push_back(state);
            first_in_group = true;
            ++i;
            continue;
        }
        if (c == '}') {
            flush();
            star = false;
            // A "}" with no group to close leaves the state as it is.
            if (!stack.isEmpty()) {
                const bool was_pict = state.pict;
                state = stack.takeLast();
                // Groups inside a picture inherit pict, so closing one of them leaves it set and
                // the data goes on. Only the end of the group that began the picture writes it,
                // under the state outside.
                if (was_pict && !state.pict) {
                    writer.picture(picture, state);
                    picture = rtf_reader_impl::RtfPicture();
                }
            }
            first_in_group = false;
            ++i;
            continue;
        }
        // Line breaks in the source are not text; paragraphs come from control words. They also
        // use up no fallback character.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            if (star) {
                // "\*" before text: an optional destination all the same.
                flush();
                state.skip = true;
                star = false;
            }
            if (state.pict) {
                // Anything that is not a hex digit, such as a space, is passed over.
                const int v = rtf_reader_impl::hex_value(c);
                if (v >= 0 && !state.skip)
                    picture.add_hex(v);
            } else if (skip_chars > 0)
                --skip_chars;
            else
                pending += QChar::fromLatin1(c);
            first_in_group = false;
            ++i;
            continue;
        }
        // A control word or symbol.
        ++i;
        if (i >= n)
            break;
        const char d = rtf[i];
        if (d == '*') {
            // An optional destination: left out unless the next word names
            // one we read.
            star = true;
            ++i;
            continue;
        }
        if (star && !rtf_reader_impl::is_letter(d)) {
            flush();
            state.skip = true;
            star = false;
        }
        if (d == '\'') {
            const int hi = i + 1 < n ? rtf_reader_impl::hex_value(rtf[i + 1]) : -1;
            const int lo = i + 2 < n ? rtf_reader_impl::hex_value(rtf[i + 2]) : -1;
            i += 3;
            if (hi < 0 || lo < 0)
                continue;
            if (skip_chars > 0)
                --skip_chars;
            else
                pending += QChar::fromLatin1(char(hi * 16 + lo));
            continue;
        }
        if (!rtf_reader_impl::is_letter(d)) {
            // Control symbols: escaped characters and a few specials.
            ++i;
            // An escaped brace or backslash is plain text and does not touch the group stack.
            // Symbols not listed here are dropped.
            if (d == '\\' || d == '{' || d == '}')
                pending += QLatin1Char(d);
            else if (d == '~')
                pending += QChar(0x00A0);
            else if (d == '_')
                pending += QChar(0x2011);
            continue;
        }
        qsizetype w = i;
        while (w < n && rtf_reader_impl::is_letter(rtf[w]) && w - i < 32)
            ++w;
        const QByteArray word = rtf.mid(i, w - i);
        bool has_param = false;
        bool negative = false;
        qint64 param = 0;
        if (w < n && rtf[w] == '-') {
            negative = true;
            ++w;
        }
        while (w < n && rtf_reader_impl::is_digit(rtf[w])) {
            has_param = true;
            // Further digits are read but no longer counted once the value reaches 1000000000, so
            // it stays at or below 9999999999 and cannot overflow.
            if (param < 1000000000)
                param = param * 10 + (rtf[w] - '0');
            ++w;
        }
        if (negative)
            param = -param;
        // Just one space is taken: "\b text" gives "text", and a second space would be kept as
        // text.
        if (w < n && rtf[w] == ' ')
            ++w; // the delimiting space belongs to the word
        i = w;

        // "\b" and "\b1" switch on, "\b0" switches off.
        const bool on = !has_param || param != 0;
        const bool was_first = first_in_group;
        first_in_group = false;
        if (star) {
            star = false;
            // A picture for readers that know pictures: read; anything else
            // optional: left out.
            if (word != "shppict") {
                flush();
                state.skip = true;
                continue;
            }
        }
        if (word == "bin" && has_param && param > 0) {
            // Binary data: a picture's bytes, else skipped whole.
            const qint64 take = std::min<qint64>(param, n - i);
            if (state.pict && !state.skip)
                for (qint64 k = 0; k < take; ++k)
                    picture.add_byte(rtf[i + k]);
            i += take;
            continue;
        }
        if (was_first && word == "pict") {
            flush();
            // A \pict group nested in a picture keeps the bytes already gathered instead of
            // starting over.
            if (!state.pict) {
                picture = rtf_reader_impl::RtfPicture();
                state.pict = true;
            }
            continue;
        }
        if (state.pict) {
            // The last kind word wins. Both known kinds are tested before the general "blip"
            // ending, which would match them too. Every other word inside a picture is ignored.
            if (word == "pngblip")
                picture.kind = rtf_reader_impl::RtfPicture::Kind::png;
            else if (word == "jpegblip")
                picture.kind = rtf_reader_impl::RtfPicture::Kind::jpeg;
            else if (word.endsWith("blip") || word == "wmetafile" || word == "macpict" || word.startsWith("dib") ||
                     word.startsWith("wbitmap") || word.startsWith("pmmetafile"))
                picture.kind = rtf_reader_impl::RtfPicture::Kind::other;
            continue;
        }
        if (was_first && rtf_reader_impl::skipped_destination(word)) {
            flush();
            state.skip = true;
            continue;
        }
        if (word == "b" || word == "i" || word == "strike" || word == "ul" || word == "ulnone" || word == "plain") {
            // In "one\b two" the gathered "one" must go out before bold is set.
            flush();
            if (word == "b")
                state.bold = on;
            else if (word == "i")
                state.italic = on;
            else if (word == "strike")
                state.strike = on;
            else if (word == "ul")
                state.underline = on;
            else if (word == "ulnone")
                state.underline = false;
            else {
                // Only the character look is reset; whether the paragraph lies in a table is left
                // to \pard, \intbl and \itap.
                state.bold = state.italic = state.strike = state.underline = false;
            }
        } else if (word == "intbl") {
            flush();
            state.intbl = true;
        } else if (word == "itap") {
            flush();
            // The parameter is the nesting depth: 0 is outside any table, and all deeper levels
            // count as the one table.
            state.intbl = param > 0;
        } else if (word == "pard") {
            flush();
            // The table is not closed here; the next output decides that in place().
            state.intbl = false;
        } else if (word == "cell") {
            // The text has to reach the writer first, or it would open the next cell.
            flush();
            writer.cell(state);
        } else if (word == "row") {
            flush();
            writer.row(state);
        } else if (word == "nestcell") {
            // Nested tables are read as the text of their outer cell.
            pending += QLatin1Char(' ');
        } else if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "nestrow") {
            flush();
            writer.line_break(state);
        } else if (word == "tab") {
            pending += QLatin1Char('\t');
        } else if (word == "uc") {
            state.uc = int(std::clamp<qint64>(param, 0, 10));
        } else if (word == "u" && has_param) {
            // Negative values stand for code units above 32767.
            const char16_t unit = char16_t(param < 0 ? param + 65536 : param);
            pending += QChar(unit);
            skip_chars = state.uc;
        } else if (word == "emdash") {
            pending += QChar(0x2014);
        } else if (word == "endash") {
            pending += QChar(0x2013);
        } else if (word == "lquote") {
            pending += QChar(0x2018);
        } else if (word == "rquote") {
            pending += QChar(0x2019);
        } else if (word == "ldblquote") {
            pending += QChar(0x201C);
        } else if (word == "rdblquote") {
            pending += QChar(0x201D);
        } else if (word == "bullet") {
            pending += QChar(0x2022);
        }
    }
    // Input that ends inside a group still gives its text, and the tags are closed; a picture
    // whose group never ended is not written.
    flush();
    writer.finish();
    return writer.out;
}
