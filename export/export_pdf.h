#pragma once
// Printing through the off-screen print page (export/print_page.h).
//
// TkqExportHTMLPrinting writes the finished HTML to a temporary file in the
// program's private work folder and hands it to a print page, which prints
// it to PDF or takes a JPEG snapshot. It finishes asynchronously: the
// delegate hears of it once, on the main thread, after export_content has
// returned, and may free the writer there. The writer must stay alive until
// then.
//
// TkqExportPDF is its PDF flavour: a paginated document (style sheet,
// repeated footer, page breaks, large previews) with a script that lays the
// footnotes out at the foot of the page of their reference. Page numbers are
// added to the printed file on a worker before the delegate is told. The PDF
// is printed into a file beside the target and replaces it only when
// numbered, so a failed export leaves the old file as it was.

#include "export/export_html.h"
#include "export/print_page.h"

#include <QtGui/QImage>

#include <atomic>
#include <memory>

class TkqExportHTMLPrinting : public TkqExportHTML
{
public:
    ~TkqExportHTMLPrinting() override;

    // The time-out handed to the print page.
    int m_timeout_ms = PRINT_PAGE_DEFAULT_TIMEOUT_MS;

    QString temp_file() const { return m_tempfile; }
    TkqPrintPage *print_page() const { return m_thread.get(); }

protected:
    virtual int snapshot_width() { return 400; }
    virtual bool is_pdf() { return false; }
    virtual void save_snapshot(const QByteArray &jpeg, const QString &file_name) {}
    virtual void process_html(const QString &html, QString &result) { result = html; }
    virtual void before_snapshot(const QImage &bitmap) {}

    void output_html(const QString &html, const QString &filename) override;
    bool notify_delegate() override { return false; }

    void export_done();
    void pdf_done(TkqPrintPage *page);
    void print_failed(TkqPrintPage *page);
    void snapshot_available(const QByteArray &jpeg);
    void snapshot_before_available(const QImage &bitmap);

    QString m_tempfile;
    QString m_export_filename;
    // Where the PDF is printed before it replaces the target.
    QString m_partial_file;
    // This export put its file at the target.
    bool m_written = false;
    std::unique_ptr<TkqPrintPage> m_thread;

private:
    bool m_done_queued = false;
    // Whether the writer still exists, for the queued steps.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

class TkqExportPDF : public TkqExportHTMLPrinting
{
public:
    // The footnote layout script, as inserted before "</body>": it cuts the
    // document into pages of fixed height and puts each page's footnotes at
    // its foot, splitting lists, tables and long paragraphs where a page
    // ends, then marks the body data-nivra-pdf-footnotes="ready", which the
    // print page waits for. Its text is the resource file
    // resources/pdf/footnote_layout.js.
    static QString footnote_script();
    // The footer text as written: ellipsized to 500 px in Calibri 15, escaped.
    static QString footer_html(const QString &footer);
    // Whether an image of this pixel size starts a new page.
    static bool is_tall_image(int width, int height);
    // The document's text with each run of colour emoji in a span of the
    // class "nivra-emoji" (plain weight and style); tags left alone.
    static QString plain_emoji(const QString &html);

protected:
    void begin_export() override;
    void write_footnote_text(const QString &text, const TkqExportRun &run) override;
    QString document_head() override;
    QString document_tail() override;
    QString separator_tag() override;
    QString attachment_file(const QString &key) override;
    QString image_before(const QString &kind, bool first, bool last, bool after_image, int width, int height) override;
    QString image_after(const QString &kind, bool first, bool last, bool after_image, int width, int height) override;
    QString cell_open() override;
    QString cell_close() override;
    QString header_cell_open() override;
    QString header_cell_close() override;
    bool is_pdf() override { return true; }
    void process_html(const QString &html, QString &result) override;

    QString m_sysfont_name;
    bool m_exporting_footnote = false;
};
