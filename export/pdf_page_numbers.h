#pragma once
// Page numbers for a printed PDF, added as an incremental update: the file
// is kept byte for byte and new versions of the page objects, one font, one
// content stream per page, a cross-reference section and a trailer are
// appended. Only files with classic cross-reference tables, a /MediaBox on
// every page and direct /Resources are numbered; anything else is left
// untouched. The update is written beside the file, read back, and only then
// renamed over it.

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <vector>

struct TkqPDFXRefEntry {
    qint64 offset = 0;
    int generation = 0;
    bool in_use = false;
};

class TkqPDFPageNumberWriter
{
public:
    // Most pages a file may have.
    static constexpr int max_pages = 10000;
    // Deepest /Prev chain and page tree.
    static constexpr int max_depth = 32;

    // The whole operation; true when the numbered file replaced the input.
    bool execute(const QString &file_name);

    // Reading alone, for the read-back and for tests.
    bool load(const QString &file_name);
    bool read_structure();
    const std::vector<int> &pages() const { return m_pages; }
    int size() const { return m_size; }
    int root_object() const { return m_root_object; }
    int info_object() const { return m_info_object; }
    qint64 start_xref() const { return m_start_xref; }

    // "0.###" with "." whatever the locale.
    static QByteArray format_number(double value);
    // The content stream that draws page number n on a page whose box has
    // these lower-left y and upper-right x.
    static QByteArray page_number_content(int n, double lly, double urx);

private:
    bool read_xref_section(qint64 offset, int depth);
    bool load_object_dict(int object, QByteArray &dict) const;
    bool walk_page_tree(int object, int depth);
    bool patch_page(const QByteArray &dict, int font_object, int stream_object, QByteArray &patched) const;
    bool write_update(const QString &temp, const std::vector<QByteArray> &dicts,
                      const std::vector<QByteArray> &contents) const;

    QByteArray m_data;
    QHash<int, TkqPDFXRefEntry> m_xref;
    QSet<qint64> m_parsed_xrefs;
    std::vector<int> m_pages;
    QSet<int> m_visited_pages;
    qint64 m_start_xref = 0;
    int m_size = 0;
    int m_root_object = -1;
    int m_info_object = -1;
};

// True when the file now carries page numbers; false on any failure, with
// the file unchanged and no temporary file left.
bool add_pdf_page_numbers(const QString &file_name);
