#pragma once
// The statistics window: a small floating panel with the words, characters
// and reading time of some sheets or of the editor's selection. Counting
// runs on one-shot workers; only the newest request's result is shown. One
// window for the program, held by the navigation manager and driven through
// the free functions below.
//
// The window is a tool window kept above others and shown without taking
// the focus; both are hints to the window manager.

#include "core/arrays.h"
#include "ui/base_form.h"

#include <QtCore/QRectF>

#include <functional>

class QLabel;

// Info-table key of the window's last bounds ("left,top,width,height").
inline const QString kStatisticsWindowPosKey = QStringLiteral("statistics_window_pos");

class TStatisticsForm : public TkqBaseForm
{
public:
    TStatisticsForm(QWidget *owner, QWidget *parent_form);
    ~TStatisticsForm() override;

    void update_statistics(const TkqStringArray &sheet_guids);
    void update_statistics(const QString &content);
    void update_statistics();
    void show_noactive();
    // Takes the stored place, or the default one beside the main window's
    // editor, then shows without activation.
    void place_and_show();

    const TkqStringArray &counted_sheets() const { return m_sheets; }
    int generation() const { return m_generation; }
    QLabel *word_count_label() const { return m_lbl_word_count; }
    QLabel *words_label() const { return m_lbl_words; }
    QLabel *char_count_label() const { return m_lbl_char_count; }
    QLabel *chars_label() const { return m_lbl_chars; }
    QLabel *time_label() const { return m_lbl_time; }
    QLabel *reading_time_label() const { return m_lbl_readingtime; }
    QRectF close_rect() const { return m_close_rect; }
    bool mouse_in() const { return m_mousein; }
    // Results that came back after a newer request and were dropped.
    int dropped_results() const { return m_dropped_results; }

    // Tests hold a worker here (on the worker, before it counts) to make
    // requests finish out of order. Empty: none.
    using TCountGate = std::function<void(int generation)>;
    static void set_count_gate(TCountGate gate);

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_ppi_changed() override;
    void do_language_changed() override;

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // Starts a worker for one request; local holds the texts of local-folder
    // sheets, taken here on the main thread.
    void start_count(const TkqStringArray &sheet_guids, const TkqDict &local, const QString &content, bool of_sheets);
    void apply_result(int generation, quint32 words, quint32 chars, const QString &time_text);
    void set_label_fonts();

    TkqStringArray m_sheets;
    int m_generation = 0;
    QLabel *m_lbl_word_count = nullptr;
    QLabel *m_lbl_words = nullptr;
    QLabel *m_lbl_char_count = nullptr;
    QLabel *m_lbl_chars = nullptr;
    QLabel *m_lbl_time = nullptr;
    QLabel *m_lbl_readingtime = nullptr;
    QRectF m_close_rect;
    bool m_in_close = false;
    bool m_down_close = false;
    bool m_mousein = false;
    int m_dropped_results = 0;
};

// For the application shell's create_statistics_form: the window, hidden,
// without owner.
TStatisticsForm *create_statistics_form();

// Main thread. Counts the sheets and shows the window after two hops
// through the main thread's queue.
void show_statistics_form(const TkqStringArray &sheet_guids);
// Recount while the window is visible; nothing otherwise.
void update_statistics_form_for_sheets(const TkqStringArray &sheet_guids);
void update_statistics_form_for_content(const QString &content);
// Brings the window to the top of its band without activating it.
void refresh_statistics_form_frame();
void close_statistics_form();
