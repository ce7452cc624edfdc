#pragma once
// The text of one chat message: sheet text shown as styled, selectable,
// read-only rich text. Lines are read by the sheet text's own line parser
// with the chat's options: tables are the only objects (every other object
// markup stays text), all headings take the body size. Block backgrounds,
// dividers, bullets and the tables' grid are drawn through the engine's paint
// hooks. Copying puts the message's sheet text on the clipboard as plain
// text, HTML and the program's own format. Nothing here edits.

#include "editor/editor_decorations.h"
#include "platform/richview/style_table.h"
#include "platform/richview/view.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

#include <memory>
#include <utility>
#include <vector>

class TkqTableItemInfo;

// The sheet editor's bullet record; fold and AI marks stay unused here.
using PTkqBulletRec = std::shared_ptr<TkqBulletRec>;

// The bullet picture's size at a PPI: 17, 26 from 121, 34 from 168.
int chat_bullet_size(int ppi);

class TkqRVChatMsgView : public RtView
{
public:
    TkqRVChatMsgView(QWidget *owner, QWidget *form);
    ~TkqRVChatMsgView() override;

    void load_content(const QString &content, bool is_command, bool is_assistant);
    void clear_all();
    QString get_content() const;
    QString get_selected_content() const;
    // Absolute positions as the sheet editor counts them; (0, 0) without a
    // selection.
    void get_sel_bounds(int &start_pos, int &end_pos, bool &inverted);
    int get_last_pos() const;
    void copy_sel();
    void copy_all();
    void sel_all();
    // The widest line piece's right edge (0 when empty).
    int document_width() const;
    void refresh_editor();
    void reset_rvs();
    void theme_changed();
    void set_form_ppi_override(int ppi) { m_ppi_override = ppi; }
    int ppi() const;

    // ---- For the bubble and tests ----
    bool is_command() const { return m_is_command; }
    bool is_assistant() const { return m_is_assistant; }
    bool loading() const { return m_loading; }
    const QList<PTkqBulletRec> &bullets() const { return m_bullets; }
    int standard_line_height() const { return m_standard_line_height; }
    int standard_line_topoffs() const { return m_standard_line_topoffs; }
    bool right_mouse_down() const { return m_right_mouse_down; }
    // The boxes of quote, code and comment blocks, document coordinates,
    // one per run of paragraphs of one kind.
    QList<QRect> block_boxes() const;
    // The style sheet.
    const RtStyleTable &rvs() const { return m_rvs; }
    // A dump of the items: "para_style|style|text" per item, tables as
    // "table RxC" with their header flags.
    QStringList item_dump() const;

    void copy() override { copy_sel(); }
    void cut() override {}
    void paste() override {}

protected:
    bool BeforeChange() override { return false; }
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void add_chat_line(const QString &line, const QString *next);
    void fill_table(TkqTableItemInfo &table);
    void color_table(TkqTableItemInfo &table) const;
    int bullet_para_style_for(int level, int spaces, bool last);
    int derive_bullet_style(int base, int spaces);
    void draw_para_back(QPainter &painter, const struct RtParaBack &back, bool &do_default) const;
    void draw_style_text(QPainter &painter, const struct RtTextPiece &piece, bool &do_default) const;
    void draw_text_back(QPainter &painter, const struct RtTextPiece &piece, bool &do_default) const;
    bool item_in_selection(const RtDocument *doc, int item) const;
    bool selection_passes_para_end(const RtDocument *doc, int para) const;
    int sc(int px) const;
    QString range_markup(RtPosition a, RtPosition b) const;
    PTkqBulletRec bullet_at(QPoint client) const;
    PTkqBulletRec bullet_of(int first_item) const;

    RtStyleTable m_rvs;
    int m_standard_line_height = 0;
    int m_heading_line_height = 0;
    int m_standard_line_topoffs = 0;
    bool m_right_mouse_down = false;
    int m_updating = 0;
    bool m_is_command = false;
    bool m_is_assistant = false;
    QList<PTkqBulletRec> m_bullets;
    int m_block_offs = 0;
    bool m_loading = false;
    QPointer<QWidget> m_form;
    int m_ppi_override = 0;
    int m_bullet_width_dash = 0;
    int m_space_width = 0;
    // The list styles derived for leading blanks, in the order made: a
    // message has a few, kept in a list rather than a table of their own.
    struct DerivedBullet {
        int base = 0;
        int spaces = 0;
        int style = 0;
    };
    std::vector<DerivedBullet> m_derived_bullets;
};
