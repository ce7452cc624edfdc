#pragma once
// The search model shared by the sheet list filter, the global search, the
// editor's highlights and the local service: queries of grouped terms, a
// linguistic substring search and merged occurrence ranges.

#include "core/date_time.h"
#include "library/search_range.h"

#include <QtCore/QByteArray>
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
class TkqSearchQuery
{
public:
    explicit TkqSearchQuery(const QString &query);

    const QList<QStringList> &groups() const { return m_groups; }
    const QStringList &terms() const { return m_terms; }

    bool matches(QStringView text, bool ignore_accents) const;
    QList<TkqSearchRange> ranges(const QString &text, qint32 max_ranges) const;

    // What a text must hold before matches(text, false) can find a term that
    // is ASCII once folded: the folded term, compared ignoring ASCII case,
    // where a few characters outside ASCII may stand for one of its letters
    // (the Kelvin sign for k, the long s for s, ...) or, should one fold into
    // several, for a piece of it. A term outside ASCII needs nothing so cheap
    // to test: its ascii is empty.
    struct AsciiNeed {
        QByteArray ascii;
        // Per byte of ascii: whether a character outside ASCII may take its
        // place.
        QList<bool> replaceable;
        // Characters outside ASCII that fold into more than one letter of
        // the term.
        QString stand_ins;
    };
    // Per group, in the order of groups().
    QList<QList<AsciiNeed>> ascii_needs() const;

private:
    // A term in comparison form, folded once for every text it meets.
    struct FoldedTerm {
        QString text;
        QByteArray latin1; // text, when it is ASCII
        bool ascii = false;
    };

    QList<QStringList> m_groups;
    QStringList m_terms;
    // m_groups folded for matching: [0] heeding accents, [1] ignoring them.
    QList<QList<FoldedTerm>> m_folded_groups[2];
};

// One sentence of a searched text around its occurrences.
struct TkqSearchSnippet {
    // The sentence, cut to at most 72 units around its first occurrence,
    // with "\u2026" where it was cut.
    QString text;
    // Occurrences inside text (a leading "\u2026" counted).
    QList<TkqSearchRange> highlights;
    // The sentence's occurrences as ranges of the whole searched text, and
    // that text of each.
    QList<TkqSearchRange> source_ranges;
    QStringList source_texts;
};

// The result of searching one sheet text: how often the query occurs, where
// (in the sheet text), and sentence snippets of the lines' plain text.
// Read-only once built, so it may be read from any thread; the fields the
// search leaves alone are the caller's to fill.
class TkqSearchDocument
{
public:
    // max_snippets 0 fills only match_count, source_ranges and source_texts.
    TkqSearchDocument(const QString &content, const TkqSearchQuery &query, qint32 max_snippets);

    QString guid;
    QString group_guid;
    QString title;
    QString info;
    TDateTime update_time = kqZeroDateTime;
    QList<TkqSearchRange> title_ranges;
    // At most 2000.
    QList<TkqSearchRange> source_ranges;
    QStringList source_texts;
    QList<TkqSearchSnippet> snippets;
    qint32 match_count = 0;
    qint32 title_snippet = 0;
    qint32 title_snippets = 0;
    bool expanded = true;
};
