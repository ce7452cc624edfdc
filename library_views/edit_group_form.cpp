/*
 * Renames folders in one reusable pop-up window laid over the folder's row, with a second window
 * that offers a grid of icons. edit_group and edit_external_folder place the editor, fill it and
 * show it; the edit then ends in commit or close_edit, after which the window is hidden and the
 * delegate dropped. Nothing is stored here: the new name and icon go to the delegate. Moving
 * between the two windows also takes the focus from one of them, so m_showing_icon_select,
 * m_clickdone and m_keydone tell such expected losses of focus from the user leaving.
 */
#include "library_views/edit_group_form.h"

#include "core/fonts.h"
#include "core/messages.h"
#include "library/external_folders.h"
#include "library/group.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/rounded_frame.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

namespace {

constexpr int kPickerColumns = 10;
constexpr int kPickerCell = 25;
constexpr int kPickerGap = 5;
// Must cover group_icon_picker_order: 165 numbers in 10 columns fill 16 rows and half of a 17th.
// The picker's height comes from this constant, so a longer list needs more rows here.
constexpr int kPickerRows = 17;
constexpr int kEditorHeight = 45;

bool group_editor_enter_key(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Null until the first edit and again after the editor is freed; the destructor clears it too,
// whoever deletes the form.
TEditGroupForm *g_edit_group_form = nullptr;

} // namespace

// Pads to at least two digits: 7 gives "icon-07" and 120 gives "icon-120".
QString group_icon_base_name(int number)
{
    if (number == 66)
        return QStringLiteral("iocn-Introduce");
    return QStringLiteral("icon-%1").arg(number, 2, 10, QLatin1Char('0'));
}

// Built once, at the first call. The numbers 67 to 80 are left out, and the order is not
// ascending: 91 follows 20, so it opens the third row.
const QList<int> &group_icon_picker_order()
{
    static const QList<int> order = [] {
        QList<int> numbers;
        auto add = [&numbers](int first, int last) {
            for (int n = first; n <= last; ++n)
                numbers.append(n);
        };
        add(1, 20);
        add(91, 101);
        add(21, 66);
        add(81, 90);
        add(102, 179);
        return numbers;
    }();
    return order;
}

// The limits differ in kind: 168 itself already gets the 2x list, while 120 itself still gets the
// plain one.
TkqImageArray group_images_for_ppi(int ppi)
{
    const TkqImages &cache = images();
    if (ppi >= 168)
        return cache.group_images_2x();
    if (ppi > 120)
        return cache.group_images_1_5x();
    return cache.group_images();
}

namespace {

// Gives a null picture when the name has no index or the list is too short for it, so callers need
// no check of their own.
QPixmap group_icon_picture(const TkqImageArray &list, const QString &icon_base_name)
{
    const int index = images().get_group_image_idx(TkqGroup::icon_name(icon_base_name));
    return index >= 0 && index < list.size() ? list[index] : QPixmap();
}

} // namespace

// ---- The picker ----

TGroupIconSelectForm::TGroupIconSelectForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

void TGroupIconSelectForm::do_init()
{
    set_show_close(false);
    for (const int number : group_icon_picker_order()) {
        auto *button = new TkqButton(this, this);
        button->set_draw_focus(false);
        // Buttons that take no focus leave the keys to the form, whose keyPressEvent handles
        // Escape and Enter.
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty("tag", number);
        button->OnClick = [this, number](QObject *) { icon_clicked(number); };
        m_iconbtns.insert(number, button);
    }
    do_ppi_changed();
}

void TGroupIconSelectForm::do_theme_changed()
{
    const TkqColors &c = colors();
    const TkqImageArray list = group_images_for_ppi(picture_ppi(this));
    for (auto it = m_iconbtns.cbegin(); it != m_iconbtns.cend(); ++it) {
        TkqButton *button = it.value();
        button->set_color(c.window_background());
        button->set_parent_color(c.window_background());
        button->set_image(group_icon_picture(list, group_icon_base_name(it.key())));
        button->set_mouseover_color(c.group_button_highlight_background());
        button->set_mousedown_color(c.group_button_mousedown_background());
    }
}

void TGroupIconSelectForm::do_place_controls()
{
    do_ppi_changed();
}

// Without buttons, as before do_init has made them, there is nothing to lay out. The theme is
// applied again first because the icon list depends on the density.
void TGroupIconSelectForm::do_ppi_changed()
{
    if (m_iconbtns.isEmpty())
        return;
    theme_changed();
    const QList<int> &order = group_icon_picker_order();
    const int step = kPickerCell + kPickerGap;
    for (int i = 0; i < order.size(); ++i) {
        TkqButton *button = m_iconbtns.value(order[i]);
        button->set_round_corner(scale(5));
        // Position comes from the place in the picker order, not from the icon's number. Number 91
        // is at index 20, so column 0 and row 2 put it at x 5 and y 65 before scaling. Scaling the
        // whole sum keeps rounding errors from adding up along a row.
        button->setGeometry(scale(kPickerGap + (i % kPickerColumns) * step),
                            scale(kPickerGap + (i / kPickerColumns) * step),
                            scale(kPickerCell),
                            scale(kPickerCell));
    }
}

bool TGroupIconSelectForm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate)
        deactivated();
    return TkqBaseForm::event(event);
}

void TGroupIconSelectForm::showEvent(QShowEvent *event)
{
    TkqBaseForm::showEvent(event);
    // A choice from an earlier opening is no reason to keep quiet now.
    m_clickdone = false;
    theme_changed();
    raise();
    activateWindow();
}

// Enter chooses nothing here; it closes the picker just as Escape does. m_clickdone is set before
// hiding so that a deactivation that follows is not reported as a second ending.
void TGroupIconSelectForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || group_editor_enter_key(event)) {
        event->accept();
        m_clickdone = true;
        hide();
        if (m_delegate)
            m_delegate->icon_select_cancelled();
        return;
    }
    TkqBaseForm::keyPressEvent(event);
}

// The flag comes first because the delegate's answer activates the editor, which deactivates this
// window while it is still visible. Without it, deactivated would report a close on top of the
// choice.
void TGroupIconSelectForm::icon_clicked(int number)
{
    m_clickdone = true;
    if (m_delegate)
        m_delegate->icon_selected(group_icon_base_name(number));
    hide();
}

// m_clickdone swallows one deactivation and is then spent.
void TGroupIconSelectForm::deactivated()
{
    if (m_clickdone) {
        m_clickdone = false;
        return;
    }
    // Hidden by its owner: nothing to report.
    if (!isVisible())
        return;
    // Hidden before reporting, so that a further deactivation finds the window invisible and stops
    // above.
    hide();
    if (m_delegate)
        m_delegate->icon_select_closed();
}

// ---- The editor ----

TEditGroupForm::TEditGroupForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

TEditGroupForm::~TEditGroupForm()
{
    if (g_edit_group_form == this)
        g_edit_group_form = nullptr;
}

void TEditGroupForm::do_init()
{
    set_show_close(false);
    m_shape = new TkqRoundedFrame(this);
    m_iconbtn = new TkqButton(this, this);
    m_iconbtn->set_draw_focus(false);
    m_iconbtn->setFocusPolicy(Qt::NoFocus);
    m_iconbtn->OnClick = [this](QObject *) { open_icon_select(); };
    m_edt_name = new QLineEdit(this);
    m_edt_name->setFrame(false);
    // Lets eventFilter see the field's key presses before the field does.
    m_edt_name->installEventFilter(this);
    QFont font = m_edt_name->font();
    set_default_ui_font(font);
    m_edt_name->setFont(font);
    do_theme_changed();
    do_ppi_changed();
}

void TEditGroupForm::do_theme_changed()
{
    // The name field is the last of the three child widgets do_init makes, so once it exists the
    // frame and the icon button do too.
    if (!m_edt_name)
        return;
    const TkqColors &c = colors();
    // Kept in a member because refresh_icon_button draws from it whenever the icon changes, not
    // just on a theme change.
    m_images = group_images_for_ppi(picture_ppi(this));
    const TColor back = c.window_background();
    m_iconbtn->set_color(back);
    m_iconbtn->set_parent_color(back);
    m_iconbtn->set_disabled_color(back);
    m_iconbtn->set_mouseover_color(c.group_button_highlight_background());
    m_iconbtn->set_mousedown_color(c.group_button_mousedown_background());
    QPalette pal = m_edt_name->palette();
    pal.setColor(QPalette::Base, kit_qcolor(c.editor_background()));
    pal.setColor(QPalette::Text, kit_qcolor(c.group_button_text()));
    m_edt_name->setPalette(pal);
    auto *frame = static_cast<TkqRoundedFrame *>(m_shape);
    frame->fill = c.editor_background();
    frame->outline = c.editor_flag();
    frame->update();
    refresh_icon_button();
}

void TEditGroupForm::do_place_controls()
{
    do_ppi_changed();
}

void TEditGroupForm::do_ppi_changed()
{
    if (!m_edt_name)
        return;
    const int h = scale(kEditorHeight);
    // The height is fixed, so any other height is corrected first and the layout is left to the
    // call that follows.
    if (height() != h) {
        // Comes back here through the resize.
        resize(width(), h);
        return;
    }
    const int button = scale(25);
    // At scale 1 the 45 high form gets a 25 button with margin 10. The field then starts at 45 and
    // ends 15 short of the form's right edge, and the frame reaches 5 beyond the field on each
    // side.
    const int margin = (h - button) / 2;
    m_iconbtn->set_round_corner(scale(3));
    m_iconbtn->setGeometry(margin, margin, button, button);
    QFont font = m_edt_name->font();
    // Qt wants a point size above zero, hence the floor of 1.
    font.setPointSize(std::max(1, scale_font_size(10)));
    m_edt_name->setFont(font);
    const int field_h = scale(20);
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the edge.
    const int field_left = m_iconbtn->geometry().right() + 1 + scale(10);
    const int field_right = width() - scale(5) - margin;
    m_edt_name->setGeometry(field_left, (h - field_h) / 2, std::max(0, field_right - field_left), field_h);
    m_shape->setGeometry(m_edt_name->geometry().adjusted(-scale(5), -scale(5), scale(5), scale(5)));
    static_cast<TkqRoundedFrame *>(m_shape)->radius = scale(5);
    m_shape->lower();
}

void TEditGroupForm::refresh_icon_button()
{
    if (!m_iconbtn)
        return;
    // The "ext:" prefix put on by set_group marks a local folder. Its button is disabled, so the
    // picker cannot be opened from it, and the picture is a fixed entry of the list.
    if (m_group_guid.startsWith(QLatin1String("ext:"))) {
        m_iconbtn->setEnabled(false);
        m_iconbtn->set_image(kExtFolderImageIndex < m_images.size() ? m_images[kExtFolderImageIndex] : QPixmap());
    } else {
        m_iconbtn->setEnabled(true);
        m_iconbtn->set_image(group_icon_picture(m_images, m_iconname));
    }
}

void TEditGroupForm::set_group(const TkqGroup &group)
{
    m_group_guid = group.guid();
    m_iconname = group.icon();
    m_edt_name->setText(group.title());
    refresh_icon_button();
}

void TEditGroupForm::set_group(const TkqExternalFolder &folder)
{
    // The prefixed key is also what the delegate receives in group_edited, so it can tell local
    // folders from the others.
    m_group_guid = QStringLiteral("ext:") + folder.key();
    m_iconname = QStringLiteral("ext_folder");
    m_edt_name->setText(folder.title());
    refresh_icon_button();
}

// Places the window and resets the edit's state; showing it is left to show_group_editor. The
// limit applies only when there is a delegate to ask.
void TEditGroupForm::start_edit(const QRect &screen_rect, IkqEditGroupFormDelegate *view)
{
    // Over the row it renames, centred on it; kept above the bottom of the
    // caller's scrolling area.
    const int h = scale(kEditorHeight);
    // A row at y 100, 25 high, with a 45 high editor gives 90. With a bottom limit of 120 that is
    // lowered to 75, so the editor ends exactly at the limit.
    int y = screen_rect.y() + (screen_rect.height() - h) / 2;
    if (view && y > view->get_bottom_limit() - h)
        y = view->get_bottom_limit() - h;
    setGeometry(screen_rect.x(), y, screen_rect.width(), h);
    m_delegate = view;
    m_icon_changed = false;
    // A key that ended the previous edit may have found no deactivation to
    // swallow.
    m_keydone = false;
}

void TEditGroupForm::take_focus()
{
    raise();
    activateWindow();
    m_edt_name->setFocus(Qt::OtherFocusReason);
}

// Reports before closing, since close_edit drops the delegate and clears the name and icon. An
// empty or unchanged name is reported like any other.
void TEditGroupForm::commit()
{
    if (m_delegate)
        m_delegate->group_edited(m_group_guid, m_edt_name->text(), m_iconname);
    close_edit(false);
}

void TEditGroupForm::close_edit(bool cancelled)
{
    if (m_closing)
        return;
    // From here to the end, nested calls and the focus events caused by hiding return at once, so
    // an edit ends only once.
    m_closing = true;
    if (m_icon_select_form && m_icon_select_form->isVisible())
        m_icon_select_form->hide();
    m_showing_icon_select = false;
    hide();
    // The member is cleared before the view is called, so nothing can report to it twice. The
    // texts are cleared after edit_cancelled returns, so a new edit must not be started from
    // inside that call.
    IkqEditGroupFormDelegate *view = m_delegate;
    m_delegate = nullptr;
    if (cancelled && view)
        view->edit_cancelled();
    m_group_guid.clear();
    m_iconname.clear();
    m_edt_name->clear();
    m_closing = false;
}

void TEditGroupForm::open_icon_select()
{
    // Made at the first opening and reused for later ones.
    if (!m_icon_select_form) {
        m_icon_select_form = TkqBaseForm::Create<TGroupIconSelectForm>(this);
        m_icon_select_form->set_delegate(this);
    }
    TGroupIconSelectForm *picker = m_icon_select_form;
    const int columns = kPickerColumns;
    // Before scaling this is 305 by 515: 11 gaps and 10 cells across, 18 gaps and 17 cells down.
    picker->resize(scale((columns + 1) * kPickerGap + columns * kPickerCell),
                   scale((kPickerRows + 1) * kPickerGap + kPickerRows * kPickerCell));
    picker->place_controls();
    if (picker->isVisible())
        return;
    const QRect work = screen() ? screen()->availableGeometry() : QRect(0, 0, 0, 0);
    const int editor_top = y();
    int top;
    // An editor below the middle of the work area gets the picker above it, otherwise below. With
    // a work area from 0 to 1040, scale 1 and a top_offs of 0, an editor at 700 puts the picker at
    // 183. One at 520 would put it at 567, but that ends at 1082, so it moves up to 525 and
    // overlaps the editor.
    if (work.top() + work.height() / 2 < editor_top) {
        top = std::max(work.top(), editor_top + picker->top_offs() - picker->height() - scale(2));
    } else {
        top = editor_top + height() - picker->top_offs() + scale(2);
        const int work_bottom = work.y() + work.height();
        if (top + picker->height() > work_bottom)
            top = work_bottom - picker->height();
    }
    picker->move(x(), top);
    // Set before show, because showing the picker deactivates the editor, and deactivated would
    // otherwise commit and close it.
    m_showing_icon_select = true;
    picker->show();
}

void TEditGroupForm::icon_select_closed()
{
    m_showing_icon_select = false;
    // If the focus came back to the editor, the edit simply goes on.
    if (m_closing || !isVisible() || isActiveWindow())
        return;
    // The user left both windows. Only an icon chosen earlier in this edit makes it a commit; a
    // changed name alone does not count here.
    if (m_icon_changed)
        commit();
    else
        close_edit(true);
}

void TEditGroupForm::icon_select_cancelled()
{
    m_showing_icon_select = false;
    take_focus();
}

// Clears the flag before taking the focus, so the activation does not treat the picker as still
// open. The choice is only remembered and shown; it reaches the delegate at commit.
void TEditGroupForm::icon_selected(const QString &icon_name)
{
    m_showing_icon_select = false;
    take_focus();
    m_iconname = icon_name;
    m_icon_changed = true;
    refresh_icon_button();
}

void TEditGroupForm::deactivated()
{
    if (m_closing || !isVisible() || m_showing_icon_select)
        return;
    // Enter or Escape has already ended the edit, so one deactivation is swallowed.
    if (m_keydone) {
        m_keydone = false;
        return;
    }
    commit();
}

bool TEditGroupForm::handle_key(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Set before closing, since hiding the window can deactivate it at once.
        m_keydone = true;
        close_edit(true);
        return true;
    }
    // With or without modifiers: a line feed comes as a modified Enter.
    if (group_editor_enter_key(event)) {
        m_keydone = true;
        commit();
        return true;
    }
    return false;
}

bool TEditGroupForm::event(QEvent *event)
{
    if (event->type() == TkqMessageEvent::event_type() &&
        static_cast<TkqMessageEvent *>(event)->msg() == MSG_SHUTTING_DOWN) {
        // Shutting down discards the edit instead of committing it.
        close_edit(true);
        return true;
    }
    switch (event->type()) {
    case QEvent::WindowActivate:
        // The user returned to the editor while the picker was open: the picker goes and the edit
        // continues.
        if (m_showing_icon_select) {
            m_showing_icon_select = false;
            if (m_icon_select_form)
                m_icon_select_form->hide();
        }
        break;
    case QEvent::WindowDeactivate:
        deactivated();
        break;
    default:
        break;
    }
    return TkqBaseForm::event(event);
}

bool TEditGroupForm::eventFilter(QObject *watched, QEvent *event)
{
    // Key preview: the form sees Enter and Escape before the name field.
    if (watched == m_edt_name && event->type() == QEvent::KeyPress && handle_key(static_cast<QKeyEvent *>(event)))
        return true;
    return TkqBaseForm::eventFilter(watched, event);
}

// Catches Enter and Escape when the form itself has the focus; those typed in the name field are
// taken by eventFilter.
void TEditGroupForm::keyPressEvent(QKeyEvent *event)
{
    if (handle_key(event)) {
        event->accept();
        return;
    }
    TkqBaseForm::keyPressEvent(event);
}

// ---- The program's editor ----

TEditGroupForm &edit_group_form()
{
    if (!g_edit_group_form)
        g_edit_group_form = TkqBaseForm::Create<TEditGroupForm>(nullptr);
    return *g_edit_group_form;
}

void free_edit_group_form()
{
    delete g_edit_group_form;
    g_edit_group_form = nullptr;
}

namespace {

// The old name is selected so that typing replaces it. The window is activated before the field
// gets the focus, so that the keys go there.
void show_group_editor(TEditGroupForm &form)
{
    form.show();
    form.edt_name()->selectAll();
    form.theme_changed();
    form.raise();
    form.activateWindow();
    form.edt_name()->setFocus(Qt::OtherFocusReason);
}

} // namespace

// The one window is reused, so an edit still open is overwritten without a report; call
// hide_edit_group first to keep it.
void edit_group(const TkqGroup &group, const QRect &screen_rect, IkqEditGroupFormDelegate *view)
{
    TEditGroupForm &form = edit_group_form();
    form.start_edit(screen_rect, view);
    form.set_group(group);
    show_group_editor(form);
}

void edit_external_folder(const TkqExternalFolder &folder, const QRect &screen_rect, IkqEditGroupFormDelegate *view)
{
    TEditGroupForm &form = edit_group_form();
    form.start_edit(screen_rect, view);
    form.set_group(folder);
    show_group_editor(form);
}

void hide_edit_group()
{
    // Tests the pointer directly, because edit_group_form() would create an editor just to find it
    // hidden.
    if (!g_edit_group_form || !g_edit_group_form->isVisible())
        return;
    g_edit_group_form->commit();
}
