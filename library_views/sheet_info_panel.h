#pragma once
// The sheet information panel: slides in over the sheet list and shows one
// sheet's dates, the file behind a local-folder sheet, its counts and
// reading time, five export buttons, the revision-history entry and the
// outline of the headings of the sheet open in the editor. It only reads;
// every action goes to its owner, the sheet list, through
// IkqSheetInfoPanel, queued so that it runs after the mouse event.

#include "core/arrays.h"
#include "ui/base_view.h"

#include <QtCore/QList>
#include <QtGui/QFont>

#include <functional>

// What the panel asks of the sheet list. Main thread.
class IkqSheetInfoPanel
{
public:
    virtual ~IkqSheetInfoPanel() = default;
    // Exports the list's selected sheets: "jpg", "pdf", "docx", "md" or
    // "nivra".
    virtual void export_sheets(const QString &format) = 0;
    // The headings of the sheet open in the main editor, one line of sheet
    // text each, with the paragraph's item number beside it; the count.
    virtual int get_headings(TkqStringArray &lines, TkqIntegerArray &positions) = 0;
    // Puts the editor's caret on that paragraph.
    virtual void nav_heading(qint32 pos) = 0;
    // Shows a local-folder sheet's file in the file manager.
    virtual void show_in_explorer(const QString &sheet_guid) = 0;
    virtual void panel_shown() = 0;
    virtual void panel_hidden() = 0;
    // The revision history of the single selected sheet.
    virtual void history() = 0;
};

struct TkqSheetInfoHeading {
    qint32 level = 1;
    qint32 pos = 0;
    QString text;
    QRect rect;
};
using PTkqSheetInfoHeading = TkqSheetInfoHeading *;

// Text width in pixels, for elide_file_name.
using TkqTextMeasurer = std::function<int(const QString &text)>;
// The name itself when it fits width; else the longest "head…tail" that
// fits, the tail keeping the extension where it can and no surrogate pair
// split; "…" when nothing fits.
QString elide_file_name(const QString &name, int width, const TkqTextMeasurer &measure);

// One hot area: its rectangle (client coordinates) and its three flags.
struct TkqInfoHotArea {
    QRect rect;
    bool on = false;      // pointer over it
    bool down = false;    // pressed look
    bool down_in = false; // the press began here
    void reset() { *this = TkqInfoHotArea(); }
};

class TkqSheetInfoPanel : public TkqBaseView
{
public:
    TkqSheetInfoPanel(QWidget *owner, QWidget *form);
    ~TkqSheetInfoPanel() override;

    IkqSheetInfoPanel *delegate() const { return m_delegate; }
    void set_delegate(IkqSheetInfoPanel *value) { m_delegate = value; }

    void show_with_sheet(const QString &sheet_guid);
    void hide_me();
    void update_statistics();
    void lang_changed();
    void export_to_img();
    void export_to_pdf();
    void export_to_docx();
    void export_to_md();
    void export_to_nivra();
    void click_heading(qint32 pos);
    void history();

    void load_info(const QString &sheet_guid);
    QString elide_file_name(const QString &name, int width) const;

    // What the panel shows, for its owner and tests.
    const QString &sheet_guid() const { return m_sheet_guid; }
    const QString &update_time() const { return m_update_time; }
    const QString &create_time() const { return m_create_time; }
    const QString &word_count() const { return m_word_count; }
    const QString &char_count() const { return m_char_count; }
    const QString &reading_time() const { return m_reading_time; }
    const QString &external_filename() const { return m_external_filename; }
    const QString &external_display_filename() const { return m_external_display_filename; }
    const QList<PTkqSheetInfoHeading> &headings() const { return m_headings; }
    bool moving() const { return m_moving; }
    bool shows_history() const;
    // Hot areas as last painted (client coordinates).
    QRect back_rect() const { return m_back.rect; }
    QRect external_file_rect() const { return m_external_file.rect; }
    QRect history_rect() const { return m_history.rect; }
    QRect export_rect(int index) const;

protected:
    void init_view(QWidget *form) override;
    void done_view() override;
    int paint_content() override;
    void layout_content() override;
    void apply_theme() override;
    void double_click() override;
    void mouse_down(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_up(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_move(int x, int y) override;
    void mouse_leave() override;
    int wheel_step() override { return scale(30); }

private:
    enum THotKind {
        hkBack,
        hkFile,
        hkExportImg,
        hkExportPdf,
        hkExportDocx,
        hkExportMd,
        hkExportNivra,
        hkHistory,
        hkCount
    };

    void reset_external_file();
    void clear_headings();
    void set_fonts();
    TkqInfoHotArea &hot(int kind);
    // The first hot area under the point in the order of the pointer tests;
    // -1 when none.
    int hot_at(const QPoint &p) const;
    PTkqSheetInfoHeading heading_at(const QPoint &p) const;
    void run_hot_action(int kind);
    QPixmap picture(const QString &name, bool hover) const;
    void slide_in();
    void update_cursor(const QPoint &p);

    QString m_sheet_guid;
    IkqSheetInfoPanel *m_delegate = nullptr;
    QList<PTkqSheetInfoHeading> m_headings;
    QFont m_font1;
    QFont m_font2;
    QString m_update_time;
    QString m_create_time;
    QString m_char_count;
    QString m_word_count;
    QString m_reading_time;
    QString m_external_filename;
    QString m_external_display_filename;
    qint32 m_external_display_width = -1;
    bool m_is_external = false;
    bool m_is_guide = false;
    TkqInfoHotArea m_areas[hkCount];
    TkqInfoHotArea &m_back = m_areas[hkBack];
    TkqInfoHotArea &m_external_file = m_areas[hkFile];
    TkqInfoHotArea &m_history = m_areas[hkHistory];
    PTkqSheetInfoHeading m_mouse_on_heading = nullptr;
    PTkqSheetInfoHeading m_mouse_down_heading = nullptr;
    PTkqSheetInfoHeading m_mouse_down_in_heading = nullptr;
    bool m_moving = false;
    // A slide-in is running, and a hide was asked for meanwhile.
    bool m_sliding_in = false;
    bool m_hide_pending = false;
    // A show was asked for during the slide-out.
    bool m_show_pending = false;
};
