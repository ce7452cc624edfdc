/*
 * Turns plain text into a flat list of paragraph records by one forward walk over its lines. The
 * start line is settled first, as given or by search. A heading found there becomes the first
 * record, and each list item after it adds one more until a line fails the list test.
 */
#include "mindmap/tools/sheet_section.h"

#include "library/markdown_utils.h"

#include <QtCore/QStringList>

namespace {

int leading_blanks(const QString &line)
{
    int n = 0;
    while (n < line.size() && (line[n] == QLatin1Char('\t') || line[n] == QLatin1Char(' ')))
        ++n;
    return n;
}

} // namespace

TkqMindmapParaList read_sheet_section(const QString &sheet_text, int first_line, const TkqSectionMarks &marks)
{
    const QStringList lines = sheet_text.split(QLatin1Char('\n'));
    TkqMindmapParaList list;
    if (first_line < 0) {
        for (int i = 0; i < lines.size() && first_line < 0; ++i) {
            if (TkqMarkdownUtils::is_heading(lines[i]) > 0)
                first_line = i;
        }
        // Finds something only when the first search did not, so a heading further down wins over
        // a list item above it.
        for (int i = 0; i < lines.size() && first_line < 0; ++i) {
            int level = 0;
            if (TkqMarkdownUtils::is_list(lines[i], level))
                first_line = i;
        }
    }
    if (first_line < 0 || first_line >= lines.size())
        return list;

    auto make = [&](int i) {
        auto r = std::make_unique<TkqMindmapParaRec>();
        r->text = lines[i];
        r->item_no = i;
        r->is_folded = marks.folded.contains(i);
        r->is_newly_created = marks.newly_created.contains(i);
        r->is_newly_edited = marks.newly_edited.contains(i);
        r->in_ai_confirm = marks.ai_confirm.value(i);
        return r;
    };
    int i = first_line;
    if (TkqMarkdownUtils::is_heading(lines[i]) > 0) {
        auto r = make(i);
        r->para_id = QStringLiteral("p%1_heading").arg(i);
        r->is_heading = true;
        r->level = -1;
        list.push_back(std::move(r));
        ++i;
        if (i < lines.size() && lines[i].isEmpty())
            ++i;
    }
    for (; i < lines.size(); ++i) {
        int level = 0;
        if (!TkqMarkdownUtils::is_list(lines[i], level))
            break;
        auto r = make(i);
        r->para_id = QStringLiteral("p%1_unorderlist").arg(i);
        // Two tabs before the item's mark give level 2 and no blanks give 0, so the heading's -1
        // stays lower than an item's level.
        r->level = leading_blanks(lines[i]);
        list.push_back(std::move(r));
    }
    return list;
}
