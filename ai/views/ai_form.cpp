/*
 * Turns one typed instruction into a call on the editor's delegate. show_at stores the type, mode
 * and key, and lay_out then sizes the chip, the input and the window from the current text. Keys
 * pressed in the input pass through eventFilter to preview_key, which submits, hides or switches
 * the type. Losing activation hides the window unless m_keydone or m_showing_ai_type_menu says
 * otherwise, so these flags must be set before the step that takes the activation away. The editor
 * reaches the window through a link object that tolerates the window being destroyed first.
 */
#include "ai/views/ai_form.h"

#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "library/markdown_utils.h"
#include "ui/base_form.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_paint.h"
#include "ui/kit_timer.h"
#include "ui/menus.h"
#include "ui/single_line_editor.h"

#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

namespace {

// Serves two timers: the wait between a press on the chip and its menu, and the time
// m_showing_ai_type_menu stays set after the menu's callback.
constexpr int kAIFormMenuDelayMs = 200;

// The prompt's input: it reports a change once the field has re-read and
// re-styled its text (marks may widen it onto another line).
class TkqAIFormInput final : public TkqRVSingleLineEditor
{
public:
    TkqAIFormInput(QWidget *owner, QWidget *form, std::function<void()> on_changed)
        : TkqRVSingleLineEditor(owner, form), m_on_changed(std::move(on_changed))
    {
    }

protected:
    void DoChange(bool clear_redo, bool tag_change) override
    {
        TkqRVSingleLineEditor::DoChange(clear_redo, tag_change);
        // Nothing is reported while updating() holds. The second test matters because calling an
        // empty std::function throws.
        if (!updating() && m_on_changed)
            m_on_changed();
    }

private:
    std::function<void()> m_on_changed;
};

// Turns a doubled ampersand into a single one, so "A && B" reads "A & B"; a plain-text label
// without a buddy would draw both signs.
QString ai_form_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key)).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

} // namespace

TAIForm::TAIForm(QWidget *owner, IkqAIFormDelegate *delegate)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_delegate(delegate)
{
    // Keys are lower case because submit looks up the lowered text. The whole prompt must match:
    // "Insert Image" runs insert_image, while "insert image here" goes out as a prompt.
    const char *const words[][2] = {
        {"image", "insert_image"},
        {"insert image", "insert_image"},
        {"图片", "insert_image"},
        {"插入图片", "insert_image"},
        {"link", "insert_link"},
        {"insert link", "insert_link"},
        {"链接", "insert_link"},
        {"插入链接", "insert_link"},
        {"date", "insert_date"},
        {"insert date", "insert_date"},
        {"日期", "insert_date"},
        {"插入日期", "insert_date"},
    };
    for (const auto &word : words)
        m_cmds.insert(QString::fromUtf8(word[0]), QString::fromLatin1(word[1]));

    m_ai_type_label = new QLabel(this);
    m_ai_type_label->setTextFormat(Qt::PlainText);
    m_ai_type_dropdown = new QLabel(this);
    // The labels lie on top of the chip, so their presses are filtered into chip_pressed, just as
    // mousePressEvent does for the bare parts of the chip.
    for (QLabel *label : {m_ai_type_label, m_ai_type_dropdown})
        label->installEventFilter(this);

    // Typing within a line keeps the document height, so the window is laid out again only when
    // the height differs from the one lay_out last stored.
    m_editor = new TkqAIFormInput(this, this, [this] {
        if (m_editor->document_height() != m_last_doc_height)
            lay_out();
    });
    m_editor->set_word_wrap(true);
    m_editor->installEventFilter(this);

    m_popmenu_aitype = new QMenu(this);
    m_popmenu_askai = m_popmenu_aitype->addAction(QString());
    m_popmenu_brainstorm = m_popmenu_aitype->addAction(QString());
    // An action group is exclusive by default, so checking one type unchecks the other.
    auto *group = new QActionGroup(m_popmenu_aitype);
    for (QAction *item : {m_popmenu_askai, m_popmenu_brainstorm}) {
        item->setCheckable(true);
        group->addAction(item);
    }
    connect(m_popmenu_askai, &QAction::triggered, this, [this] { set_ai_type(QStringLiteral("chat")); });
    connect(m_popmenu_brainstorm, &QAction::triggered, this, [this] { set_ai_type(QStringLiteral("brainstorm")); });
    menu_utils().init_menu(m_popmenu_aitype);
    // The lambda reads m_menu_closed_timer when it runs, not here, so it may be registered before
    // that timer is created further down.
    menu_utils().register_menu_callback(m_popmenu_aitype,
                                        [this](QObject *) { m_menu_closed_timer->set_enabled(true); });

    m_menu_open_timer = new TkqKitTimer(
        kAIFormMenuDelayMs,
        [this] {
            // The timer switches itself off first, so one press leads to one attempt at opening
            // the menu.
            m_menu_open_timer->set_enabled(false);
            open_ai_type_menu();
        },
        this);
    // Clears the flag with a delay. Until then chip_pressed ignores presses, so a click that
    // closes the menu does not open it again, and changeEvent keeps the window when activation
    // moves.
    m_menu_closed_timer = new TkqKitTimer(
        kAIFormMenuDelayMs,
        [this] {
            m_menu_closed_timer->set_enabled(false);
            m_showing_ai_type_menu = false;
        },
        this);

    messages().add_observer(this);
    // Comes last because it styles and lays out the labels, the editor and the menu actions, which
    // must all exist by now.
    theme_changed();
}

TAIForm::~TAIForm()
{
    // Both registrations refer to this object or its menu, so they end here, before QWidget's
    // destructor deletes the child menu.
    messages().remove_observer(this);
    menu_utils().unreigster_menu_callback(m_popmenu_aitype);
}

int TAIForm::sc(int px) const
{
    return kit_scale(this, px);
}

// The fields are set and the editor cleared before lay_out, which derives the captions, the
// minimum height and the input height from them. The current height passed to setGeometry is just
// a placeholder that lay_out corrects.
void TAIForm::show_at(const QString &ai_type, int x, int y, int w, bool for_continue, const QString &prior_key)
{
    m_ai_type = ai_type;
    m_for_continue = for_continue;
    m_prior_key = prior_key;
    // Enter and Esc can leave this flag set, because changeEvent skips a window that is already
    // hidden. A leftover would swallow the first loss of activation after this showing.
    m_keydone = false;
    m_editor->clear_all();
    setGeometry(x, y, w, height());
    lay_out();
    // Under a caret near the screen's bottom edge it moves up onto the
    // screen, its field and its menu in reach.
    keep_on_work_area(this);
    show();
    raise();
    activateWindow();
    m_editor->setFocus(Qt::ActiveWindowFocusReason);
}

// The value is not checked: lay_out treats anything other than "brainstorm" as asking the AI.
void TAIForm::set_ai_type(const QString &value)
{
    m_ai_type = value;
    lay_out();
}

void TAIForm::theme_changed()
{
    const TkqColors &c = colors();
    QPalette pal = m_ai_type_label->palette();
    pal.setColor(QPalette::WindowText, kit_qcolor(c.text()));
    m_ai_type_label->setPalette(pal);
    m_editor->set_color(kit_qcolor(c.editor_background()));
    m_editor->set_text_hint_color(kit_qcolor(c.editor_placeholder_text()));
    m_editor->reset_rvs(12);
    menu_utils().theme_changed();
    // Marks the stored height as stale after the styles were reset; lay_out measures again and
    // replaces it.
    m_last_doc_height = -1;
    lay_out();
}

void TAIForm::lay_out()
{
    const bool brainstorm = m_ai_type == QLatin1String("brainstorm");
    // Brainstorming takes precedence over m_for_continue in both the caption and the hint.
    m_ai_type_label->setText(ai_form_text(brainstorm ? "brainstorm" : m_for_continue ? "ai_more" : "ask_ai"));
    m_editor->set_text_hint(ai_form_text(!brainstorm && m_for_continue ? "ai_continue" : "ai_askai"));
    m_popmenu_askai->setText(ai_form_text("ask_ai"));
    m_popmenu_brainstorm->setText(ai_form_text("brainstorm"));

    QFont font = m_ai_type_label->font();
    set_default_ui_font(font);
    font.setPointSize(scale_to_form(11, this));
    m_ai_type_label->setFont(font);
    m_ai_type_label->resize(m_ai_type_label->sizeHint());
    QPixmap dropdown = TkqImages::load_image(
        colors().is_dark() ? QStringLiteral("aiform_dropdown_w") : QStringLiteral("aiform_dropdown"), this, true);
    // With the ratio set, the size below comes out in logical pixels: an image 20 pixels wide at
    // ratio 2 takes 10.
    if (!dropdown.isNull())
        dropdown.setDevicePixelRatio(devicePixelRatioF());
    m_ai_type_dropdown->setPixmap(dropdown);
    const QSize drop_size = dropdown.isNull() ? QSize(0, 0) : dropdown.deviceIndependentSize().toSize();
    m_ai_type_dropdown->resize(drop_size);

    // The chip first: the input starts after it.
    const int label_left = sc(40);
    // At scale 1, with a 60 wide label, a 10 wide arrow and a 600 wide window, the chip starts at
    // 25, is 115 wide and ends at 140. The input then starts at 145 and gets 600 - 145 - 90 = 365.
    // In a narrow window its width stops shrinking at 40.
    const int chip_left = label_left - sc(15);
    const int chip_width = m_ai_type_label->width() + drop_size.width() + sc(45);
    const int chip_right = chip_left + chip_width;
    const int input_left = chip_right + sc(5);
    const int input_width = std::max(sc(40), width() - input_left - sc(90));
    // The wrapping depends on the width, so the editor takes its new width and is formatted before
    // its document height is read.
    m_editor->resize(input_width, std::max(m_editor->height(), 1));
    m_editor->format();
    m_last_doc_height = m_editor->document_height();
    // At scale 1 a 21 high line gives a 51 high window, or 65 when continuing, and a 100 high text
    // gives 130. Beyond 300 the input stops growing, so the window ends at 330.
    const int input_height = std::clamp(m_last_doc_height, sc(21), sc(300));
    const int form_height = std::max(input_height + sc(30), sc(m_for_continue ? 65 : 51));
    if (height() != form_height)
        resize(width(), form_height);

    const int label_top = (form_height - m_ai_type_label->height()) / 2;
    m_ai_type_label->move(label_left, label_top);
    m_chip_rect = QRect(chip_left, label_top - sc(5), chip_width, m_ai_type_label->height() + sc(10));
    // QRect::right() is the last column inside the rectangle, hence the + 1. A chip from 25 to 140
    // puts a 10 wide arrow at 120, leaving a margin of 10.
    m_ai_type_dropdown->move(m_chip_rect.right() + 1 - sc(10) - drop_size.width(),
                             m_chip_rect.top() + (m_chip_rect.height() - drop_size.height()) / 2);
    m_editor->setGeometry(input_left, (form_height - input_height) / 2, input_width, input_height);
    update();
}

void TAIForm::paintEvent(QPaintEvent *)
{
    const TkqColors &c = colors();
    QPainter p(this);
    p.fillRect(rect(), kit_qcolor(c.editor_background()));
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = sc(5);
    p.setPen(QPen(kit_qcolor(c.ai_border()), 1));
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen is centred on its path, so the half-pixel inset makes the straight edges
    // cover whole pixels instead of blurring over two.
    p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), r, r);
    // The type chip.
    p.setPen(QPen(kit_qcolor(c.editor_flag()), 1));
    p.setBrush(kit_qcolor(c.editor_background()));
    p.drawRoundedRect(QRectF(m_chip_rect).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

void TAIForm::submit()
{
    // The text is read before hiding because hideEvent clears the editor.
    const QString text =
        TkqMarkdownUtils::text_without_markup(m_editor->get_content(), false, true, true, true).trimmed();
    // Tells changeEvent that this deactivation is expected, should it arrive while the window
    // still counts as visible.
    m_keydone = true;
    if (text.isEmpty()) {
        hide();
        return;
    }
    // The delegate may show or free other windows: hide first, and keep
    // what it needs.
    const QString ai_type = m_ai_type;
    const QString prior_key = m_prior_key;
    IkqAIFormDelegate *delegate = m_delegate;
    hide();
    if (!delegate)
        return;
    // Typed commands are not looked up here, so "date" while brainstorming is sent as a prompt.
    if (ai_type == QLatin1String("brainstorm")) {
        delegate->send_prompt(text, QStringLiteral("brainstorm"), prior_key);
        return;
    }
    // value() gives an empty string for an unknown text, which means an ordinary prompt: "Date"
    // yields insert_date, "date of birth" yields nothing.
    const QString command = m_cmds.value(text.toLower());
    if (!command.isEmpty())
        delegate->insert_command(command, prior_key);
    else
        delegate->send_prompt(text, QStringLiteral("chat"), prior_key);
}

// A type other than these two is left as it is.
void TAIForm::switch_ai_type()
{
    if (m_ai_type == QLatin1String("chat"))
        set_ai_type(QStringLiteral("brainstorm"));
    else if (m_ai_type == QLatin1String("brainstorm"))
        set_ai_type(QStringLiteral("chat"));
}

void TAIForm::chip_pressed()
{
    // This guard concerns the menu alone; switch_ai_type does not look at m_for_continue.
    if (m_for_continue || m_showing_ai_type_menu)
        return;
    m_menu_open_timer->set_enabled(true);
}

void TAIForm::open_ai_type_menu()
{
    // Checked again because the window may have been hidden or shown in another mode during the
    // delay.
    if (m_for_continue || m_showing_ai_type_menu || !isVisible())
        return;
    // The marks are taken from m_ai_type at each opening, since Tab and show_at change the type
    // without touching the actions.
    m_popmenu_askai->setChecked(m_ai_type == QLatin1String("chat"));
    m_popmenu_brainstorm->setChecked(m_ai_type == QLatin1String("brainstorm"));
    // Set before the popup appears, because the menu may take the activation and changeEvent would
    // then hide the prompt under it.
    m_showing_ai_type_menu = true;
    menu_utils().popup_menu(m_popmenu_aitype);
    m_popmenu_aitype->popup(mapToGlobal(m_chip_rect.bottomLeft() + QPoint(0, 1)));
}

bool TAIForm::preview_key(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        m_keydone = true;
        hide();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        submit();
        return true;
    }
    // Tab with Ctrl or Alt is not taken here; Shift makes no difference to this test.
    if (key == Qt::Key_Tab && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        switch_ai_type();
        return true;
    }
    if (key == Qt::Key_A && event->modifiers() == Qt::ControlModifier) {
        m_editor->set_sel_bounds(1, m_editor->get_last_pos(), false);
        return true;
    }
    return false;
}

bool TAIForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        if (preview_key(static_cast<QKeyEvent *>(event)))
            return true;
    } else if (watched == m_editor && event->type() == QEvent::ShortcutOverride) {
        // Tab and Ctrl+A stay with the prompt rather than a shortcut.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier)) {
            // Once the override is accepted, Qt delivers the key as a normal KeyPress, which comes
            // back through this filter to preview_key.
            event->accept();
            return true;
        }
    } else if ((watched == m_ai_type_label || watched == m_ai_type_dropdown) &&
               event->type() == QEvent::MouseButtonPress) {
        chip_pressed();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TAIForm::mousePressEvent(QMouseEvent *event)
{
    if (m_chip_rect.contains(event->position().toPoint()))
        chip_pressed();
    event->accept();
}

bool TAIForm::event(QEvent *event)
{
    if (event->type() == TkqMessageEvent::event_type()) {
        switch (static_cast<TkqMessageEvent *>(event)->msg()) {
        case MSG_SHUTTING_DOWN:
            hide();
            break;
        case MSG_THEME_CHANGED:
        case MSG_LANGUAGE_CHANGED:
            theme_changed();
            break;
        default:
            break;
        }
        // Application messages end here, including those the switch does nothing with.
        return true;
    }
    // Qt moves the focus on Tab before any key handler sees it.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab) {
        switch_ai_type();
        return true;
    }
    // Another screen may have another scale, so fonts, images and geometry are rebuilt; the event
    // then still goes on to QWidget.
    if (event->type() == QEvent::ScreenChangeInternal)
        theme_changed();
    return QWidget::event(event);
}

void TAIForm::changeEvent(QEvent *event)
{
    // On losing activation while visible, a set m_keydone is used up and the window stays.
    // Otherwise it hides, unless the type menu is the likely cause.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) {
        if (m_keydone)
            m_keydone = false;
        else if (!m_showing_ai_type_menu)
            hide();
    }
    QWidget::changeEvent(event);
}

void TAIForm::hideEvent(QHideEvent *event)
{
    m_editor->clear_all();
    // Drops a menu still waiting to open. The closed timer is left running so that it can still
    // clear m_showing_ai_type_menu.
    m_menu_open_timer->set_enabled(false);
    QWidget::hideEvent(event);
}

// ---- The editor's side ----

namespace {

// Owns the window, which is also a Qt child of its owner widget. If the owner is destroyed first,
// the QPointer becomes null, the calls do nothing or return false, and the delete in the
// destructor has no effect.
class TkqAIFormLink final : public IkqAIForm
{
public:
    TkqAIFormLink(QWidget *owner, IkqAIFormDelegate *delegate) : m_form(new TAIForm(owner, delegate)) {}
    ~TkqAIFormLink() override { delete m_form.data(); }

    void show(const QString &ai_type, int x, int y, int w, bool for_continue, const QString &prior_key) override
    {
        if (m_form)
            m_form->show_at(ai_type, x, y, w, for_continue, prior_key);
    }
    bool visible() const override { return m_form && m_form->isVisible(); }
    bool active() const override { return m_form && m_form->isActiveWindow(); }
    void hide() override
    {
        if (m_form)
            m_form->hide();
    }
    TAIForm *form() const { return m_form.data(); }

private:
    QPointer<TAIForm> m_form;
};

} // namespace

// The delegate is kept as a plain pointer and not owned, so it must outlive any prompt that can
// still be submitted.
std::unique_ptr<IkqAIForm> make_ai_form(QWidget *owner, IkqAIFormDelegate *delegate)
{
    return std::make_unique<TkqAIFormLink>(owner, delegate);
}

TAIForm *ai_form_window(IkqAIForm *form)
{
    auto *link = dynamic_cast<TkqAIFormLink *>(form);
    // Null when the form is null or of another class, or when the window is already gone.
    return link ? link->form() : nullptr;
}
