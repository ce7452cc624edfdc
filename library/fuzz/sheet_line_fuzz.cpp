// Every reader of a line must take any text without crashing, keep every
// character of it, and stay inside it.
#include "library/fuzz/fuzz_input.h"
#include "library/markdown_utils.h"
#include "library/sheet_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t mode;
    const QString line = fuzz_text(data, size, mode);
    const bool skip_markup = mode & 2;

    // Ranges lie inside the line.
    const QList<TkqStyleRange> ranges = scan_line(line, 0, skip_markup);
    for (const TkqStyleRange &r : ranges)
        fuzz_check(r.start >= 0 && r.length >= 0 && r.start + r.length <= line.size());

    // The items cover the line exactly once.
    TkqMarkdownTextItems items;
    TkqMarkdownUtils::process_line_text(line, skip_markup, items);
    QString again;
    for (const TkqMarkdownTextItem &item : items)
        again += item.att_full_flag_text.isEmpty() ? item.text : item.att_full_flag_text;
    fuzz_check(again == line);

    const TkqStyledLine styled = style_line(line);
    for (const TkqStyleRange &r : styled.ranges)
        fuzz_check(r.start >= 0 && r.length >= 0 && r.start + r.length <= line.size());

    // The operations built on the tokenizer run to the end.
    QString flag;
    TkqMarkdownUtils::text_without_para_markup(line, mode & 4, flag);
    TkqMarkdownUtils::text_without_markup(line, mode & 4, mode & 8, mode & 16, false);
    items.clear();
    TkqMarkdownUtils::text_markup_items(line, mode & 8, mode & 16, items);
    TkqMarkdownUtils::escape_text(line, mode & 4, mode & 8);
    TkqMarkdownUtils::proc_link(line);
    quint32 chars, words;
    TkqMarkdownUtils::statistics(line, 0, 0, chars, words);
    fuzz_check(chars <= quint32(line.size()) * 2 + 64);
    TkqStringArray keys;
    TkqMarkdownUtils::get_all_images(line, keys);
    TkqMarkdownUtils::remove_images(line, QStringLiteral("#"));
    if (!keys.isEmpty()) {
        TkqMarkdownUtils::replace_image_keys(line, keys.first(), QStringLiteral("k"));
        TkqMarkdownUtils::remove_image_keys(line, keys.first());
    }
    TkqStringArray cells;
    TkqMarkdownUtils::is_table_row(line, cells);
    TkqMarkdownUtils::is_table_header_separator(line);
    int length;
    QString language;
    TkqMarkdownUtils::service_code_block_length(line, 0, length, language);
    return 0;
}
