/*
 * Asks for the title, status, categories and featured picture of a WordPress post and hands them
 * back as plain values; the post itself is not sent from here. The check list is the one source
 * for the chosen categories: publish_categories() reads it, and the second list is rebuilt from it
 * after changes. Category names come from the account cache or from a blocking call to the blog,
 * and apply_selection() then restores the stored ticks. A picture enters by drop or by file
 * picker, both through set_featured_image(). done() stores status and categories for the next
 * time, whatever the result.
 */
#include "export/views/publishing_wordpress_form.h"
#include "export/views/publishing_dialog_kit.h"

#include "core/file_utils.h"
#include "export/publishing_accounts.h"
#include "export/wordpress_api.h"
#include "library/database.h"
#include "library/sheet.h"
#include "library/sheets.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/images.h"
#include "ui/kit_timer.h"
#include "ui/round_rect_edit.h"
#include "ui/themed_controls.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <memory>
#include <mutex>

namespace publishing_wordpress_form_impl {

// Written by done() and read by do_init(), so the dialog opens with the status used last.
const QString kDraftInfoKey = QStringLiteral("wordpress_publishing_status_draft");

// Guards g_picker. It is held just to swap or copy the function, not while the picker runs.
std::mutex g_picker_lock;
TkqFeaturedImagePicker g_picker;

QString default_featured_image_picker(QWidget *parent)
{
    QFileDialog dialog(parent,
                       publishing_text("featured_image"),
                       QString(),
                       QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A cancelled dialog gives an empty list, and value(0) turns that into an empty string, which
    // add_image_clicked() takes as no change.
    return run_file_dialog(dialog).value(0);
}

} // namespace publishing_wordpress_form_impl

// An empty function brings the standard file dialog back, because add_image_clicked() falls back
// to it.
void set_featured_image_picker(TkqFeaturedImagePicker picker)
{
    std::lock_guard guard(publishing_wordpress_form_impl::g_picker_lock);
    publishing_wordpress_form_impl::g_picker = std::move(picker);
}

// ---- Drop panel -------------------------------------------------------------------------

TkqDropFilePanel::TkqDropFilePanel(QWidget *parent) : QWidget(parent)
{
    // Without this Qt delivers no drag or drop events to the widget.
    setAcceptDrops(true);
}

// Of several dropped items the first local file counts: a web link followed by two files gives the
// first of the two files. With no local file the result is empty.
QString TkqDropFilePanel::first_local_file(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            return url.toLocalFile();
    return QString();
}

void TkqDropFilePanel::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt sends the later move and drop events only after the enter event is accepted. Web links
    // are let in at this stage as well; they drop out in first_local_file().
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TkqDropFilePanel::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TkqDropFilePanel::dropEvent(QDropEvent *event)
{
    event->acceptProposedAction();
    drop_urls(event->mimeData()->urls());
}

void TkqDropFilePanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().color(QPalette::Window));
    QPen pen(kit_qcolor(m_frame_color), 1, Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

// The handler is called even when no local file was dropped, with an empty name, so it has to
// check for that itself.
void TkqDropFilePanel::drop_urls(const QList<QUrl> &urls)
{
    if (m_ondropfile)
        m_ondropfile(this, first_local_file(urls));
}

// ---- Post options --------------------------------------------------------------------------

TPublishingWordPressForm::TPublishingWordPressForm(QWidget *owner, QWidget *parent_form, const TkqStringArray &sheets,
                                                   const TkqPublishingAccount &account)
    : TkqBaseForm(owner, parent_form), m_account(account), m_sheets(sheets)
{
}

// Inside a destructor a virtual call stays in the class being destroyed, so the base class could
// not run this do_uninit() later.
TPublishingWordPressForm::~TPublishingWordPressForm()
{
    do_uninit();
}

QLabel *TPublishingWordPressForm::make_caption(const char *key)
{
    auto *label = new QLabel(publishing_text(key) + QLatin1Char(':'), this);
    label->setTextFormat(Qt::PlainText);
    // All captions get the same width in do_place_controls(), so right alignment lines their
    // colons up beside the fields.
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

void TPublishingWordPressForm::do_init()
{
    using namespace publishing_wordpress_form_impl;
    set_caption(publishing_text("menu_publishing") + QStringLiteral(" - WordPress"));
    // The sheets' content is fetched once and also supplies the suggested title, which is selected
    // below so that typing replaces it.
    m_content = sheets().get_sheets_content(m_sheets);
    m_title = TkqSheet::get_title_of_sheet_content(m_content);

    m_image = new QLabel(this);
    m_lbl_title1 = new QLabel(m_account.title, this);
    // The title is the account's own text. A QLabel left to detect the format could read angle
    // brackets in it as markup.
    m_lbl_title1->setTextFormat(Qt::PlainText);
    m_lbl_title = make_caption("title");
    m_lbl_status = make_caption("status");
    m_lbl_categories = make_caption("categories");
    m_lbl_featured_img = make_caption("featured_image");

    m_edt_title = new TkqRoundRectEdit(this, this);
    m_edt_title->set_round_corner(5);
    m_edt_title->load_content(m_title);
    m_edt_title->select_all();

    m_rb_draft = new TkqRadioButton(this, this);
    m_rb_draft->setText(publishing_text("draft"));
    m_rb_published = new TkqRadioButton(this, this);
    m_rb_published->setText(publishing_text("published"));
    // With nothing stored yet the default is false, so a new user starts with published.
    const bool draft = db().load_info_bool(kDraftInfoKey, false);
    (draft ? m_rb_draft : m_rb_published)->setChecked(true);

    // These widgets are the borders of the two lists: each list sits one pixel inside its frame,
    // and the frame's background shows around it.
    m_shape_selected_cate = new QWidget(this);
    m_shape_cate = new QWidget(this);
    for (QWidget *frame : {m_shape_selected_cate, m_shape_cate})
        frame->setAutoFillBackground(true);
    m_cb_selected_cate = new TkqCategoryButtons(this, this, m_shape_selected_cate);
    m_cb_selected_cate->setRootIsDecorated(false);
    m_cb_selected_cate->setFrameShape(QFrame::NoFrame);
    // A click on a chosen category jumps to its row in the full list; it does not untick it.
    connect(m_cb_selected_cate, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int) {
        select_category(item->text(0));
    });
    m_clb_cate = new TkqCheckListBox(this, this, m_shape_cate);
    m_clb_cate->setFrameShape(QFrame::NoFrame);
    // Ticks change one by one here. Code that changes many rows blocks the list's signals and
    // rebuilds once at the end.
    connect(m_clb_cate, &QListWidget::itemChanged, this, [this](QListWidgetItem *) { rebuild_selected_buttons(); });
    connect(m_clb_cate, &QListWidget::itemClicked, this, [this](QListWidgetItem *) { rebuild_selected_buttons(); });

    m_btn_refresh_cate = add_button(publishing_text("refresh"), false, false);
    m_btn_refresh_cate->setParent(this);
    m_btn_refresh_cate->OnClick = [this](QObject *) { load_categories(); };
    m_btn_refresh_cate->show();

    m_panel_image = new TkqDropFilePanel(this);
    m_panel_image->setAutoFillBackground(true);
    // An empty name means that the drop held no local file; the current picture then stays.
    m_panel_image->m_ondropfile = [this](QObject *, const QString &file) {
        if (!file.isEmpty())
            set_featured_image(file);
    };
    m_featured_image = new QLabel(m_panel_image);
    m_featured_image->setAlignment(Qt::AlignCenter);
    m_featured_image->setText(publishing_text("drop_image"));

    m_btn_add_image = add_button(publishing_text("btn_add") + QStringLiteral("..."), false, false);
    m_btn_add_image->setParent(this);
    m_btn_add_image->OnClick = [this](QObject *) { add_image_clicked(); };
    m_btn_add_image->show();
    m_btn_del_image = add_button(publishing_text("btn_del"), false, false);
    m_btn_del_image->setParent(this);
    m_btn_del_image->OnClick = [this](QObject *) { delete_image(); };
    m_btn_del_image->show();

    m_btn_done = add_button(publishing_text("publish"), true, false);
    m_btn_done->setParent(this);
    m_btn_done->set_modal_result(MR_OK);
    m_btn_done->show();
    m_btn_cancel = add_button(publishing_text("btn_cancel"), false, true);
    m_btn_cancel->setParent(this);
    m_btn_cancel->set_modal_result(MR_CANCEL);
    m_btn_cancel->show();

    // Names cached for this account fill the list without a call to the blog. They must be in
    // place before apply_selection(), which can only tick rows that exist.
    QStringList cached;
    get_publishing_accounts().get_categories(m_account.uid, cached);
    if (!cached.isEmpty())
        fill_categories(cached);
    apply_selection();

    // A blog not asked before: its categories come shortly after the dialog shows.
    m_load_timer = new TkqKitTimer(
        500,
        [this] {
            // Stops itself first, so the automatic load is tried once. A list already filled from
            // the cache or by the refresh button is left alone.
            m_load_timer->set_enabled(false);
            if (m_clb_cate->count() == 0)
                load_categories();
        },
        this);
    m_load_timer->set_enabled(true);
    do_theme_changed();
}

// A null m_btn_done marks the buttons as removed, so a second call, such as the one from the
// destructor, does not remove them again.
void TPublishingWordPressForm::do_uninit()
{
    if (!m_btn_done)
        return;
    for (TkqButton *button : {m_btn_refresh_cate, m_btn_add_image, m_btn_del_image, m_btn_done, m_btn_cancel})
        remove_button(button);
    m_btn_done = nullptr;
}

QString TPublishingWordPressForm::blog_title() const
{
    return m_edt_title->get_content();
}

bool TPublishingWordPressForm::draft() const
{
    return m_rb_draft->isChecked();
}

// Names come in the order of the list, not in the order of ticking. Both the result of the dialog
// and the stored selection are taken from here.
QStringList TPublishingWordPressForm::publish_categories() const
{
    QStringList checked;
    for (int i = 0; i < m_clb_cate->count(); ++i)
        if (m_clb_cate->item(i)->checkState() == Qt::Checked)
            checked << m_clb_cate->item(i)->text();
    return checked;
}

// Signals are blocked because each new row could otherwise set off a rebuild of the second list.
// The ticks are not restored here, so apply_selection() has to follow.
void TPublishingWordPressForm::fill_categories(const QStringList &names)
{
    const QSignalBlocker block(m_clb_cate);
    m_clb_cate->clear();
    for (const QString &name : names)
        m_clb_cate->add_item(name, false);
}

// Blocks the main thread until the blog answers. A return of 0 is success; with another result
// both the list and the cache keep their former names.
void TPublishingWordPressForm::load_categories()
{
    {
        TkqPublishingWaitCursor wait;
        TkqWordPressAPI api(m_account.url);
        QStringList names;
        if (api.get_categories(m_account.username, m_account.password, names) == 0) {
            fill_categories(names);
            get_publishing_accounts().update_categories(m_account.uid, names);
        }
    }
    // Runs outside the block above, when the wait cursor is already gone, and also after a failed
    // call.
    apply_selection();
}

// Matches stored names with rows by their exact text. With A, B and C stored and rows B and D, B
// is ticked and made current; A and C have no row, so the next done() stores the selection without
// them.
void TPublishingWordPressForm::apply_selection()
{
    QStringList selected;
    get_publishing_accounts().get_selected_categories(m_account.uid, selected);
    {
        const QSignalBlocker block(m_clb_cate);
        QListWidgetItem *first = nullptr;
        for (int i = 0; i < m_clb_cate->count(); ++i) {
            QListWidgetItem *item = m_clb_cate->item(i);
            const bool on = selected.contains(item->text());
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            if (on && !first)
                first = item;
        }
        if (first)
            m_clb_cate->setCurrentItem(first);
    }
    // The blocked signals did not report the new ticks, so the second list is rebuilt by hand.
    rebuild_selected_buttons();
}

void TPublishingWordPressForm::rebuild_selected_buttons()
{
    m_cb_selected_cate->clear();
    for (const QString &name : publish_categories()) {
        auto *item = new QTreeWidgetItem(m_cb_selected_cate, QStringList{name});
        // Width 0 leaves the width to the column; just the row height is fixed, scaled to the
        // screen.
        item->setSizeHint(0, QSize(0, scale(24)));
    }
    m_cb_selected_cate->update_scrollbar();
    m_clb_cate->update_scrollbar();
}

void TPublishingWordPressForm::select_category(const QString &name)
{
    // Moves to the first row with this name and leaves the ticks as they are; an unknown name
    // changes nothing.
    for (int i = 0; i < m_clb_cate->count(); ++i)
        if (m_clb_cate->item(i)->text() == name) {
            m_clb_cate->setCurrentRow(i);
            m_clb_cate->scrollToItem(m_clb_cate->item(i));
            return;
        }
}

void TPublishingWordPressForm::add_image_clicked()
{
    using namespace publishing_wordpress_form_impl;
    TkqFeaturedImagePicker picker;
    {
        // Copied under the lock and called after it is released. A picker may run a modal dialog
        // for long, and one that called set_featured_image_picker() would block on its own lock.
        std::lock_guard guard(g_picker_lock);
        picker = g_picker;
    }
    const QString file = picker ? picker(this) : default_featured_image_picker(this);
    if (!file.isEmpty())
        set_featured_image(file);
}

void TPublishingWordPressForm::set_featured_image(const QString &file_name)
{
    if (file_name.isEmpty() || file_name.startsWith(QLatin1String("steam://"), Qt::CaseInsensitive))
        return;
    QImage picture;
    {
        // The inner block ends the wait cursor before the error box can appear.
        TkqPublishingWaitCursor wait;
        QImageReader reader(file_name);
        // Has to be set before read(): it turns the picture by the orientation stored in the file,
        // as many cameras write it.
        reader.setAutoTransform(true);
        picture = reader.read();
    }
    if (picture.isNull()) {
        // The picture and path chosen before stay.
        publishing_box(publishing_text("publishing_image_unreadable"),
                       publishing_text("menu_publishing"),
                       TkqMsgDlgType::Error,
                       MB_OK,
                       this);
        return;
    }
    // Picture and path are set together and only after the file was decoded, so the returned path
    // belongs to the picture shown.
    m_featured_picture = picture;
    m_featured_image_file = file_name;
    show_featured_image();
}

// Clears the path as well, so that the caller receives no file for a picture that is no longer
// shown.
void TPublishingWordPressForm::delete_image()
{
    m_featured_picture = QImage();
    m_featured_image_file.clear();
    show_featured_image();
}

// Scales from the stored picture each time, so repeated resizing does not blur it. The panel's
// size is multiplied by the device ratio: a 400 x 100 panel at ratio 2 allows 800 x 200 pixels, a
// 1000 x 500 picture becomes 400 x 200, and setDevicePixelRatio() shows it as 200 x 100.
void TPublishingWordPressForm::show_featured_image()
{
    if (m_featured_picture.isNull()) {
        // A QLabel shows either a pixmap or a text, so the pixmap is dropped before the hint text
        // comes back.
        m_featured_image->setPixmap(QPixmap());
        m_featured_image->setText(publishing_text("drop_image"));
        return;
    }
    m_featured_image->setText(QString());
    const qreal dpr = devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(
        m_featured_picture.scaled(m_panel_image->size() * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(dpr);
    m_featured_image->setPixmap(pixmap);
}

void TPublishingWordPressForm::done(int result)
{
    // m_closed makes the saving happen once even if done() is called again. Cancel saves too, so
    // status and ticks are remembered in either case.
    if (!m_closed) {
        m_closed = true;
        // Stopped so that no blocking call to the blog starts on a dialog that is closing.
        m_load_timer->set_enabled(false);
        db().save_info(publishing_wordpress_form_impl::kDraftInfoKey, draft());
        get_publishing_accounts().update_selected_categories(m_account.uid, publish_categories());
    }
    TkqBaseForm::done(result);
}

// Returns while do_init() has not yet made the title field. It also serves changes of ppi, since
// the fonts and pictures set here are scaled.
void TPublishingWordPressForm::do_theme_changed()
{
    if (!m_edt_title)
        return;
    const TkqColors &c = colors();
    m_image->setPixmap(
        TkqImages::load_image(c.is_dark() ? QStringLiteral("pub_wp_w") : QStringLiteral("pub_wp"), this, true));
    publishing_label_style(m_lbl_title1, scale_font_size(12), c.text());
    for (QLabel *label : {m_lbl_title, m_lbl_status, m_lbl_categories, m_lbl_featured_img})
        publishing_label_style(label, scale_font_size(11), c.text());
    publishing_label_style(m_featured_image, scale_font_size(11), c.gray_text());
    m_edt_title->set_parent_color(c.window_background());
    m_edt_title->set_color(c.editor_background());
    m_edt_title->set_border_color(c.editor_flag());
    m_edt_title->set_focused_border_color(c.sheet_card_selected_focus_background());
    for (TkqRadioButton *rb : {m_rb_draft, m_rb_published}) {
        rb->set_color(c.window_background());
        rb->set_font_color(c.text());
    }
    // The two list frames keep this colour as their border. The picture panel gets the editor
    // background further down, and its dashed frame is drawn from m_frame_color.
    for (QWidget *frame : {m_shape_selected_cate, m_shape_cate, static_cast<QWidget *>(m_panel_image)}) {
        QPalette pal = frame->palette();
        pal.setColor(QPalette::Window, kit_qcolor(c.editor_flag()));
        frame->setPalette(pal);
    }
    m_clb_cate->set_color(c.editor_background());
    QPalette pal = m_cb_selected_cate->palette();
    pal.setColor(QPalette::Base, kit_qcolor(c.editor_background()));
    pal.setColor(QPalette::Text, kit_qcolor(c.text()));
    m_cb_selected_cate->setPalette(pal);
    QPalette panel = m_panel_image->palette();
    panel.setColor(QPalette::Window, kit_qcolor(c.editor_background()));
    m_panel_image->setPalette(panel);
    m_panel_image->m_frame_color = c.editor_flag();
    // Placing follows the fonts, because caption widths and the heading's size are measured from
    // them.
    do_place_controls();
}

void TPublishingWordPressForm::do_ppi_changed()
{
    do_theme_changed();
}

void TPublishingWordPressForm::resizeEvent(QResizeEvent *event)
{
    TkqBaseForm::resizeEvent(event);
    // Resize events can arrive before do_init() has made the label. do_place_controls() sizes the
    // panel before it resizes the window, so the picture is scaled to the new panel.
    if (m_featured_image)
        show_featured_image();
}

// Works from top to bottom with the running value top. Nothing is placed before do_init() has made
// the buttons or after do_uninit() has removed them.
void TPublishingWordPressForm::do_place_controls()
{
    if (!m_btn_done)
        return;
    const int client_width = scale(800);
    const QPixmap picture = m_image->pixmap();
    // Without a picture a square of 28 scaled units is assumed, so the rows below keep their
    // place.
    const QSize pic_size = picture.isNull() ? QSize(scale(28), scale(28)) : picture.deviceIndependentSize().toSize();
    m_image->setGeometry(scale(30), real_top() + scale(30), pic_size.width(), pic_size.height());
    const QRect pic = m_image->geometry();
    const QSize title_size = m_lbl_title1->sizeHint();
    m_lbl_title1->setGeometry(pic.right() + 1 + scale(10),
                              pic.top() + (pic.height() - title_size.height()) / 2,
                              std::min(title_size.width(), client_width - pic.right() - scale(40)),
                              title_size.height());

    int widest = 0;
    for (QLabel *label : {m_lbl_title, m_lbl_status, m_lbl_categories, m_lbl_featured_img})
        widest = std::max(widest, label->sizeHint().width());
    const int caption_left = scale(30);
    // The widest caption decides where the fields begin. Unscaled, captions of 120 give a left
    // edge of 30 + 120 + 15 = 165 and a width of 800 - 165 - 50 = 585.
    const int content_left = caption_left + widest + scale(15);
    const int content_width = client_width - content_left - scale(50);

    QFont probe = font();
    set_default_ui_font(probe);
    probe.setPointSize(std::max(1, scale_font_size(11)));
    // The sample mixes Latin letters with a descender, a Chinese character and an emoji, because
    // fallback fonts can be taller than the main one.
    const int field_height = QFontMetrics(probe).boundingRect(QStringLiteral("gH我😋")).height() + scale(10);
    int top = pic.bottom() + 1 + scale(30);
    m_edt_title->set_font_size(11);
    m_edt_title->setGeometry(content_left, top, content_width, field_height);
    m_edt_title->place_controls();
    m_lbl_title->setGeometry(caption_left, top, widest, field_height);
    top += field_height + scale(30);

    const int radio_height = scale(24);
    for (TkqRadioButton *rb : {m_rb_draft, m_rb_published}) {
        QFont f = rb->font();
        set_default_ui_font(f);
        f.setPointSize(std::max(1, scale_font_size(11)));
        rb->setFont(f);
    }
    const int radio_width = QFontMetrics(probe).horizontalAdvance(m_rb_published->text()) + scale(40);
    m_rb_draft->setGeometry(content_left, top, radio_width, radio_height);
    m_rb_published->setGeometry(content_left + radio_width + scale(20), top, radio_width, radio_height);
    m_lbl_status->setGeometry(caption_left, top, widest, radio_height);
    top += radio_height + scale(30);

    // A short screen takes the height it lacks off the category lists, then
    // off the picture's panel: the buttons stay on the screen.
    const QSize size = button_size();
    // The sum of all heights and gaps except the category lists and the picture panel, in the
    // order in which they are placed. A gap changed in the code below has to be changed here too,
    // or the window no longer fits the height worked out.
    const int fixed = pic.bottom() + 1 + scale(30) + field_height + scale(30) + radio_height + scale(30) + scale(10) +
                      size.height() + scale(20) + scale(10) + size.height() + scale(40) + size.height() + scale(30);
    const int room = within_work_area(QSize(client_width, fixed + scale(220))).height();
    // Unscaled, with 220 free the lists get 120 and the panel 100. With 180 free the lists shrink
    // to 80 and the panel keeps 100; with 130 the lists stop at 60 and the panel gets 70. The
    // lowest sum is 110.
    const int frame_height = std::clamp(room - fixed - scale(100), scale(60), scale(120));
    const int image_height = std::clamp(room - fixed - frame_height, scale(50), scale(100));
    m_shape_selected_cate->setGeometry(content_left, top, scale(250), frame_height);
    const int all_left = content_left + scale(250) + scale(10);
    m_shape_cate->setGeometry(all_left, top, content_left + content_width - all_left, frame_height);
    for (QWidget *list : {static_cast<QWidget *>(m_cb_selected_cate), static_cast<QWidget *>(m_clb_cate)}) {
        // Needs the frame geometry set just above. One pixel stays free on each side, where the
        // frame's colour forms the border.
        list->setGeometry(1, 1, list->parentWidget()->width() - 2, frame_height - 2);
        QFont f = list->font();
        set_default_ui_font(f);
        f.setPointSize(std::max(1, scale_font_size(10)));
        list->setFont(f);
    }
    m_lbl_categories->setGeometry(caption_left, top, widest, field_height);
    m_btn_refresh_cate->setGeometry(m_shape_cate->geometry().right() + 1 - scale(100),
                                    m_shape_cate->geometry().bottom() + 1 + scale(10),
                                    scale(100),
                                    size.height());
    top = m_btn_refresh_cate->geometry().bottom() + 1 + scale(20);

    m_panel_image->setGeometry(content_left, top, content_width, image_height);
    // Two pixels inside the panel, so the label does not cover the dashed frame.
    m_featured_image->setGeometry(2, 2, content_width - 4, image_height - 4);
    m_lbl_featured_img->setGeometry(caption_left, top, widest, field_height);
    const int del_width = std::max(size.width(), m_btn_del_image->should_width());
    const int add_width = std::max(size.width(), m_btn_add_image->should_width());
    const int image_row = m_panel_image->geometry().bottom() + 1 + scale(10);
    // Aligned from the right: a panel ending at 750 and a button of 90 give x = 660. The add
    // button goes 15 to the left of it, so a long caption grows leftwards.
    m_btn_del_image->setGeometry(
        m_panel_image->geometry().right() + 1 - del_width, image_row, del_width, size.height());
    m_btn_add_image->setGeometry(m_btn_del_image->x() - scale(15) - add_width, image_row, add_width, size.height());

    const int row = m_btn_del_image->geometry().bottom() + 1 + scale(40);
    // Both buttons take the width of the wider one, so the pair can be centred: 800 wide with
    // buttons of 90 and a gap of 15 gives left = 302.
    const int width = std::max({size.width(), m_btn_done->should_width(), m_btn_cancel->should_width()});
    const int left = (client_width - width * 2 - scale(15)) / 2;
    m_btn_done->setGeometry(left, row, width, size.height());
    m_btn_cancel->setGeometry(left + width + scale(15), row, width, size.height());
    // The window's height follows from the last row, not from a fixed number, so it fits the list
    // and panel heights chosen above.
    resize(client_width, m_btn_done->geometry().bottom() + 1 + scale(30));
    // The scrollbars depend on the list heights, so they are updated after the lists have been
    // placed.
    m_clb_cate->update_scrollbar();
    m_cb_selected_cate->update_scrollbar();
}

TkqWordPressPostChoice run_publishing_wordpress_form(const TkqStringArray &sheets, const TkqPublishingAccount &account,
                                                     QWidget *parent_form)
{
    std::unique_ptr<TPublishingWordPressForm> form(
        parent_form ? TkqBaseForm::CreateWithParentForm<TPublishingWordPressForm>(parent_form, sheets, account)
                    : TkqBaseForm::Create<TPublishingWordPressForm>(nullptr, sheets, account));
    form->theme_changed();
    // Any result but MR_OK returns this untouched choice. Otherwise the values are copied while
    // the form and its controls still exist.
    TkqWordPressPostChoice choice;
    if (form->exec() != MR_OK)
        return choice;
    choice.accepted = true;
    choice.blog_title = form->blog_title();
    choice.draft = form->draft();
    choice.publish_categories = form->publish_categories();
    // The path is passed on and not the decoded picture; it is empty when no picture was chosen or
    // it was deleted.
    choice.featured_image_file = form->m_featured_image_file;
    return choice;
}
