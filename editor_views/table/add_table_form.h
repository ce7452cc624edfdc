#pragma once
// The table dialog: edits one table of a sheet in our own table page (a
// local page in the page host) and gives it back as packed table text.
//
// The page gets the table's JSON inside its start-up script and the view's
// settings in its address; it reports through bridge addresses (copy, paste,
// cancel) and hands its current JSON back in a "TEXT:" console message when
// asked. The page file lives in a private folder of its own and is deleted
// once the page has loaded.

#include "ui/base_form.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class QEventLoop;
class QTemporaryDir;
class QUrl;
class QWebEngineView;
class TkqButton;
class TkqExportHTMLCopy;
class TkqWebPage;

// ---- the page's contract, as plain functions ----

// The 3 x 3 table of empty cells a new table starts from.
QString default_table_json();
// The JSON without the bold marks the page does not keep.
QString strip_table_strong_marks(const QString &json);
// Whether two table JSON texts hold the same document (formatting aside);
// false when either does not read.
bool table_json_equal(const QString &a, const QString &b);
// The page's address: the file, then theme, locale, the two font families
// (in double quotes) and, when both indexes are at least 0, the cell; every
// value percent-encoded.
QString table_page_url(const QString &page_file, const QString &theme, const QString &locale,
                       const QString &font_family, int row, int col);
// The font-face rule of a family whose file the page must load itself.
QString table_font_face_rule(const QString &family, const QString &font_file);
// The page text with the rules at its font-face marker and the escaped JSON
// in place of its quoted placeholder (first occurrence each).
QString prepare_table_page(const QString &page_text, const QStringList &font_rules, const QString &json);

class TAddTableForm : public TkqBaseForm
{
public:
    static constexpr int kQueryTimeoutMs = 1000;
    static constexpr int kShowViewDelayMs = 300;
    // How long a copy from the page waits for the engine to put it on the
    // clipboard.
    static constexpr int kCopyWatchMs = 5000;

    TAddTableForm(QWidget *owner, QWidget *parent_form);
    ~TAddTableForm() override;

    // Writes the page, makes the browser page and starts loading it. A new
    // table: empty text and row = col = -1.
    void init_with(const QString &table_text, int def_row, int def_col);
    // The page's table as packed table text ('' when the page did not
    // answer or its JSON does not convert). An unchanged table gives back the
    // text it started from.
    QString get_text();
    // Asks the page for its JSON, waiting up to a second; '' without answer.
    QString query_table_data();

    // Backslash, backtick, double quote and "${" escaped for a JavaScript
    // template string; "<" written as \u003c so no text can end the page's
    // script element, CR as \r so it stays a CR.
    static QString escape_js_text(const QString &text);

    // For tests and the benchmark.
    TkqWebPage *page() const { return m_page; }
    QWebEngineView *view() const { return m_view; }
    bool page_loaded() const { return m_loaded; }
    QString html_file() const { return m_html_file; }
    QString start_url() const { return m_url; }
    QString original_text() const { return m_original_text; }
    TkqButton *btn_done() const { return m_btn_done; }
    TkqButton *btn_cancel() const { return m_btn_cancel; }
    void set_query_timeout_ms(int ms) { m_query_timeout_ms = ms; }
    // For tests on a busy machine: the wait of dialogs made from now on.
    static void set_default_query_timeout_ms(int ms) { s_default_query_timeout_ms = ms; }

    void done(int result) override;

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;
    void showEvent(QShowEvent *event) override;

private:
    bool write_page(const QString &json);
    QStringList font_face_rules() const;
    void bridge(const QUrl &url);
    void console_message(const QString &message);
    void copy_to_clipboard(const QString &copied);
    void paste_to_page();
    // Shows the view once it is due and the page has loaded, then hands it
    // the keys typed so far once a cell of the page has the focus.
    void show_view_when_ready();
    void wait_for_page_focus();

    TkqWebPage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
    std::unique_ptr<QTemporaryDir> m_page_dir;
    QString m_html_file;
    QString m_url;
    QString m_text;
    QString m_original_text;
    QString m_table_text;
    bool m_text_received = false;
    bool m_loaded = false;
    bool m_destroying = false;
    bool m_view_shown = false;
    // The view's delay after the dialog showed has passed.
    bool m_view_due = false;
    bool m_view_ready = false;
    static inline int s_default_query_timeout_ms = kQueryTimeoutMs;
    int m_query_timeout_ms = s_default_query_timeout_ms;
    QEventLoop *m_wait = nullptr;
    TkqButton *m_btn_done = nullptr;
    TkqButton *m_btn_cancel = nullptr;
    // Keeps the pictures of the last HTML copy while they may be pasted.
    std::unique_ptr<TkqExportHTMLCopy> m_html_copy;
};

// Edits a table over parent_form. True only when the page gave back a table
// that differs from table_text, in result; otherwise result is empty.
bool show_add_table_dialog(const QString &table_text, int row, int col, QString &result, QWidget *parent_form);

// The program's start-up: the editor views open this dialog for tables
// (they cannot link it themselves).
void register_table_dialog_with_editor_views();
