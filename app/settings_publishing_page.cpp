// The settings' publishing page (page 5): the blog accounts sheets can be
// published to. They belong to the synchronised settings, so every change
// here asks for a settings upload when the dialog closes.

#include "app/settings_blog_account.h"
#include "app/settings_form.h"

#include "core/delay.h"
#include "core/lang_res.h"
#include "core/url_opener.h"
#include "export/publishing_accounts.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/menus.h"
#include "ui/themed_controls.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

namespace {

// Shows the publishing accounts as rows and lets the user add, edit or delete one. init_page_pub
// builds the controls and ends in update_pub_accounts, which fills the list from
// get_publishing_accounts(). A row holds its account's uid, and editing, deleting and the Delete
// button's state look the account up again by that uid. Adding, editing and deleting share one
// order: change the stored accounts, refill the list from them, then set m_settings_need_sync.
QString spp_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// The uid of the selected row; "" without one.
QString spp_selected_uid(const TkqListView *list)
{
    // The list may not be built yet; callers then see the same empty uid as with no selection.
    if (!list)
        return QString();
    const QList<QListWidgetItem *> rows = list->selectedItems();
    return rows.isEmpty() ? QString() : rows.first()->data(Qt::UserRole).toString().trimmed();
}

} // namespace

// May run again on a built page: the link label, buttons and menu are made once and only placed
// anew, while the list is replaced. Positions chain downwards from the title: label, list,
// buttons, so each must have its final size before the next is placed.
void TSettingsForm::init_page_pub()
{
    QWidget *page = page_of(5);
    if (!page)
        return;
    const TkqColors &c = colors();
    QLabel *title = page_title(5);
    const int right = page->width() - m_p40;
    if (!m_lbl_add_pubacc) {
        m_lbl_add_pubacc = new TkqLinkLabel(page);
        m_lbl_add_pubacc->setFocusPolicy(Qt::NoFocus);
        // If QLabel opened links itself, it would not emit linkActivated and the handler below
        // would never run.
        m_lbl_add_pubacc->setOpenExternalLinks(false);
        // The target comes from a translatable text: it still goes through
        // the one opener, which lets only https out.
        connect(m_lbl_add_pubacc, &QLabel::linkActivated, this, [](const QString &link) { open_url(link); });
        m_lbl_add_pubacc->show();
    }
    m_lbl_add_pubacc->set_caption(spp_text("add_pub_account"));
    apply_label_font(m_lbl_add_pubacc, 11);
    m_lbl_add_pubacc->set_font_color(c.text());
    // Caption and font must be set before this, since the list's top is taken from the label's
    // bottom. QRect::bottom() is the last row inside, hence the + 1 there: y 10 and height 20 give
    // bottom 29, next free row 30.
    m_lbl_add_pubacc->adjustSize();
    m_lbl_add_pubacc->move(title->x(), title->geometry().bottom() + 1 + m_p30);

    // A new list on every build; the old one stops reporting first.
    if (m_pubacc_list) {
        m_pubacc_list->disconnect();
        m_pubacc_list->hide();
        m_pubacc_list->setParent(nullptr);
        // Deletion waits for the event loop, so the old list outlives any of its own signals still
        // being handled; taking away its parent removes it from the page at once.
        m_pubacc_list->deleteLater();
    }
    m_pubacc_list = new TkqListView(page, this, page);
    m_pubacc_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pubacc_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pubacc_list->setFrameShape(QFrame::NoFrame);
    QFont font;
    font.setFamily(QStringLiteral("Segoe UI"));
    font.setPointSize(scale_font_size(11));
    m_pubacc_list->setFont(font);
    QPalette palette = m_pubacc_list->palette();
    palette.setColor(QPalette::Base, kit_qcolor(c.window_background()));
    palette.setColor(QPalette::Text, kit_qcolor(c.text()));
    m_pubacc_list->setPalette(palette);
    // The order matters: update_pub_accounts picks index 0 for light colours and 1 for dark ones.
    const TkqImageArray pictures = {TkqImages::load_image(QStringLiteral("pub_wp"), this, true),
                                    TkqImages::load_image(QStringLiteral("pub_wp_w"), this, true)};
    m_pubacc_list->set_images(pictures);
    const int list_top = m_lbl_add_pubacc->geometry().bottom() + 1 + m_p20;
    // Leaves scale(100) below the list for the buttons, but never goes under m_p60. With a page
    // 600 high, list_top 120 and a scale of 1, the list gets 380; on a page 200 high the sum is
    // -20, so m_p60 is used.
    m_pubacc_list->setGeometry(
        title->x(), list_top, right - title->x(), std::max(m_p60, page->height() - list_top - scale(100)));
    connect(m_pubacc_list, &QListWidget::itemSelectionChanged, this, [this] { update_del_account_button(); });
    connect(m_pubacc_list, &QListWidget::itemDoubleClicked, this, [this] { edit_pub_account_row(); });
    m_pubacc_list->show();

    if (!m_btn_del_account) {
        m_btn_del_account = add_button(spp_text("del_account"), false, false);
        m_btn_del_account->setParent(page);
        m_btn_del_account->OnClick = [this](QObject *) { delete_pub_account(); };
        m_btn_del_account->show();
        m_btn_add_account = add_button(spp_text("add_account") + QStringLiteral("..."), false, false);
        m_btn_add_account->setParent(page);
        m_btn_add_account->OnClick = [this](QObject *) {
            if (m_showing_addaccount_menu)
                return;
            // The menu opens 100 ms later, when the form may be gone. The QPointer turns null with
            // the form, and the other tests stop a menu from opening over a form that is closing.
            QPointer<TSettingsForm> self(this);
            delay().run(make_delay_proc([self] {
                            if (self && !self->m_destroying && !self->m_closing && self->m_btn_add_account)
                                self->m_pubaccount_menu->popup(
                                    self->m_btn_add_account->mapToGlobal(QPoint(0, self->m_btn_add_account->height())));
                        }),
                        100);
        };
        m_btn_add_account->show();
        m_pubaccount_menu = new QMenu(this);
        QAction *wordpress = m_pubaccount_menu->addAction(spp_text("custom_wordpress") + QStringLiteral("..."));
        wordpress->setObjectName(QStringLiteral("popmenu_addcustomwordpress"));
        connect(wordpress, &QAction::triggered, this, [this] { add_blog_account(); });
        connect(m_pubaccount_menu, &QMenu::aboutToShow, this, [this] { m_showing_addaccount_menu = true; });
        connect(m_pubaccount_menu, &QMenu::aboutToHide, this, [this] { m_showing_addaccount_menu = false; });
        menu_utils().init_menu(m_pubaccount_menu);
    }
    const int height = button_size().height();
    const int top = m_pubacc_list->geometry().bottom() + 1 + m_p20;
    const int del_width = m_btn_del_account->should_width();
    // Placed from the right edge leftwards: with right 500, widths 100 and 120 and a gap of 20,
    // Delete starts at 400 and Add at 260.
    m_btn_del_account->setGeometry(right - del_width, top, del_width, height);
    const int add_width = m_btn_add_account->should_width();
    m_btn_add_account->setGeometry(m_btn_del_account->x() - m_p20 - add_width, top, add_width, height);
    update_pub_accounts();
}

// Rebuilds all rows, so the selection is lost and Delete ends up disabled; a caller that wants the
// row back must select it again.
void TSettingsForm::update_pub_accounts()
{
    TkqListView *list = m_pubacc_list;
    if (!list)
        return;
    const bool dark = colors().is_dark();
    {
        // Blocks the list's signals while rows go and come, so no handler sees a half-filled list.
        // The button update after this block stands in for the selection signal that was held
        // back.
        const QSignalBlocker quiet(list);
        list->clear();
        for (const PTkqPublishingAccount &account : get_publishing_accounts().accounts()) {
            const bool wordpress = account->account_type == QLatin1String("wp");
            QListWidgetItem *row =
                list->add_item(account->title + QStringLiteral(" (") + account->url + QLatin1Char(')'),
                               wordpress ? (dark ? 1 : 0) : -1);
            // Title and address may be the same for two accounts; the uid is what ties the row to
            // its account.
            row->setData(Qt::UserRole, account->uid);
            row->setToolTip(row->text());
        }
    }
    list->setEnabled(true);
    update_del_account_button();
}

// Enables Delete only if the selected uid still finds an account and its type may be deleted.
// delete_pub_account repeats the same test.
void TSettingsForm::update_del_account_button()
{
    if (!m_btn_del_account)
        return;
    const QString uid = spp_selected_uid(m_pubacc_list);
    PTkqPublishingAccount account = uid.isEmpty() ? nullptr : get_publishing_accounts().get_account_by_uid(uid);
    m_btn_del_account->setEnabled(account && account->account_type != QLatin1String("vellomar"));
}

void TSettingsForm::add_blog_account()
{
    TkqBlogAccountEntry entry;
    // A false result means no entry was given: accounts, list and sync flag stay as they are.
    if (!show_blog_account_dialog(nullptr, page_of(5)->width(), this, entry))
        return;
    get_publishing_accounts().add_wp_account(
        entry.url, entry.title, entry.username, entry.password, entry.comment_open);
    update_pub_accounts();
    m_settings_need_sync = true;
}

void TSettingsForm::edit_pub_account_row()
{
    if (!m_pubacc_list)
        return;
    // Kept before the dialog, because a successful edit refills the list and clears the current
    // row.
    const int index = m_pubacc_list->currentRow();
    const QString uid = spp_selected_uid(m_pubacc_list);
    PTkqPublishingAccount account = uid.isEmpty() ? nullptr : get_publishing_accounts().get_account_by_uid(uid);
    if (account && account->account_type == QLatin1String("wp")) {
        // Title and comment_open are not prefilled; on success both come back in entry and replace
        // the stored values, with the uid unchanged.
        TkqBlogAccountEntry prefill;
        prefill.url = account->url;
        prefill.username = account->username;
        prefill.password = account->password;
        TkqBlogAccountEntry entry;
        if (show_blog_account_dialog(&prefill, page_of(5)->width(), this, entry)) {
            get_publishing_accounts().update_wp_account(
                uid, entry.url, entry.title, entry.username, entry.password, entry.comment_open);
            update_pub_accounts();
            m_settings_need_sync = true;
        }
    }
    // Runs after a cancelled dialog too. Selecting the row fires itemSelectionChanged, which sets
    // Delete's state again; the range test covers a list that is now shorter.
    if (m_pubacc_list && index >= 0 && index < m_pubacc_list->count())
        m_pubacc_list->setCurrentRow(index);
}

void TSettingsForm::delete_pub_account()
{
    if (!m_pubacc_list)
        return;
    m_pubacc_list->setFocus();
    const QString uid = spp_selected_uid(m_pubacc_list);
    if (uid.isEmpty())
        return;
    PTkqPublishingAccount account = get_publishing_accounts().get_account_by_uid(uid);
    // The button's rule holds for any caller: no unknown uid, no account of
    // the program's own service.
    if (!account || account->account_type == QLatin1String("vellomar"))
        return;
    // Must come before the refill, which reads the stored accounts and would otherwise show the
    // removed one again.
    get_publishing_accounts().remove_account(uid);
    update_pub_accounts();
    m_settings_need_sync = true;
}
