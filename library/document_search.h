#pragma once
// The search model shared by the sheet list filter, the global search, the
// editor's highlights and the local service: queries of grouped terms, a
// linguistic substring search and merged occurrence ranges.

#include "library/search_range.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

// First occurrence of term in text at or after start, ignoring case always,
// and character width and non-spacing marks on request. range is the
// occurrence in text, whose length may differ from the term's; (0, 0) when
// there is none.
bool find_text_nls(const QString &text, const QString &term, qint32 start, bool ignore_width, bool ignore_accents,
                   TkqSearchRange &range);

// The occurrences of all terms (case and width ignored), at most max_ranges
// before merging, sorted and merged where they overlap.
QList<TkqSearchRange> search_term_ranges(const QString &text, const QStringList &terms, qint32 max_ranges);

// The plain text of one sheet text line without its line prefix and
// embedded objects; map holds, for each plain character, its index in line.
void strip_line_markup(const QString &line, QString &plain, QList<qint32> &map);

// Whether plain[index] ends a sentence for snippets.
bool is_sentence_end(const QString &plain, qsizetype index);
bool is_closing_mark(QChar c);
bool is_snippet_space(QChar c);

// A parsed query: alternatives of terms ("OR"), quoted phrases as one term.
// Read-only after construction, so it may be read from any thread.
class TkqSearchQuery {
public:
    explicit TkqSearchQuery(const QString &query);

    const QList<QStringList> &groups() const { return m_groups; }
    const QStringList &terms() const { return m_terms; }

    bool matches(const QString &text, bool ignore_accents) const;
    QList<TkqSearchRange> ranges(const QString &text, qint32 max_ranges) const;

private:
    QList<QStringList> m_groups;
    QStringList m_terms;
};
