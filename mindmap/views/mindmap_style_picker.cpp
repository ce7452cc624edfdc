/*
 * Shows a small frameless column of five buttons for choosing a mind-map style and reports the
 * choice to a delegate. One shared form is created on first use, then hidden and shown again
 * rather than rebuilt. show_select_style_form sets the delegate and style, places the form and
 * activates it; a click goes through done, which hides it and reports only a changed style. Losing
 * activation, closing and shutdown all end in cancel, which also drops the delegate.
 */
#include "mindmap/views/mindmap_style_picker.h"

#include "core/messages.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

namespace {

constexpr int kPickerMargin = 10;
constexpr int kPickerButton = 29;

} // namespace

TMindmapSelectStyleForm::TMindmapSelectStyleForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form)
{
    // A pop-up of its own: no task-bar entry, above other windows, no owner.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

TMindmapSelectStyleForm::~TMindmapSelectStyleForm() = default;

void TMindmapSelectStyleForm::do_init()
{
    close_button()->hide();
    caption_label()->hide();
    for (int i = 0; i < 5; ++i) {
        auto *button = new TkqButton(this, this);
        button->set_draw_focus(false);
        button->OnClick = [this, i](QObject *) { done(i); };
        m_buttons[size_t(i)] = button;
    }
}

// File numbers start at 1 and an n marks a style that is not current. With style 0 current in a
// dark theme, the first two names are mindmap_style1_w and mindmap_style2n_w.
QString TMindmapSelectStyleForm::picture_name(int style, int cur_style, bool dark)
{
    QString name = QStringLiteral("mindmap_style") + QString::number(style + 1);
    if (style != cur_style)
        name += QLatin1Char('n');
    if (dark)
        name += QStringLiteral("_w");
    return name;
}

void TMindmapSelectStyleForm::layout_buttons()
{
    // The buttons exist only after do_init, and the theme, PPI and style calls that lead here may
    // come sooner.
    if (!m_buttons[0])
        return;
    const int m = scale(kPickerMargin);
    const int b = scale(kPickerButton);
    // Five buttons with a margin around and between them: unscaled, 49 wide and 205 high.
    setFixedSize(m + b + m, 5 * b + 6 * m);
    const TkqColors &c = colors();
    const TColor back = c.editor_background();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kit_qcolor(back));
    setPalette(pal);
    for (int i = 0; i < 5; ++i) {
        TkqButton *button = m_buttons[size_t(i)];
        button->setGeometry(m, m + i * (m + b), b, b);
        button->set_parent_color(back);
        button->set_color(back);
        button->set_mouseover_color(c.mindmap_style_button_hover());
        button->set_mousedown_color(c.mindmap_style_button_click());
        button->set_round_corner(scale(3));
        button->set_image(TkqImages::load_image(picture_name(i, m_cur_style, c.is_dark()), this, true));
    }
    update();
}

void TMindmapSelectStyleForm::do_theme_changed()
{
    layout_buttons();
}

void TMindmapSelectStyleForm::do_place_controls()
{
    layout_buttons();
}

void TMindmapSelectStyleForm::do_ppi_changed()
{
    layout_buttons();
}

void TMindmapSelectStyleForm::set_cur_style(int style)
{
    m_cur_style = style;
    layout_buttons();
}

void TMindmapSelectStyleForm::done(int style)
{
    // Taken first: the report may open or close windows.
    IkqMindmapSelectStyleFormDelegate *delegate = m_delegate;
    // Compared before cancel; choosing the current style just closes the form.
    const bool changed = style != m_cur_style;
    cancel();
    if (changed && delegate)
        delegate->select_style_form_done(style);
}

void TMindmapSelectStyleForm::cancel()
{
    m_delegate = nullptr;
    hide();
}

bool TMindmapSelectStyleForm::event(QEvent *event)
{
    if (event->type() == TkqMessageEvent::event_type() &&
        static_cast<TkqMessageEvent *>(event)->msg() == MSG_SHUTTING_DOWN) {
        cancel();
        return true;
    }
    // Hiding can itself deactivate the window, so the visibility test keeps cancel from running
    // again.
    if (event->type() == QEvent::WindowDeactivate && isVisible())
        cancel();
    return TkqBaseForm::event(event);
}

void TMindmapSelectStyleForm::closeEvent(QCloseEvent *event)
{
    // Refusing the close keeps the shared form alive for its next use.
    event->ignore();
    cancel();
}

namespace {

QPointer<TMindmapSelectStyleForm> &picker_instance()
{
    // A QPointer turns null when the form is deleted, so a dead form is not handed out.
    static QPointer<TMindmapSelectStyleForm> instance;
    return instance;
}

} // namespace

TMindmapSelectStyleForm *existing_select_style_form()
{
    return picker_instance().data();
}

TMindmapSelectStyleForm *select_style_form()
{
    QPointer<TMindmapSelectStyleForm> &instance = picker_instance();
    if (!instance) {
        instance = TkqBaseForm::Create<TMindmapSelectStyleForm>(nullptr);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, instance.data(), &QObject::deleteLater);
    }
    return instance;
}

void show_select_style_form(int style, const QRect &anchor, IkqMindmapSelectStyleFormDelegate *delegate)
{
    TMindmapSelectStyleForm *form = select_style_form();
    form->set_delegate(delegate);
    // Lays the form out and fixes its size, which the centring below reads. An anchor at 100, 60
    // wide, puts a form 49 wide at 106.
    form->set_cur_style(style);
    // Integer halves truncate toward zero, as the placement was designed.
    form->move(anchor.left() + anchor.width() / 2 - form->width() / 2, anchor.top() + anchor.height() + 2);
    form->show();
    form->raise();
    form->activateWindow();
    if (style >= 0 && style < 5)
        form->button(style)->setFocus();
}
