/*
 * Lets the user browse the stored versions of a sheet, preview one read-only and pick one to
 * restore. set_sheet reads the records from the database into the list, and each selection of a
 * record hands its content to load_preview through a main-thread task. The restore buttons write
 * nothing to the sheet: restore_selected keeps the chosen content and ends the modal loop with
 * MR_OK or MR_YES, and run_sheet_history_form passes both on to its caller. The dialog is also the
 * editor's delegate, supplying pictures from the attachment store and refusing edits, so do_uninit
 * must detach it before the editor is deleted.
 */
#include "editor_views/sheet_history_form.h"

#include "editor/rv_editor.h"
#include "editor_views/form_fonts.h"
#include "editor_views/sheet_history_opener.h"

#include "core/image_utils.h"
#include "core/lang_res.h"
#include "core/threads.h"
#include "core/delay.h"
#include "core/url_opener.h"
#include "library/attachments.h"
#include "library/database.h"
#include "library/reading_time.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/main_form.h"
#include "ui/msg_box.h"
#include "ui/scroll_bars.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyledItemDelegate>

#include <algorithm>

namespace {

// Unscaled; row_height() converts it for the form, and both the painter and the items' size hints
// take the scaled value from there.
constexpr int kHistoryRowHeight = 70;
constexpr int kHistoryRecordRole = Qt::UserRole + 7;

QString history_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// Paints one row: title above, the detail line below, the selected row on a
// rounded card.
class TkqSheetHistoryRowPainter : public QStyledItemDelegate
{
public:
    // The view is also the QObject parent and so deletes the painter; setItemDelegate alone takes
    // no ownership.
    explicit TkqSheetHistoryRowPainter(TkqSheetHistoryListView *view) : QStyledItemDelegate(view), m_view(view) {}

    // Ignores the size hint stored on the item and asks the view, so rows follow the current
    // viewport width and scale.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {m_view->viewport()->width(), m_view->row_height()};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Rows map to records by index. This return comes before painter->save(), so save and
        // restore stay paired.
        const PTkqSheetHistory rec = m_view->record(index.row());
        if (!rec)
            return;
        const auto sc = [this](int px) { return kit_scale(m_view->form(), px); };
        const TkqColors &c = colors();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect item = option.rect;
        painter->fillRect(item, kit_qcolor(c.window_background()));
        // At scale 1 a row of 70 leaves a card of 60, which makes a gap of 10 between neighbouring
        // cards.
        const QRect inner = item.adjusted(0, sc(5), 0, -sc(5));
        const bool selected = option.state & QStyle::State_Selected;
        TColor text_color = c.text();
        if (selected) {
            text_color = c.sheet_card_selected_focus_text();
            QPainterPath card;
            card.addRoundedRect(QRectF(inner.adjusted(sc(1), 0, -sc(1), 0)), sc(10), sc(10));
            painter->fillPath(card, kit_qcolor(c.sheet_card_selected_focus_background()));
        }
        const bool bar_shown = m_view->scroll_bar() && m_view->scroll_bar()->isVisible();
        const int left = inner.left() + sc(15);
        const int right = item.right() - (bar_shown ? sc(2) : sc(10));
        QFont title_font = m_view->font();
        painter->setFont(title_font);
        painter->setPen(kit_qcolor(text_color));
        const QFontMetrics tm(title_font);
        // A list narrower than its margins would give a negative width; zero keeps the rectangle
        // and the eliding valid.
        const QRect title_rect(left, inner.top() + sc(10), std::max(0, right - left), tm.height());
        painter->drawText(title_rect,
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          tm.elidedText(sheet_history_row_title(*rec), Qt::ElideRight, title_rect.width()));
        // The floor of 1.0 below also covers a font sized in pixels, whose pointSizeF() is -1 and
        // would be rejected by setPointSizeF.
        QFont detail_font = title_font;
        // 10 pt beside the list's 12 pt, scaled alike.
        detail_font.setPointSizeF(std::max(1.0, title_font.pointSizeF() * 10.0 / 12.0));
        painter->setFont(detail_font);
        painter->setPen(kit_qcolor(selected ? text_color : c.gray_text()));
        const QFontMetrics dm(detail_font);
        // The detail line hangs from the middle of the card, not from the title. At scale 1 in a
        // row starting at y 0, the card begins at 5 and is 60 high, so the line starts at 5 + 30 +
        // 5 = 40 and has 24 left below it.
        const int detail_top = inner.top() + inner.height() / 2 + sc(5);
        const QRect detail_rect(left, detail_top, std::max(0, right - left), std::max(0, inner.bottom() - detail_top));
        painter->drawText(detail_rect,
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          dm.elidedText(sheet_history_row_detail(*rec), Qt::ElideRight, detail_rect.width()));
        painter->restore();
    }

private:
    TkqSheetHistoryListView *m_view;
};

// The editor holds its delegate by shared pointer; the dialog outlives no
// call of it (it withdraws itself before it goes).
std::shared_ptr<IkqEditorDelegate> history_form_unowned(IkqEditorDelegate *form)
{
    // The empty deleter makes this a mere reference: releasing the last copy frees the pointer's
    // bookkeeping but never the dialog.
    return std::shared_ptr<IkqEditorDelegate>(form, [](IkqEditorDelegate *) {});
}

} // namespace

// ---- Row texts ---------------------------------------------------------------

QString sheet_history_row_title(const TkqSheetHistory &rec)
{
    // A record that cannot be restored is titled as the current version, without a time.
    if (!rec.can_be_restored)
        return history_text("current_version");
    return QDateTime::fromSecsSinceEpoch(rec.update_time_int)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The word count is present for every record; the protection note and the source follow only where
// the record has them.
QString sheet_history_row_detail(const TkqSheetHistory &rec)
{
    // Clamped before the cast, since -1 would turn into 4294967295 words. The same number also
    // selects the language key for the word that follows it.
    const quint32 words = static_cast<quint32>(std::max(0, rec.word_count));
    QString text = statistics_count_text(words) + QLatin1Char(' ') + lang_res().get(statistics_words_key(words));
    const QString separator = QStringLiteral(" · ");
    if (rec.service_protected)
        text += separator + history_text("service_protected_history");
    // The source goes in by plain text replacement, so a percent sign within it is not read as a
    // format.
    if (!rec.service_source.isEmpty())
        text += separator + history_text("connections_history_source").replace(QLatin1String("%s"), rec.service_source);
    return text;
}

// Stays empty when the record has neither a source nor protection, which leaves the row without a
// tooltip. With both, the source comes first and the protection text starts a new line.
QString sheet_history_row_tip(const TkqSheetHistory &rec)
{
    QString tip;
    if (!rec.service_source.isEmpty())
        tip += history_text("connections_history_source").replace(QLatin1String("%s"), rec.service_source);
    if (rec.service_protected) {
        if (!tip.isEmpty())
            tip += QLatin1Char('\n');
        tip += history_text("service_protected_history_detail");
    }
    return tip;
}

QString sheet_history_help_url()
{
    return web_origin() + QStringLiteral("/help/revision-history");
}

// ---- The list ----------------------------------------------------------------

TkqSheetHistoryListView::TkqSheetHistoryListView(QWidget *owner, QWidget *form, QWidget *parent_ctrl)
    : TkqListView(owner, form, parent_ctrl)
{
    setItemDelegate(new TkqSheetHistoryRowPainter(this));
    // Lets Qt measure one row for all, which holds only as long as row_height() is the same for
    // every record.
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setFrameShape(QFrame::NoFrame);
    // The scroll area passes this on to its viewport, so the dialog's event filter sees moves
    // there without a pressed button.
    setMouseTracking(true);
}

TkqSheetHistoryListView::~TkqSheetHistoryListView() = default;

// Row i of the widget stands for m_records[i], so both are replaced together. The list must not
// contain null pointers, because the tooltip dereferences each one. Selecting a row is left to the
// caller.
void TkqSheetHistoryListView::set_records(const QList<PTkqSheetHistory> &records)
{
    clear();
    m_records = records;
    for (int i = 0; i < m_records.size(); ++i) {
        auto *item = new QListWidgetItem(this);
        item->setData(kHistoryRecordRole, i);
        item->setToolTip(sheet_history_row_tip(*m_records.at(i)));
        item->setSizeHint(QSize(0, row_height()));
    }
}

// Gives null for a row outside the list, including the -1 that currentRow() returns when there is
// no current row.
PTkqSheetHistory TkqSheetHistoryListView::record(int row) const
{
    return row >= 0 && row < m_records.size() ? m_records.at(row) : nullptr;
}

int TkqSheetHistoryListView::row_height() const
{
    return kit_scale(form(), kHistoryRowHeight);
}

// The items keep the pixel height computed when they were made, so a new scale must be written
// into each one. The layout is then forced before the scroll bar is updated, so that it works from
// the new heights.
void TkqSheetHistoryListView::update_ppi()
{
    for (int i = 0; i < count(); ++i)
        item(i)->setSizeHint(QSize(0, row_height()));
    doItemsLayout();
    update_scrollbar();
}

// ---- The dialog --------------------------------------------------------------

TSheetHistoryForm::TSheetHistoryForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form)
{
    setMouseTracking(true);
}

// Runs while the child widgets still exist. If do_uninit was called before, the cleared m_editor
// makes this call return at once.
TSheetHistoryForm::~TSheetHistoryForm()
{
    do_uninit();
}

// Creates the controls first, then runs update_buttons, do_theme_changed and do_place_controls,
// which read them. The last two return at once while m_lbl_tip is null, so a call that arrives
// earlier does no harm.
void TSheetHistoryForm::do_init()
{
    set_caption(history_text("version_history"));
    const auto make_label = [this](const char *key) {
        auto *label = new QLabel(history_text(key), this);
        label->setTextFormat(Qt::PlainText);
        label->setMouseTracking(true);
        return label;
    };
    m_lbl_tip = make_label("version_history_tip");
    m_lbl_tip->setText(m_lbl_tip->text().replace(QLatin1String("\r\n"), QLatin1String("\n")));
    m_lbl_tip->setWordWrap(true);
    // These three labels read as one line of text with the link in the middle; do_place_controls
    // sets them side by side.
    m_lbl_tip2 = make_label("version_history_tip2");
    m_lbl_tiplink = make_label("version_history_tiplink");
    m_lbl_tiplink->setCursor(Qt::PointingHandCursor);
    // QLabel has no click signal for plain text, so eventFilter handles the mouse release on this
    // label.
    m_lbl_tiplink->installEventFilter(this);
    m_lbl_tip3 = make_label("version_history_tip3");

    m_lv_history = new TkqSheetHistoryListView(this, this, this);
    QObject::connect(m_lv_history, &QListWidget::itemSelectionChanged, this, [this] { on_history_sel(); });
    m_lv_history->installEventFilter(this);
    // An item view gets its mouse events on the viewport but its key events on itself, so both
    // need the filter.
    m_lv_history->viewport()->installEventFilter(this);
    m_lbl_no_history = make_label("no_history");
    m_lbl_no_history->hide();

    m_editor = new TkqRVEditor(this, this);
    m_editor_delegate = history_form_unowned(this);
    m_editor->set_delegate(m_editor_delegate);
    m_editor->set_read_only(true);
    // Stays hidden until load_preview has content for it; Ctrl+A and the scroll bar check go by
    // this visibility.
    m_editor->hide();
    m_editor->installEventFilter(this);
    m_editor_scrollbar = new TkqRVEScrollBar(this, this);
    m_editor->set_vscrollbar(m_editor_scrollbar);

    m_btn_restore_to_sheet = add_button(history_text("restore_sheet") + QStringLiteral("..."), false, false);
    m_btn_restore_to_sheet->setParent(this);
    m_btn_restore_to_sheet->OnClick = [this](QObject *) { restore_to_sheet_clicked(); };
    m_btn_restore_to_sheet->setFocusPolicy(Qt::StrongFocus);
    m_btn_restore_to_new = add_button(history_text("save_new_sheet") + QStringLiteral("..."), false, false);
    m_btn_restore_to_new->setParent(this);
    m_btn_restore_to_new->OnClick = [this](QObject *) { restore_to_new_clicked(); };
    m_btn_restore_to_new->setFocusPolicy(Qt::StrongFocus);
    // Changing a widget's parent hides it, so both buttons are shown explicitly after setParent.
    m_btn_restore_to_sheet->show();
    m_btn_restore_to_new->show();
    update_buttons();
    do_theme_changed();
    do_place_controls();
}

// A null m_editor means there is nothing to take down, either before do_init or after an earlier
// call. The order matters: silence the list, detach the delegate and the scroll bar, and only then
// delete the editor.
void TSheetHistoryForm::do_uninit()
{
    if (!m_editor)
        return;
    // The list goes with the children, after this: no selection event may
    // reach the half-gone dialog.
    QObject::disconnect(m_lv_history, nullptr, this, nullptr);
    // The picture worker lets go of the dialog before it goes.
    m_editor->set_delegate(nullptr);
    // The scroll bar is not deleted here and outlives the editor, so the link between them is cut
    // first.
    m_editor->set_vscrollbar(nullptr);
    delete m_editor;
    // The preview task and the delayed scroll bar check test this pointer, so any that run later
    // do nothing.
    m_editor = nullptr;
    m_editor_delegate.reset();
}

void TSheetHistoryForm::do_theme_changed()
{
    if (!m_lbl_tip)
        return;
    const TkqColors &c = colors();
    // Starts from the widget's own palette and replaces one role, so its other colours stay.
    const auto paint = [](QWidget *w, TColor color) {
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, kit_qcolor(color));
        w->setPalette(p);
    };
    for (QLabel *label : {m_lbl_tip, m_lbl_tip2, m_lbl_tip3})
        paint(label, c.gray_text());
    paint(m_lbl_tiplink, c.editor_url_text());
    paint(m_lbl_no_history, c.sheet_card_empty_sheet_text());
    QPalette lp = m_lv_history->palette();
    lp.setColor(QPalette::Base, kit_qcolor(c.window_background()));
    lp.setColor(QPalette::Window, kit_qcolor(c.window_background()));
    m_lv_history->setPalette(lp);
    m_lv_history->viewport()->update();
    if (m_editor) {
        m_editor->theme_changed();
        m_editor->adjust_attachments_size();
    }
    update();
}

// Painting is off during the new layout and comes back on in a separate main-thread task, so
// half-placed controls do not show. The QPointer covers a dialog that is destroyed before that
// task runs.
void TSheetHistoryForm::do_ppi_changed()
{
    setUpdatesEnabled(false);
    do_place_controls();
    QPointer<TSheetHistoryForm> self(this);
    TkqThread::dispatch_to_main_thread([self] {
        if (!self)
            return;
        self->setUpdatesEnabled(true);
        self->update();
    });
}

// Works from top to bottom, each position derived from the control above it, so fonts must be set
// before sizes are asked for. The dialog's own size comes last because its height follows from the
// buttons.
void TSheetHistoryForm::do_place_controls()
{
    if (!m_lbl_tip)
        return;
    const int m = scale(30);
    const QWidget *main = main_form();
    // The wide layout needs a main window strictly wider than 900 scaled units. At scale 1, a
    // window of 1200 gives 900, while one of exactly 900, or none at all, gives 600.
    const int client_width = main && scale(900) < main->width() ? scale(900) : scale(600);
    const auto fit = [this](QLabel *label, int pt) { set_dialog_ui_font(label, scale_font_size(pt)); };

    fit(m_lbl_tip, 11);
    // The tip wraps, so its height depends on this width: 600 - 60 = 540 at scale 1 in the narrow
    // layout.
    const int tip_width = client_width - 2 * m;
    m_lbl_tip->setGeometry(m, real_top() + scale(25), tip_width, m_lbl_tip->heightForWidth(tip_width));
    QFont link_font;
    for (QLabel *label : {m_lbl_tip2, m_lbl_tiplink, m_lbl_tip3})
        fit(label, 11);
    // The underline is added after fit(), which sets the label's font, and before sizeHint()
    // measures the text.
    link_font = m_lbl_tiplink->font();
    link_font.setUnderline(true);
    m_lbl_tiplink->setFont(link_font);
    // QRect::bottom() and right() name the last pixel inside, hence the + 1 here and in the
    // positions below.
    int top = m_lbl_tip->geometry().bottom() + 1 + scale(18);
    m_lbl_tip2->setGeometry(QRect(QPoint(m, top), m_lbl_tip2->sizeHint()));
    m_lbl_tiplink->setGeometry(
        QRect(QPoint(m_lbl_tip2->geometry().right() + 1 + scale(2), top), m_lbl_tiplink->sizeHint()));
    m_lbl_tip3->setGeometry(
        QRect(QPoint(m_lbl_tiplink->geometry().right() + 1 + scale(1), top), m_lbl_tip3->sizeHint()));
    const int tip2_bottom = m_lbl_tip2->geometry().bottom() + 1;

    const int list_top = tip2_bottom + m;
    // The list and the preview give up height where the work area is
    // shorter than the dialog, so that the buttons stay on the screen; the
    // list scrolls.
    int list_h = scale(420);
    // The three m are the gap under the list, the button height and the bottom margin. At scale 1
    // with list_top 150, an area 600 high gives 600 - 240 = 360, while one 300 high gives 60,
    // which is raised to 140. The inner min keeps the lower bound from passing the upper one, as
    // std::clamp requires. An empty area leaves the full 420.
    if (const QRect area = work_area_of(this); !area.isEmpty())
        list_h = std::clamp(area.height() - (list_top + m + m + m), std::min(list_h, scale(140)), list_h);
    QFont list_font = m_lv_history->font();
    set_default_ui_font(list_font);
    list_font.setPointSize(scale_font_size(12));
    m_lv_history->setFont(list_font);
    m_lv_history->setGeometry(scale(20), list_top, scale(200), list_h);
    m_lv_history->update_ppi();

    // At scale 1 the list ends at 20 + 200 = 220, so the preview starts at 225 and is 600 - 225 -
    // 20 = 355 wide in the narrow layout.
    const int editor_left = m_lv_history->geometry().right() + 1 + scale(5);
    m_editor->setGeometry(editor_left, list_top, client_width - editor_left - scale(20), list_h);
    m_editor->adjust_attachments_size();
    m_editor_scrollbar->set_right_margin(scale(20) - scale(8));
    m_editor_scrollbar->update_scrollbar(list_top, list_h);

    const int btn_top = m_editor->geometry().bottom() + 1 + m;
    // The buttons are placed from the right edge inwards, each as wide as its content plus m. At
    // scale 1 a content width of 100 gives 130, so in the narrow layout the first button starts at
    // 600 - 30 - 130 = 440, and the second ends 20 before it.
    const int w1 = m + m_btn_restore_to_sheet->should_width();
    m_btn_restore_to_sheet->setGeometry(client_width - m - w1, btn_top, w1, m);
    const int w2 = m + m_btn_restore_to_new->should_width();
    m_btn_restore_to_new->setGeometry(m_btn_restore_to_sheet->x() - scale(20) - w2, btn_top, w2, m);
    const int client_height = btn_top + m + m;

    fit(m_lbl_no_history, 12);
    const QSize no_size = m_lbl_no_history->sizeHint();
    // Centred across the dialog and a third of the way down from the tips to the bottom edge.
    m_lbl_no_history->setGeometry((client_width - no_size.width()) / 2,
                                  tip2_bottom + (client_height - tip2_bottom) / 3,
                                  no_size.width(),
                                  no_size.height());
    resize(client_width, client_height);
}

// Selects the record with history_guid, or the first one when the guid is empty or not found.
// Without records a label takes the place of the list. With preview_only the restore buttons are
// hidden, whatever is selected.
void TSheetHistoryForm::set_sheet(const QString &guid, const QString &history_guid, bool preview_only)
{
    QList<PTkqSheetHistory> records;
    db().get_sheet_history(guid, records, true);
    if (records.isEmpty()) {
        m_lv_history->hide();
        m_lbl_no_history->show();
        m_lv_history->set_records({});
    } else {
        m_lv_history->show();
        m_lbl_no_history->hide();
        int chosen = 0;
        if (!history_guid.isEmpty())
            for (int i = 0; i < records.size(); ++i)
                if (records.at(i)->guid == history_guid) {
                    chosen = i;
                    break;
                }
        {
            // Clearing and refilling would otherwise signal selection changes while the list is
            // half built. The blocker ends with this scope, so the setCurrentRow below does reach
            // on_history_sel and loads the preview.
            const QSignalBlocker quiet(m_lv_history);
            m_lv_history->set_records(records);
        }
        m_lv_history->setCurrentRow(chosen);
        m_lv_history->scrollToItem(m_lv_history->item(chosen), QAbstractItemView::EnsureVisible);
    }
    m_btn_restore_to_sheet->setVisible(!preview_only);
    m_btn_restore_to_new->setVisible(!preview_only);
    // Needed for the empty list as well, where no selection is made that would update the buttons.
    update_buttons();
}

// Without a selected record the preview and the counter stay as they are, and just the buttons
// change.
void TSheetHistoryForm::on_history_sel()
{
    const int row = m_lv_history->currentRow();
    const PTkqSheetHistory rec = m_lv_history->selectedItems().isEmpty() ? nullptr : m_lv_history->record(row);
    if (rec) {
        // Marks the newest request. If three rows are selected before the first task runs, tasks
        // 1, 2 and 3 wait, and only 3 matches the counter, so the two outdated contents are never
        // loaded.
        const int generation = ++m_preview_generation;
        const QString content = rec->content;
        QPointer<TSheetHistoryForm> self(this);
        TkqThread::dispatch_to_main_thread([self, generation, content] {
            if (self && self->m_editor && generation == self->m_preview_generation)
                self->load_preview(content);
        });
    }
    update_buttons();
}

// The scroll bar gets its figures last, when the new content is in and the position is back at 0,
// so it does not start from the range of the version shown before.
void TSheetHistoryForm::load_preview(const QString &content)
{
    m_editor->begin_update(false);
    m_editor->clear_all();
    m_editor->load_content(content);
    m_editor->set_vscroll_pos(0);
    m_editor->end_update(true);
    m_editor->show();
    m_editor_scrollbar->start_showing(m_editor->document_height(), m_editor->vscroll_max(), m_editor->vscroll_pos());
}

// Row 0 never enables the buttons. This looks only at the position; restore_selected checks
// can_be_restored on the record itself.
void TSheetHistoryForm::update_buttons()
{
    const bool on = !m_lv_history->selectedItems().isEmpty() && m_lv_history->currentRow() > 0;
    m_btn_restore_to_sheet->setEnabled(on);
    m_btn_restore_to_new->setEnabled(on);
}

// Any answer other than OK counts as no, and the dialog then stays open with its selection.
bool TSheetHistoryForm::confirm(const QString &text_key, const QString &caption_key)
{
    return msg_box(lang_res().get(text_key),
                   lang_res().get(caption_key),
                   TkqMsgDlgType::Warning,
                   MB_OK | MB_CANCEL,
                   MB_OK,
                   {history_text("btn_ok"), history_text("btn_cancel")},
                   this) == MR_OK;
}

void TSheetHistoryForm::restore_selected(const QString &text_key, const QString &caption_key, int result)
{
    const PTkqSheetHistory rec =
        m_lv_history->selectedItems().isEmpty() ? nullptr : m_lv_history->record(m_lv_history->currentRow());
    if (!rec || !rec->can_be_restored)
        return;
    if (!confirm(text_key, caption_key))
        return;
    // Stored before done(), because run_sheet_history_form reads it as soon as exec() returns.
    m_restore_content = rec->content;
    done(result);
}

// The result code is what tells the two restores apart later: MR_OK here for the sheet itself,
// MR_YES below for a new sheet.
void TSheetHistoryForm::restore_to_sheet_clicked()
{
    restore_selected(QStringLiteral("restore_to_sheet"), QStringLiteral("restore_sheet"), MR_OK);
}

void TSheetHistoryForm::restore_to_new_clicked()
{
    restore_selected(QStringLiteral("restore_to_new"), QStringLiteral("save_new_sheet"), MR_YES);
}

void TSheetHistoryForm::keyPressEvent(QKeyEvent *event)
{
    // The exact comparison lets combinations such as Ctrl+Shift+A go on to the base class. The key
    // counts as handled even when no preview is visible.
    if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier) {
        if (m_editor && m_editor->isVisible()) {
            m_editor->sel_all();
            m_editor->setFocus(Qt::OtherFocusReason);
        }
        event->accept();
        return;
    }
    // No Cancel button: Escape does what the caption's close button does.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    TkqBaseForm::keyPressEvent(event);
}

bool TSheetHistoryForm::eventFilter(QObject *watched, QEvent *event)
{
    // Sees the keys before the focused child does, so Ctrl+A reaches the preview even when the
    // list has the focus. Keys sent to the dialog itself are left to its own keyPressEvent. Escape
    // is taken only from widgets of this window, so that one pressed in another window does not
    // close the dialog.
    if (event->type() == QEvent::KeyPress && watched != this) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier) ||
            (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
             watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this)) {
            keyPressEvent(key);
            return true;
        }
    }
    // Watched widgets each have their own coordinates, so the global x is passed on. The move is
    // not consumed and still reaches its widget.
    if (event->type() == QEvent::MouseMove)
        check_scrollbar_at(static_cast<QMouseEvent *>(event)->globalPosition().toPoint().x());
    if (watched == m_lbl_tiplink && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        open_url(sheet_history_help_url());
        return true;
    }
    return TkqBaseForm::eventFilter(watched, event);
}

// Reveals a hidden scroll bar when the pointer stays over its column; only x counts, so any height
// will do.
void TSheetHistoryForm::check_scrollbar_at(int global_x)
{
    if (!m_editor || !m_editor->isVisible() || !m_editor_scrollbar || m_editor_scrollbar->isVisible())
        return;
    const auto in_span = [this](int x) {
        const int left = m_editor_scrollbar->mapToGlobal(QPoint(0, 0)).x();
        return x >= left && x <= left + m_editor_scrollbar->width();
    };
    if (!in_span(global_x))
        return;
    QPointer<TSheetHistoryForm> self(this);
    // The pointer is read again after the delay, so merely crossing the column shows nothing.
    // in_span uses the dialog's this pointer, so self must be tested before it is called.
    delay().run(
        [self, in_span] {
            if (self && self->m_editor && in_span(QCursor::pos().x()))
                self->m_editor->show_vscrollbar();
        },
        60);
}

// ---- Pictures of the preview: any thread, attachment store and files only ----

bool TSheetHistoryForm::load_image(const QString &key, const QString &original_name, const QString &show_size,
                                   QImage &picture, int &status, int &progress)
{
    // True means that picture is filled. On false, picture is untouched and status tells whether a
    // download is under way or the image is missing; the "#" name below is the exception,
    // returning false with the ready status and asking for no download.
    status = IMAGE_STATUS_READY;
    progress = 0;
    const bool original = show_size == QLatin1String("original");
    const QString file = original ? attachments().get_attachment_filename(key, true)
                                  : attachments().get_preview_filename(key, show_size);
    if (file == QLatin1String("#"))
        return false;
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
        QImage loaded;
        if (original)
            loaded = load_oriented_image(file);
        else if (auto read = load_picture(file))
            loaded = *read;
        if (!loaded.isNull()) {
            // A picture still being uploaded is already usable from the local file, so it is
            // returned with the upload status and progress.
            picture = loaded;
            int uploading = 0;
            if (attachments().is_uploading(key, uploading)) {
                status = IMAGE_STATUS_UPLOADING;
                progress = uploading;
            }
            return true;
        }
        // A broken preview is made again; an original may be the only copy
        // of the picture, so it stays.
        if (!original)
            QFile::remove(file);
    }
    // Reached when there is no file or it could not be read. The status falls to missing if the
    // store does not accept the request.
    status = IMAGE_STATUS_DOWNLOADING;
    if (!attachments().add_remote_image(key, original_name))
        status = IMAGE_STATUS_MISSING;
    return false;
}

// Measures the original attachment, not a scaled preview. The sizes are zeroed first, so a missing
// file answers false with 0 x 0.
bool TSheetHistoryForm::get_image_size(const QString &key, int &width, int &height)
{
    width = height = 0;
    const QString file = attachments().get_attachment_filename(key, true);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return false;
    return image_size_of_file(file, width, height);
}

// The preview is read-only, so this and the other editing calls of the delegate refuse; they clear
// their outputs so that no old values are taken for an answer.
bool TSheetHistoryForm::edit_link(TkqAttachmentItem *, QString &text, QString &url, QString &title)
{
    text.clear();
    url.clear();
    title.clear();
    return false;
}

bool TSheetHistoryForm::edit_table(const QString &, int, int, QString &new_table_text)
{
    new_table_text.clear();
    return false;
}

bool TSheetHistoryForm::edit_footnote(TkqAttachmentItem *, QString &text)
{
    text.clear();
    return false;
}

bool TSheetHistoryForm::import_image_file(const QString &, QString &key, QString &original_name, int &width,
                                          int &height)
{
    key.clear();
    original_name.clear();
    width = height = 0;
    return false;
}

// With no return value, the empty key and the 0 x 0 size are the only sign that nothing was saved.
void TSheetHistoryForm::save_pasted_image(const QImage &, int &width, int &height, QString &key)
{
    width = height = 0;
    key.clear();
}

// ---- Opening through the seam ------------------------------------------------

namespace {

// Blocks until the dialog closes. The content is copied into the choice before the form is
// destroyed on return; it is meaningful only with MR_OK or MR_YES, so callers check modal_result
// first.
TkqSheetHistoryChoice run_sheet_history_form(QWidget *parent, const QString &sheet_id, const QString &history_id,
                                             bool preview_only)
{
    std::unique_ptr<TSheetHistoryForm> form(parent ? TkqBaseForm::CreateWithParentForm<TSheetHistoryForm>(parent)
                                                   : TkqBaseForm::Create<TSheetHistoryForm>(nullptr));
    form->set_sheet(sheet_id, history_id, preview_only);
    form->theme_changed();
    TkqSheetHistoryChoice choice;
    choice.modal_result = form->exec();
    choice.restore_content = form->restore_content();
    return choice;
}

} // namespace

// The handler is copied into the opener and may be empty. It runs after the dialog is gone, and
// only for a confirmed restore outside preview mode.
void register_sheet_history_form(TkqSheetHistoryRestoreHandler on_restore)
{
    set_sheet_history_opener(
        [on_restore](QWidget *parent, const QString &sheet_id, const QString &history_id, bool preview_only) {
            const TkqSheetHistoryChoice choice = run_sheet_history_form(parent, sheet_id, history_id, preview_only);
            if (!preview_only && on_restore && (choice.modal_result == MR_OK || choice.modal_result == MR_YES))
                on_restore(sheet_id, choice.modal_result, choice.restore_content);
        });
    // The sheet list's commands restore through the choice themselves.
    set_sheet_history_restore_opener([](QWidget *parent, const QString &sheet_id) {
        // The empty history id selects the first record, and false keeps the restore buttons
        // visible.
        return run_sheet_history_form(parent, sheet_id, QString(), false);
    });
}
