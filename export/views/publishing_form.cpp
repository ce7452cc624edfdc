/*
 * Lets the user choose one publishing account from a drop-down box, or ask to add another. The
 * form holds its own copy of the chosen account; display() carries that copy into the box, the
 * publish button and the menu's check marks, so a change to it has to be followed by display().
 * Opening and closing the menu runs through two 200 ms timers and the flag m_showing_account_menu,
 * which together keep one mouse press from closing and reopening the menu. run_publishing_form()
 * reads choice() after the modal loop and before the form is destroyed.
 */
#include "export/views/publishing_form.h"
#include "export/views/publishing_dialog_kit.h"

#include "core/url_opener.h"
#include "export/publishing_accounts.h"
#include "ui/buttons.h"
#include "ui/images.h"
#include "ui/kit_timer.h"
#include "ui/menus.h"
#include "ui/themed_controls.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

#include <memory>

// The clickable rounded box that shows the chosen account: type picture,
// title and drop-down arrow; a press anywhere inside reports to the form.
class TkqPublishingAccountBox : public QWidget
{
public:
    // The form fills the public fields in display(), do_theme_changed() and do_place_controls();
    // the box works nothing out itself and needs update() after a change to be drawn again.
    explicit TkqPublishingAccountBox(QWidget *parent) : QWidget(parent) {}

    std::function<void()> on_press;
    QString title;
    QPixmap type_picture;
    QPixmap arrow;
    TColor border = 0xC0C0C0;
    TColor fill = 0xFFFFFF;
    TColor text = 0;
    int type_size = 28;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kit_qcolor(border), 1));
        p.setBrush(kit_qcolor(fill));
        const qreal r = height() / 6.0;
        // Half a pixel inwards puts the centre of the one-pixel pen on pixel centres, so the
        // border stays sharp and inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        // One padding serves all sides. With height 44 and type_size 28 it is 8, so the picture
        // spans 8 to 36 and the title starts at 44; without a picture the title starts at 8.
        const int pad = (height() - type_size) / 2;
        int left = pad;
        if (!type_picture.isNull()) {
            p.drawPixmap(QRect(left, pad, type_size, type_size), type_picture);
            left += type_size + pad;
        }
        int right = width() - pad;
        if (!arrow.isNull()) {
            // Size in logical pixels: an arrow of 32 pixels with a device ratio of 2 takes 16
            // here.
            const QSize a = arrow.deviceIndependentSize().toSize();
            right -= a.width();
            p.drawPixmap(QRect(right, (height() - a.height()) / 2, a.width(), a.height()), arrow);
            right -= pad;
        }
        p.setPen(kit_qcolor(text));
        p.setFont(font());
        // A very narrow box could make right smaller than left; the width then stays at 0 instead
        // of going negative.
        const QRect text_rect(left, 0, std::max(0, right - left), height());
        p.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, word_ellipsis(title, font(), text_rect.width()));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // An empty std::function throws when called, so on_press is tested before use.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && on_press)
            on_press();
    }
};

TPublishingForm::TPublishingForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form) {}

// The menu callback captures this, so it is taken out before the form goes. do_uninit() is called
// here because the base destructor can no longer reach this class's override.
TPublishingForm::~TPublishingForm()
{
    if (m_popmenu_accounts)
        menu_utils().unreigster_menu_callback(m_popmenu_accounts);
    do_uninit();
}

void TPublishingForm::do_init()
{
    set_caption(publishing_text("menu_publishing"));
    // The first account is the preset choice. With no accounts the optional stays empty, and
    // display() turns the publish button off.
    TkqPublishingAccounts &accounts = get_publishing_accounts();
    if (const PTkqPublishingAccount first = accounts.get(0))
        m_publishing_account = *first;
    m_popmenu_accounts = new QMenu(this);
    m_popmenu_accounts->setSeparatorsCollapsible(false);
    menu_utils().register_menu_callback(m_popmenu_accounts, [this](QObject *) { menu_closed(); });
    // Both this signal and the callback registered above report the closing; menu_closed() lets
    // the second report pass without effect.
    connect(m_popmenu_accounts, &QMenu::aboutToHide, this, [this] { menu_closed(); });
    m_shape_account = new TkqPublishingAccountBox(this);
    m_shape_account->on_press = [this] { account_box_pressed(); };
    m_lbl_addaccount = new TkqLinkLabel(this);
    m_lbl_addaccount->setWordWrap(true);
    m_lbl_addaccount->setFocusPolicy(Qt::NoFocus);
    // The text holds a clickable link and so is rich text, where a plain line break counts as a
    // space; hence the HTML breaks.
    m_lbl_addaccount->set_caption(
        publishing_text("add_other_account").replace(QStringLiteral("\r\n"), QStringLiteral("<br>")));
    connect(m_lbl_addaccount, &QLabel::linkActivated, this, [this](const QString &link) { link_clicked(link); });
    m_shape_line = new QWidget(this);
    m_shape_line->setAutoFillBackground(true);
    m_btn_done = add_button(publishing_text("publish") + QStringLiteral("..."), true, false);
    // setParent() hides a widget that moves to another parent, so show() has to come after it.
    m_btn_done->setParent(this);
    m_btn_done->set_modal_result(MR_OK);
    m_btn_done->show();
    m_btn_cancel = add_button(publishing_text("btn_cancel"), false, true);
    m_btn_cancel->setParent(this);
    m_btn_cancel->set_modal_result(MR_CANCEL);
    m_btn_cancel->show();
    m_open_timer = new TkqKitTimer(
        200,
        [this] {
            // Turned off before opening, since account_box_pressed() ignores presses while this
            // timer is enabled.
            m_open_timer->set_enabled(false);
            open_menu();
        },
        this);
    m_closed_timer = new TkqKitTimer(
        200,
        [this] {
            m_closed_timer->set_enabled(false);
            m_showing_account_menu = false;
        },
        this);
    // Comes last because it fills the box and menu and places the buttons, all of which must exist
    // by now.
    do_theme_changed();
}

// m_btn_done doubles as the mark that the buttons are still registered: a second call returns at
// once, and do_place_controls() does nothing from then on.
void TPublishingForm::do_uninit()
{
    if (!m_btn_done)
        return;
    remove_button(m_btn_done);
    remove_button(m_btn_cancel);
    m_btn_done = nullptr;
    m_btn_cancel = nullptr;
}

// The two outcomes exclude each other: with the wish to add an account no account is returned, and
// an account without a uid counts as none.
TkqPublishingChoice TPublishingForm::choice() const
{
    TkqPublishingChoice result;
    result.go_add_account = m_go_add_account;
    if (!m_go_add_account && m_publishing_account && !m_publishing_account->uid.isEmpty())
        result.account = m_publishing_account;
    return result;
}

QString TPublishingForm::account_label_text() const
{
    return m_shape_account ? m_shape_account->title : QString();
}

void TPublishingForm::display()
{
    if (!m_shape_account)
        return;
    // Only the type "wp" has a picture; for other types the pixmap is null and the box draws the
    // title alone.
    const bool wp = m_publishing_account && m_publishing_account->account_type == QLatin1String("wp");
    m_shape_account->title = m_publishing_account ? m_publishing_account->title : QString();
    m_shape_account->type_picture =
        wp ? TkqImages::load_image(colors().is_dark() ? QStringLiteral("pub_wp_w") : QStringLiteral("pub_wp"),
                                   this,
                                   true)
           : QPixmap();
    m_shape_account->update();
    // Without an account there is nothing to publish to; the link still adds one.
    if (m_btn_done)
        m_btn_done->setEnabled(m_publishing_account.has_value());
    rebuild_menu();
}

void TPublishingForm::rebuild_menu()
{
    // Rebuilt from the account list each time, so the check mark follows the chosen uid and the
    // mark of an earlier choice goes away.
    m_popmenu_accounts->clear();
    for (const PTkqPublishingAccount &entry : get_publishing_accounts().accounts()) {
        const TkqPublishingAccount &account = *entry;
        auto *item =
            new TkqMenuItem(account.title + QStringLiteral(" (") + account.url + QLatin1Char(')'), m_popmenu_accounts);
        item->m_uid = account.uid;
        item->setCheckable(true);
        item->setChecked(m_publishing_account && m_publishing_account->uid == account.uid);
        // The lambda runs long after the loop, so it holds its own copy of the uid and not the
        // reference to the entry.
        const QString uid = account.uid;
        connect(item, &QAction::triggered, this, [this, uid] { pick_account(uid); });
        m_popmenu_accounts->addAction(item);
    }
    menu_utils().init_menu(m_popmenu_accounts);
}

void TPublishingForm::account_box_pressed()
{
    if (m_showing_account_menu || m_open_timer->enabled())
        return;
    m_open_timer->set_enabled(true);
}

// The flag goes up before the menu shows, so that menu_closed() recognises a closing from the
// first moment. A closing timer still running would drop the flag under the open menu, so it is
// stopped.
void TPublishingForm::open_menu()
{
    if (m_showing_account_menu)
        return;
    m_showing_account_menu = true;
    m_closed_timer->set_enabled(false);
    menu_utils().popup_menu(m_popmenu_accounts);
    m_popmenu_accounts->popup(m_shape_account->mapToGlobal(QPoint(0, m_shape_account->height())));
}

void TPublishingForm::menu_closed()
{
    // The press that closed the menu must not open it again at once.
    if (m_showing_account_menu && !m_closed_timer->enabled())
        m_closed_timer->set_enabled(true);
}

void TPublishingForm::pick_account(const QString &uid)
{
    const PTkqPublishingAccount account = get_publishing_accounts().get_account_by_uid(uid);
    // An account that is gone by the time of the click leaves the former choice in place.
    if (!account)
        return;
    m_publishing_account = *account;
    display();
}

void TPublishingForm::link_clicked(const QString &target)
{
    // The dialog ends with MR_OK here too; go_add_account in the choice tells the caller that
    // adding is wanted and not publishing.
    if (target == QLatin1String("addaccount")) {
        m_publishing_account.reset();
        m_go_add_account = true;
        done(MR_OK);
        return;
    }
    if (publishing_is_web_url(target))
        open_url(target);
}

void TPublishingForm::do_theme_changed()
{
    if (!m_shape_account)
        return;
    const TkqColors &c = colors();
    m_shape_account->border = c.editor_flag();
    m_shape_account->fill = c.editor_background();
    m_shape_account->text = c.text();
    // Fonts and pictures are chosen before display() and placing: the link label's height for its
    // width depends on the font set here. A change of ppi takes the same way, as the font sizes
    // are scaled.
    m_shape_account->arrow = TkqImages::load_image(
        c.is_dark() ? QStringLiteral("aiform_dropdown_w") : QStringLiteral("aiform_dropdown"), this, true);
    publishing_label_style(m_lbl_addaccount, scale_font_size(10), c.text());
    m_lbl_addaccount->set_font_color(c.text());
    QPalette pal = m_shape_line->palette();
    pal.setColor(QPalette::Window, kit_qcolor(c.is_dark() ? c.editor_flag() : c.editor_separator()));
    m_shape_line->setPalette(pal);
    display();
    do_place_controls();
}

void TPublishingForm::do_ppi_changed()
{
    do_theme_changed();
}

void TPublishingForm::do_place_controls()
{
    if (!m_btn_done)
        return;
    const int client_width = scale(400);
    const int client_height = real_top() + scale(260);
    const int p = ppi();
    // Picture size steps with the ppi: 28 up to 120, 42 up to 167, 56 from 168. The line below
    // caps it by the text height, so the picture does not tower over a small font.
    int type_size = p < 121 ? 28 : p < 168 ? 42 : 56;
    QFont box_font = font();
    set_default_ui_font(box_font);
    box_font.setPointSize(std::max(1, scale_font_size(11)));
    m_shape_account->setFont(box_font);
    type_size = std::min(type_size, scale(18) + QFontMetrics(box_font).height());
    m_shape_account->type_size = type_size;
    m_shape_account->setGeometry(scale(30), real_top() + scale(50), client_width - scale(60), type_size + scale(16));
    const QRect box = m_shape_account->geometry();
    // QRect::bottom() is the last row inside the box, so one is added to get the first row below
    // it.
    m_lbl_addaccount->setGeometry(
        box.left(), box.bottom() + 1 + scale(20), box.width(), m_lbl_addaccount->heightForWidth(box.width()));
    const QSize size = button_size();
    const int width = std::max({size.width(), m_btn_done->should_width(), m_btn_cancel->should_width()});
    const int row = client_height - scale(20) - size.height();
    // Centres two equal buttons with a gap: for a client width of 400, buttons of 90 and a gap of
    // 15, left is 102 and the second button starts at 207.
    const int left = (client_width - width * 2 - scale(15)) / 2;
    m_btn_done->setGeometry(left, row, width, size.height());
    m_btn_cancel->setGeometry(left + width + scale(15), row, width, size.height());
    m_shape_line->setGeometry(scale(15), row - scale(20), client_width - scale(30), 1);
    resize(client_width, client_height);
}

TkqPublishingChoice run_publishing_form(QWidget *parent_form)
{
    std::unique_ptr<TPublishingForm> form(parent_form ? TkqBaseForm::CreateWithParentForm<TPublishingForm>(parent_form)
                                                      : TkqBaseForm::Create<TPublishingForm>(nullptr));
    // Applies the theme once before the window shows. The choice is returned by value, so it
    // outlives the form that the unique_ptr destroys.
    form->theme_changed();
    if (form->exec() != MR_OK)
        return {};
    return form->choice();
}
