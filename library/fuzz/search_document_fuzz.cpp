// The search model must take any query and sheet text: matches() must agree
// with the folding search it short-cuts, and a search document must stay
// inside its text, with snippets of bounded length whose highlights and
// source ranges lie inside what they point into.
#include "library/document_search.h"
#include "library/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t mode;
    const QString input = fuzz_text(data, size, mode);
    // The first line is the query, the rest the sheet text.
    const qsizetype cut = input.indexOf(QLatin1Char('\n'));
    const QString keyword = cut < 0 ? input : input.left(cut);
    const QString content = cut < 0 ? QString() : input.mid(cut + 1);
    const TkqSearchQuery query(keyword);

    bool expected = query.groups().isEmpty();
    for (const QStringList &group : query.groups()) {
        bool all = true;
        for (const QString &term : group) {
            TkqSearchRange range;
            all = all && find_text_nls(content, term, 0, false, false, range);
        }
        expected = expected || all;
    }
    fuzz_check(query.matches(content, false) == expected);

    const TkqSearchDocument doc(content, query, (mode & 2) ? 0 : 200);
    const auto inside = [](const TkqSearchRange &r, qsizetype length) {
        return r.start >= 0 && r.count > 0 && qsizetype(r.start) + r.count <= length;
    };
    fuzz_check(doc.source_ranges.size() <= 2000 && doc.source_ranges.size() == doc.source_texts.size());
    for (qsizetype i = 0; i < doc.source_ranges.size(); ++i) {
        fuzz_check(inside(doc.source_ranges[i], content.size()));
        fuzz_check(doc.source_texts[i] == content.mid(doc.source_ranges[i].start, doc.source_ranges[i].count));
    }
    for (const TkqSearchSnippet &s : doc.snippets) {
        // 72 units, a surrogate pair completed at either end and two
        // ellipses at most.
        fuzz_check(!s.text.isEmpty() && s.text.size() <= 76);
        fuzz_check(s.highlights.size() == s.source_ranges.size() && s.source_ranges.size() == s.source_texts.size());
        for (const TkqSearchRange &h : s.highlights)
            fuzz_check(inside(h, s.text.size()));
        for (const TkqSearchRange &r : s.source_ranges)
            fuzz_check(inside(r, content.size()));
    }
    return 0;
}
