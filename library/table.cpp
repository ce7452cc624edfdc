#include "library/table.h"

#include "core/packed_text.h"
#include "library/sheet_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <new>

namespace {

using json = nlohmann::json;

// A packed payload of a few kilobytes can inflate to a JSON document that
// asks for a huge grid; beyond this many cells the table is not read.
constexpr qint64 MAX_TABLE_CELLS = 1 << 20;
// The JSON of a table is not unpacked beyond this: a grid at the cell cap
// with cells of a few words stays below it, and a small payload cannot
// swell to a gigabyte before the cell cap is checked.
constexpr qsizetype MAX_TABLE_JSON_BYTES = 16 * 1024 * 1024;

bool type_is(const json &node, const char *type)
{
    if (!node.is_object())
        return false;
    auto it = node.find("type");
    return it != node.end() && it->is_string() && it->get_ref<const json::string_t &>() == type;
}

// nullptr when the member is missing; *ok false when it is there but no array.
const json *array_member(const json &node, const char *name, bool *ok)
{
    *ok = true;
    if (!node.is_object())
        return nullptr;
    auto it = node.find(name);
    if (it == node.end())
        return nullptr;
    if (!it->is_array()) {
        *ok = false;
        return nullptr;
    }
    return &*it;
}

QString from_utf8(const json::string_t &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The text of one cell: its paragraphs joined with LF, leading empty
// paragraphs dropped. False when the cell does not have the document's shape.
bool read_cell_text(const json &cell, QString &text)
{
    text.clear();
    bool ok;
    const json *content = array_member(cell, "content", &ok);
    if (!ok)
        return false;
    if (!content)
        return true;
    bool started = false;
    for (const json &para : *content) {
        if (!type_is(para, "paragraph"))
            continue;
        QString line;
        const json *inlines = array_member(para, "content", &ok);
        if (!ok)
            return false;
        if (inlines) {
            for (const json &node : *inlines) {
                if (!type_is(node, "text"))
                    continue;
                auto t = node.find("text");
                if (t == node.end())
                    continue;
                if (!t->is_string())
                    return false;
                line += from_utf8(t->get_ref<const json::string_t &>());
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
        const json doc = json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
        if (doc.is_discarded() || !doc.is_object())
            return;
        bool ok;
        const json *content = array_member(doc, "content", &ok);
        if (!content || content->empty())
            return;
        const json *table = nullptr;
        for (const json &node : *content) {
            if (type_is(node, "table")) {
                table = &node;
                break;
            }
        }
        if (!table)
            return;
        const json *rows = array_member(*table, "content", &ok);
        if (!rows || rows->empty())
            return;

        QList<const json *> row_cells;
        qint64 max_cols = 0;
        for (const json &row : *rows) {
            const json *cells = array_member(row, "content", &ok);
            if (!cells)
                return; // a row without cells: the document is not a table
            row_cells.append(cells);
            max_cols = std::max<qint64>(max_cols, qint64(cells->size()));
        }
        if (qint64(row_cells.size()) * max_cols > MAX_TABLE_CELLS)
            return;

        bool row_header = true;
        for (const json &cell : *row_cells.first())
            row_header = row_header && type_is(cell, "header");
        bool col_header = true;
        for (const json *cells : row_cells)
            col_header = col_header && !cells->empty() && type_is(cells->front(), "header");
        m_has_row_header = row_header;
        m_has_col_header = col_header;

        set_size(int(row_cells.size()), int(max_cols));
        for (int r = 0; r < m_row_count; ++r) {
            int c = 0;
            for (const json &cell : *row_cells[r]) {
                QString text;
                if (!cell.is_object() || !read_cell_text(cell, text))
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
