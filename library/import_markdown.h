#pragma once
// Standard Markdown into sheet text, and the AI-answer importer built on it.
//
// TkqImportMarkdown converts a Markdown file (or lines handed to
// convert_lines) into one sheet text: headings, quotes, dividers and
// numbered items keep their prefixes, bullets become tab-indented items,
// fenced and indented code become code lines, pipe tables become table
// objects, links, images and footnotes become objects. Its protected
// operations let subclasses change single decisions: how images are
// resolved, which lines are dropped, and the two service modes (fenced code
// as service code blocks, blank lines kept as spacing).
//
// TkqImportAI turns the text of an AI answer into sheet lines.

#include "library/import.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QStringList>

class TkqImportMarkdown : public TkqImport
{
public:
    // The conversion of standard Markdown lines; on success contents gets
    // one sheet text when the output is not empty. False, with nothing
    // added, when service code mode meets a fence whose language a service
    // code block cannot hold.
    bool convert_lines(const TkqStringArray &lines, TkqStringArray &contents);

protected:
    bool do_import(const QString &filename, const QString &external_folder, TkqStringArray &contents,
                   TkqStringArray &spare) override;

    // The image payload for src (KEY?NAME?WxH?SIZE), or '' to drop the
    // image. The base imports the picture into the attachment store.
    virtual QString image_reference(const QString &src);
    // Told the whole source text (every line followed by CR LF) before any
    // line is converted.
    virtual void begin(const QString &whole_text);
    // True drops the line.
    virtual bool skip_line(const QString &line, int line_count);
    // True drops this empty line; the base drops the first of a run (the
    // separator between two blocks) and keeps the rest.
    virtual bool skip_empty_line(bool previous_was_empty);
    // Fenced code ("```" or "~~~") becomes a service code block.
    virtual bool service_code_mode() const;
    // Lines of only tabs and blanks count as empty-line runs and are kept
    // as spacing.
    virtual bool blank_line_mode() const;
    // One converted sheet line for one source line.
    virtual QString convert_line(const QString &line, const QString &previous_line, bool escape);

    // The bracket text of the Markdown picture being resolved, as written
    // (its alternative text); '' for an HTML picture. Set only around the
    // call of image_reference.
    QString m_image_alt;
    // The local folder the sheet will live in; '' for the library.
    QString m_external_folder;
    // Inside an indented (four-blank) code block.
    bool m_in_codeblock = false;
    // Inside a plain fenced code block: the lines are code as written.
    bool m_in_fence = false;
    // Footnote ids and their converted texts, index-aligned, and the source
    // lines that belong to footnote definitions; only during a conversion.
    QStringList m_footnote_ids;
    QStringList m_footnote_texts;
    QList<bool> m_footnote_skip_lines;

private:
    void collect_footnotes(const TkqStringArray &lines);
    QString convert_footnote_text(const QStringList &text_lines);
    // Footnote references of a converted line become footnote objects.
    QString replace_footnote_refs(const QString &line) const;
    // Images, HTML image tags and links of a line become objects.
    QString convert_inline(const QString &text);
    bool is_fence_at(const TkqStringArray &lines, int index, int &next_index) const;

    QHash<QString, int> m_footnote_index;
    // The footnote object of each text, made once however often it is used.
    QStringList m_footnote_markups;
};

class TkqImportAI : public TkqImportMarkdown
{
public:
    TkqImportAI(const QString &text, const QString &ai_type);

protected:
    // Converts the answer; the file arguments are not used.
    bool do_import(const QString &filename, const QString &external_folder, TkqStringArray &contents,
                   TkqStringArray &spare) override;
    bool skip_line(const QString &line, int line_count) override;
    bool skip_empty_line(bool previous_was_empty) override;
    QString convert_line(const QString &line, const QString &previous_line, bool escape) override;

    QString m_ai_type;
    QString m_text;
};
