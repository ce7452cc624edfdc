// The table reader must take any payload or JSON document without crashing,
// and a table it read must survive being written and read again.
#include "library/fuzz/fuzz_input.h"
#include "library/markdown_utils.h"
#include "library/table.h"

#include <memory>

namespace {

// Line breaks at the ends of a cell, and CR versus LF, are not kept by the
// document form.
QString normalised(QString cell)
{
    cell.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    cell.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (cell.endsWith(QLatin1Char('\n')))
        cell.chop(1);
    while (cell.startsWith(QLatin1Char('\n')))
        cell.remove(0, 1);
    return cell;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t mode;
    const QString input = fuzz_text(data, size, mode);

    // As a payload: the object in the sheet.
    const QString object = QStringLiteral("![tbl:") + input + QLatin1Char(']');
    std::unique_ptr<TkqTable> extracted;
    TkqMarkdownUtils::extract_table(object, extracted);
    int enter_count;
    TkqMarkdownUtils::extract_table_text_list(object, enter_count);

    // As the JSON document inside a payload.
    const TkqTable table = TkqTable::from_json_text(input);
    fuzz_check(qint64(table.row_count()) * table.col_count() <= (1 << 20));
    const QString json = table.get_json_text();
    const TkqTable again = TkqTable::from_json_text(json);
    fuzz_check(again.row_count() == table.row_count() && again.col_count() == table.col_count());
    for (int r = 0; r < table.row_count(); ++r)
        for (int c = 0; c < table.col_count(); ++c)
            fuzz_check(normalised(again.get_cell(r, c)) == normalised(table.get_cell(r, c)));

    // Through the packed form now and then: it is slow.
    if ((mode & 6) == 6) {
        const TkqTable packed(table.get_table_text());
        fuzz_check(packed.get_json_text() == again.get_json_text());
    }
    return 0;
}
