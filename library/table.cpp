#include "library/table.h"

#include "core/packed_text.h"
#include "library/sheet_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// A packed payload of a few kilobytes can inflate to a JSON document that
// asks for a huge grid; beyond this many cells the table is not read.
constexpr qint64 MAX_TABLE_CELLS = 1 << 20;
// The JSON of a table is not unpacked beyond this: a grid at the cell cap
// with cells of a few words stays below it, and a small payload cannot
// swell to a gigabyte before the cell cap is checked.
constexpr qsizetype MAX_TABLE_JSON_BYTES = 16 * 1024 * 1024;

// The parts of a table document that reading looks at. Objects keep only
// their "type", "content" and "text" members (the last of a repeated name,
// as a parsed document would), strings only their value under "type" and
// "text", and nothing deeper than a cell's text runs is kept: building the
// whole document was most of the cost of reading a table.
struct TableNode {
    enum Kind : unsigned char { Other, String, Array, Object };
    enum Member { Type, Content, Text, MemberCount, Ignored = MemberCount };
    Kind kind = Other;
    std::string text;
    std::vector<TableNode> items;
    std::unique_ptr<TableNode> members[MemberCount];

    const TableNode *member(Member m) const { return kind == Object ? members[m].get() : nullptr; }
};

// doc, content, table, rows, row, cells, cell, paragraphs, paragraph, runs,
// run: the containers reading walks through.
constexpr std::size_t MAX_KEPT_DEPTH = 11;

// nlohmann's SAX reader checks the syntax; this builds the kept parts.
class TableNodeBuilder
{
public:
    TableNode root;
    bool has_root = false;

    bool null() { return scalar(TableNode::Other); }
    bool boolean(bool) { return scalar(TableNode::Other); }
    bool number_integer(json::number_integer_t) { return scalar(TableNode::Other); }
    bool number_unsigned(json::number_unsigned_t) { return scalar(TableNode::Other); }
    bool number_float(json::number_float_t, const json::string_t &) { return scalar(TableNode::Other); }
    bool binary(json::binary_t &) { return scalar(TableNode::Other); }
    bool string(json::string_t &value)
    {
        if (m_skip > 0 || !wanted())
            return true;
        TableNode node;
        node.kind = TableNode::String;
        if (!m_keys.empty() && m_stack.back().kind == TableNode::Object &&
            (m_keys.back() == TableNode::Type || m_keys.back() == TableNode::Text))
            node.text = std::move(value);
        attach(std::move(node));
        return true;
    }
    bool start_object(std::size_t) { return open(TableNode::Object); }
    bool start_array(std::size_t) { return open(TableNode::Array); }
    bool key(json::string_t &name)
    {
        if (m_skip == 0)
            m_keys.back() = name == "type"      ? TableNode::Type
                            : name == "content" ? TableNode::Content
                            : name == "text"    ? TableNode::Text
                                                : TableNode::Ignored;
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
    // Whether the value that comes next is kept: the document itself, an
    // array element, or a member read by name.
    bool wanted() const
    {
        return m_stack.empty() || m_stack.back().kind == TableNode::Array || m_keys.back() != TableNode::Ignored;
    }
    bool scalar(TableNode::Kind kind)
    {
        if (m_skip == 0 && wanted()) {
            TableNode node;
            node.kind = kind;
            attach(std::move(node));
        }
        return true;
    }
    bool open(TableNode::Kind kind)
    {
        if (m_skip > 0) {
            ++m_skip;
            return true;
        }
        if (!wanted() || m_stack.size() >= MAX_KEPT_DEPTH) {
            // Only its kind can matter.
            if (wanted()) {
                TableNode node;
                node.kind = kind;
                attach(std::move(node));
            }
            m_skip = 1;
            return true;
        }
        TableNode node;
        node.kind = kind;
        m_stack.push_back(std::move(node));
        m_keys.push_back(TableNode::Ignored);
        return true;
    }
    bool close()
    {
        if (m_skip > 0) {
            --m_skip;
            return true;
        }
        TableNode node = std::move(m_stack.back());
        m_stack.pop_back();
        m_keys.pop_back();
        attach(std::move(node));
        return true;
    }
    void attach(TableNode node)
    {
        if (m_stack.empty()) {
            root = std::move(node);
            has_root = true;
        } else if (m_stack.back().kind == TableNode::Array) {
            m_stack.back().items.push_back(std::move(node));
        } else {
            m_stack.back().members[m_keys.back()] = std::make_unique<TableNode>(std::move(node));
        }
    }

    std::vector<TableNode> m_stack;
    // Per open container: the member the next value belongs to (objects).
    std::vector<TableNode::Member> m_keys;
    int m_skip = 0;
};

bool type_is(const TableNode &node, const char *type)
{
    const TableNode *t = node.member(TableNode::Type);
    return t && t->kind == TableNode::String && t->text == type;
}

// nullptr when the member is missing; *ok false when it is there but no array.
const TableNode *array_member(const TableNode &node, TableNode::Member name, bool *ok)
{
    *ok = true;
    const TableNode *m = node.member(name);
    if (!m)
        return nullptr;
    if (m->kind != TableNode::Array) {
        *ok = false;
        return nullptr;
    }
    return m;
}

QString from_utf8(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The text of one cell: its paragraphs joined with LF, leading empty
// paragraphs dropped. False when the cell does not have the document's shape.
bool read_cell_text(const TableNode &cell, QString &text)
{
    text.clear();
    bool ok;
    const TableNode *content = array_member(cell, TableNode::Content, &ok);
    if (!ok)
        return false;
    if (!content)
        return true;
    bool started = false;
    for (const TableNode &para : content->items) {
        if (!type_is(para, "paragraph"))
            continue;
        QString line;
        const TableNode *inlines = array_member(para, TableNode::Content, &ok);
        if (!ok)
            return false;
        if (inlines) {
            for (const TableNode &node : inlines->items) {
                if (!type_is(node, "text"))
                    continue;
                const TableNode *t = node.member(TableNode::Text);
                if (!t)
                    continue;
                if (t->kind != TableNode::String)
                    return false;
                line += from_utf8(t->text);
            }
        }
        if (!started) {
            if (line.isEmpty())
                continue;
            started = true;
            text = line;
        } else {
            text += QLatin1Char('\n') + line;
        }
    }
    return true;
}

// The line inside a JSON string. Control characters are escaped too, or a
// TAB in a cell would make the whole document unreadable.
void append_json_string_body(QString &out, QStringView line)
{
    static const char hex[] = "0123456789ABCDEF";
    for (QChar c : line) {
        char16_t u = c.unicode();
        if (u == '\\') {
            out += QLatin1String("\\\\");
        } else if (u == '"') {
            out += QLatin1String("\\\"");
        } else if (u < 0x20) {
            out += QLatin1String("\\u00");
            out += QLatin1Char(hex[u >> 4]);
            out += QLatin1Char(hex[u & 15]);
        } else {
            out += c;
        }
    }
}

} // namespace

TkqTable::TkqTable(const QString &table_text)
{
    if (table_text.isEmpty())
        return;
    const QString json_text = get_json_text(table_text);
    if (!json_text.isEmpty())
        read_json(json_text);
}

TkqTable TkqTable::from_json_text(const QString &json_text)
{
    TkqTable table;
    table.read_json(json_text);
    return table;
}

QString TkqTable::get_json_text(const QString &table_text)
{
    if (table_text.isEmpty())
        return QString();
    return unpack_text(base64_decode_utf8(table_text), MAX_TABLE_JSON_BYTES);
}

QString TkqTable::get_table_text(const QString &json_text)
{
    if (json_text.isEmpty())
        return QString();
    const QString packed = pack_text(json_text);
    if (packed.isEmpty())
        return QString();
    return base64_encode_utf8(packed);
}

void TkqTable::read_json(const QString &json_text)
{
    try {
        const QByteArray utf8 = json_text.toUtf8();
        TableNodeBuilder builder;
        if (!json::sax_parse(utf8.constData(), utf8.constData() + utf8.size(), &builder) || !builder.has_root)
            return;
        const TableNode &doc = builder.root;
        if (doc.kind != TableNode::Object)
            return;
        bool ok;
        const TableNode *content = array_member(doc, TableNode::Content, &ok);
        if (!content || content->items.empty())
            return;
        const TableNode *table = nullptr;
        for (const TableNode &node : content->items) {
            if (type_is(node, "table")) {
                table = &node;
                break;
            }
        }
        if (!table)
            return;
        const TableNode *rows = array_member(*table, TableNode::Content, &ok);
        if (!rows || rows->items.empty())
            return;

        QList<const TableNode *> row_cells;
        qint64 max_cols = 0;
        for (const TableNode &row : rows->items) {
            const TableNode *cells = array_member(row, TableNode::Content, &ok);
            if (!cells)
                return; // a row without cells: the document is not a table
            row_cells.append(cells);
            max_cols = std::max<qint64>(max_cols, qint64(cells->items.size()));
        }
        if (qint64(row_cells.size()) * max_cols > MAX_TABLE_CELLS)
            return;

        bool row_header = true;
        for (const TableNode &cell : row_cells.first()->items)
            row_header = row_header && type_is(cell, "header");
        bool col_header = true;
        for (const TableNode *cells : row_cells)
            col_header = col_header && !cells->items.empty() && type_is(cells->items.front(), "header");
        m_has_row_header = row_header;
        m_has_col_header = col_header;

        set_size(int(row_cells.size()), int(max_cols));
        for (int r = 0; r < m_row_count; ++r) {
            int c = 0;
            for (const TableNode &cell : row_cells[r]->items) {
                QString text;
                if (cell.kind != TableNode::Object || !read_cell_text(cell, text))
                    return; // what was read so far stays
                m_cells[r][c++] = text;
            }
        }
    } catch (const std::exception &) {
        // Out of memory or an unexpected shape: keep what was read.
    }
}

QString TkqTable::get_json_text() const
{
    QString out = QStringLiteral("{\"type\":\"doc\",\"content\":[{\"type\":\"table\",\"content\":[");
    for (int r = 0; r < m_row_count; ++r) {
        if (r > 0)
            out += QLatin1Char(',');
        out += QLatin1String("{\"type\":\"row\",\"content\":[");
        for (int c = 0; c < m_col_count; ++c) {
            if (c > 0)
                out += QLatin1Char(',');
            const bool header = (m_has_row_header && r == 0) || (m_has_col_header && c == 0);
            out += QLatin1String("{\"type\":\"");
            out += header ? QLatin1String("header") : QLatin1String("cell");
            out += QLatin1String("\",\"attrs\":{\"colspan\":1,\"rowspan\":1,\"colwidth\":null,"
                                 "\"background\":null},\"content\":[");
            const QStringList lines = split_text_lines(m_cells[r][c]);
            if (lines.isEmpty())
                out += QLatin1String("{\"type\":\"paragraph\"}");
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (i > 0)
                    out += QLatin1Char(',');
                if (lines[i].isEmpty()) {
                    out += QLatin1String("{\"type\":\"paragraph\"}");
                } else {
                    out += QLatin1String("{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"");
                    append_json_string_body(out, lines[i]);
                    out += QLatin1String("\"}]}");
                }
            }
            out += QLatin1String("]}");
        }
        out += QLatin1String("]}");
    }
    out += QLatin1String("]}]}");
    return out;
}

QString TkqTable::get_table_text() const
{
    return get_table_text(get_json_text());
}

bool TkqTable::is_valid_cell(int a_row, int a_col) const
{
    return a_row >= 0 && a_row < m_row_count && a_col >= 0 && a_col < m_col_count;
}

QString TkqTable::get_cell(int a_row, int a_col) const
{
    return is_valid_cell(a_row, a_col) ? m_cells[a_row][a_col] : QString();
}

void TkqTable::set_cell(int a_row, int a_col, const QString &value)
{
    if (is_valid_cell(a_row, a_col))
        m_cells[a_row][a_col] = value;
}

void TkqTable::add_row()
{
    set_size(m_row_count + 1, m_col_count);
}

void TkqTable::add_col()
{
    set_size(m_row_count, m_col_count + 1);
}

void TkqTable::set_size(int new_row_count, int new_col_count)
{
    if (new_row_count < 0 || new_col_count < 0)
        return;
    m_cells.resize(new_row_count);
    for (TkqStringArray &row : m_cells)
        row.resize(new_col_count);
    m_row_count = new_row_count;
    m_col_count = new_col_count;
}
