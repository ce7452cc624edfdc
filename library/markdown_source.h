#pragma once
// A Markdown file as its blocks: what each block of the source turned into
// in the sheet, so that writing the sheet back rewrites only the blocks the
// writer changed and copies every other block's bytes as they were.
//
// Reading: markdown_source_lines cuts the source into blocks (paragraphs
// with their wrapped lines, headings of both kinds, fenced and indented
// code, lists, quotes, tables, footnote definitions, and what the sheet
// cannot hold: raw HTML, comments, front matter, reference definitions) and
// gives the lines the line converter should read, each block led by a mark
// line. finish_markdown_source takes the converter's sheet text back, finds
// the marks and records which sheet lines each block made.
//
// Writing: markdown_with_edits matches the sheet text as it is now against
// the loaded one line by line and renders only the lines outside untouched
// blocks, through the caller's renderer.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

struct TkqMarkdownSourceBlock {
    // Source characters: [start, content_end) the block's own lines with
    // their line ends; [content_end, end) the blank lines after it.
    qsizetype start = 0;
    qsizetype content_end = 0;
    qsizetype end = 0;
    // Sheet lines: [first_line, first_line + line_count) the block's,
    // followed by gap_lines empty lines that the blank lines made.
    int first_line = 0;
    int line_count = 0;
    int gap_lines = 0;
    // A block of one sheet line whose text can be written again alone (a
    // paragraph, a heading, a list item): the source before its text (the
    // indent and the marker, the hashes), after it (closing hashes, an
    // underline; up to its last line end) and the sheet line's own prefix.
    bool line_edit = false;
    QString head;
    QString tail;
    QString sheet_head;
    // Where its text ends in the source, before the tail.
    qsizetype text_end = 0;
    // The nesting depth of a list item, or of the item a block inside a
    // list belongs to; -1 outside lists.
    int depth = -1;
    bool item = false;
    // Inside a list item: the item's indent, which its code and other
    // lines written anew keep.
    QString indent;
};

struct TkqMarkdownSource {
    QString text;
    // "\r\n" when the file's first line ends so, else "\n".
    QString line_end;
    QStringList sheet_lines;
    // The blank lines before the first block as the file has them, and the
    // empty sheet lines they made: no block's own, so that an edit of the
    // first block is written as any other; kept while the sheet starts with
    // as many empty lines.
    QString lead;
    int lead_lines = 0;
    QList<TkqMarkdownSourceBlock> blocks;
    // Sheet lines the file's blocks cannot say where they came from: the
    // mapping failed and the whole file is rendered anew.
    bool valid = false;
    // Between markdown_source_lines and finish_markdown_source: the sheet
    // lines made here for the blocks given as placeholders.
    QList<bool> placeholder;
    QList<QStringList> placeholder_lines;
};

// The lines to hand the line converter for source; the blocks found are
// kept in source (its text and spans) for finish_markdown_source.
// Code, raw HTML and other literal blocks are given as one placeholder
// line each; their sheet lines are made here.
QStringList markdown_source_lines(const QString &text, TkqMarkdownSource &source);

// Takes the converter's sheet text of those lines, drops the marks, puts
// the literal blocks' lines in, fills the blocks' sheet lines and returns
// the sheet text.
QString finish_markdown_source(const QString &converted, TkqMarkdownSource &source);

// The file's new text for the sheet text content: unchanged blocks as they
// were, changed and new lines through render (sheet text -> Markdown).
// source is updated to describe the new text, so it serves the next write.
QString markdown_with_edits(TkqMarkdownSource &source, const QString &content,
                            const std::function<QString(const QString &)> &render);

// Where raw inline HTML or an autolink ("<b>", "</b>", "<!-- x -->",
// "<https://x>", "<me@x.org>") starts at index in text, its length; 0 when
// none does.
qsizetype markdown_raw_inline_at(const QString &text, qsizetype index);
