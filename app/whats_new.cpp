/*
 * Decides whether an upgrade from an early build calls for the dialog, and shows it. The record
 * caches the stored build number; check_for_whatsnew compares it with the running build and sets a
 * flag, and show_whatsnew consumes that flag and queues the form, so the check has to come first.
 * A mutex guards the cached number and the flag. The form creates its controls in do_init and lays
 * them out in do_ppi_changed.
 */
#include "app/whats_new.h"

#include "app/update_check.h"
#include "core/delay.h"
#include "core/fonts.h"
#include "core/info_store.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/singleton_holder.h"
#include "core/system_info.h"
#include "sync/user_mgr.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/theme_color.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

#include <memory>

namespace {

const QString kWhatsNewKey = QStringLiteral("last_installed_ver");
// Builds up to this one predate the feature the dialog presents.
constexpr int kWhatsNewLastEarlyBuild = 37;
constexpr int kWhatsNewShowDelayMs = 1000;
const QString kWhatsNewTheme = QStringLiteral("light");

TkqSingletonHolder<TkqWhatsNew> &whats_new_holder()
{
    static TkqSingletonHolder<TkqWhatsNew> holder;
    return holder;
}

int whats_new_program_build()
{
    return int(update_build_number(exe_build_number()));
}

int whats_new_stored_ver()
{
    TkqInfoStore *store = info_store();
    // Without a store the answer is the same 0 as for a missing entry, and 0 counts as an early
    // build.
    return store ? store->load_info_int(kWhatsNewKey, 0) : 0;
}

void whats_new_run_dialog()
{
    const std::unique_ptr<TWhatsNewForm> form(TkqBaseForm::CreateWithParentForm<TWhatsNewForm>(nullptr));
    if (form->exec() == MR_OK)
        messages().post_message(MSG_WHATS_NEW_ACCEPTED);
}

} // namespace

TkqWhatsNew::TkqWhatsNew(int cur_ver) : m_last_installed_ver(whats_new_stored_ver()), m_cur_ver(cur_ver) {}

bool TkqWhatsNew::check_for_whatsnew()
{
    bool due = false;
    {
        const std::lock_guard guard(m_lock);
        // With 37 stored and 40 running the dialog is due; with 38 stored it is not, nor with 37
        // stored and 37 running.
        due = m_last_installed_ver <= kWhatsNewLastEarlyBuild && m_last_installed_ver < m_cur_ver;
        m_should_show_whatsnew = due;
    }
    // Called after the guard's scope ends, because register_cur_ver locks the same non-recursive
    // mutex and would deadlock inside it.
    if (due)
        register_cur_ver();
    return due;
}

void TkqWhatsNew::register_cur_ver()
{
    // The store is written outside the lock, so readers of the record do not wait for it. Without
    // a store only the cached number moves on, and that lasts no longer than the record.
    if (TkqInfoStore *store = info_store())
        store->save_info(kWhatsNewKey, m_cur_ver);
    const std::lock_guard guard(m_lock);
    m_last_installed_ver = m_cur_ver;
}

void TkqWhatsNew::show_whatsnew()
{
    {
        const std::lock_guard guard(m_lock);
        if (!m_should_show_whatsnew)
            return;
        // Cleared under the lock that tested it, so of two callers only one queues the dialog.
        m_should_show_whatsnew = false;
    }
    delay().run([] { whats_new_run_dialog(); }, kWhatsNewShowDelayMs);
}

bool TkqWhatsNew::should_show_whatsnew() const
{
    const std::lock_guard guard(m_lock);
    return m_should_show_whatsnew;
}

int TkqWhatsNew::last_installed_ver() const
{
    const std::lock_guard guard(m_lock);
    return m_last_installed_ver;
}

void init_whats_new(std::optional<int> cur_ver)
{
    const int build = cur_ver ? *cur_ver : whats_new_program_build();
    whats_new_holder().get([build] { return std::make_shared<TkqWhatsNew>(build); });
    // Looks the record up at each call instead of capturing it, so the hook holds no reference to
    // a record that free_whats_new has dropped.
    set_cur_ver_recorder([] { get_whats_new().register_cur_ver(); });
}

TkqWhatsNew &get_whats_new()
{
    return whats_new_holder().get([] { return std::make_shared<TkqWhatsNew>(whats_new_program_build()); });
}

void free_whats_new()
{
    // The hook goes first: a token save after the reset would otherwise reach get_whats_new and
    // ask for a new record.
    set_cur_ver_recorder({});
    whats_new_holder().reset();
}

// --- The dialog ---

TWhatsNewForm::TWhatsNewForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form)
{
    // The picture is drawn for a white page, whatever the current theme.
    set_fixed_theme(kWhatsNewTheme);
    resize(420, 360);
}

TWhatsNewForm::~TWhatsNewForm()
{
    do_uninit();
}

void TWhatsNewForm::do_init()
{
    set_caption(lang_res().get(QStringLiteral("whatsnew")));
    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("m_image"));
    m_btn_try = add_button(lang_res().get(QStringLiteral("whatsnew_try")), true, false);
    // Themed here in the fixed light colours, not by the base in the current ones.
    remove_button(m_btn_try);
    m_btn_try->setParent(this);
    m_btn_try->set_modal_result(MR_OK);
    m_btn_try->setFocusPolicy(Qt::TabFocus);
    m_btn_try->show();
    // Both steps need the button: without it the first colours only the window parts and the
    // second returns at once.
    do_theme_changed();
    do_ppi_changed();
}

void TWhatsNewForm::do_uninit()
{
    delete m_btn_try;
    m_btn_try = nullptr;
    delete m_image;
    m_image = nullptr;
}

void TWhatsNewForm::do_theme_changed()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    const TColor white = qcolor_to_tcolor(QColor(Qt::white));
    if (TkqCloseButton *close = close_button()) {
        close->set_color(white);
        close->set_parent_color(white);
    }
    if (QLabel *caption = caption_label()) {
        QPalette cap = caption->palette();
        cap.setColor(QPalette::Window, Qt::white);
        caption->setPalette(cap);
    }
    if (!m_btn_try)
        return;
    const TkqColor *light = colors().theme(kWhatsNewTheme);
    if (!light)
        return;
    m_btn_try->set_parent_color(white);
    m_btn_try->set_color(light->button_hover_background());
    m_btn_try->set_font_color(light->button_hover_text());
    // Hover repeats the normal colours, so only a press changes the button's look.
    m_btn_try->set_mouseover_color(light->button_hover_background());
    m_btn_try->set_mouseover_text_color(light->button_hover_text());
    m_btn_try->set_mousedown_color(light->button_mousedown_background());
    m_btn_try->set_mousedown_text_color(light->button_mousedown_text());
}

void TWhatsNewForm::do_place_controls()
{
    do_ppi_changed();
}

void TWhatsNewForm::do_ppi_changed()
{
    if (!m_btn_try)
        return;
    register_image_resources();
    const QPixmap pixmap = TkqImages::load_image(QStringLiteral("whatsnew"), this, true);
    m_image->setPixmap(pixmap);
    // Logical pixels, so a picture 720 pixels wide with a device ratio of 2 takes 360. A picture
    // that failed to load leaves a blank area of the scaled default size.
    const QSize image_size = pixmap.isNull() ? QSize(scale(360), scale(200)) : pixmap.deviceIndependentSize().toSize();
    const int client_width = image_size.width() + scale(60);
    m_image->setGeometry((client_width - image_size.width()) / 2, scale(50), image_size.width(), image_size.height());

    QFont font = m_btn_try->font();
    set_default_ui_font(font);
    font.setPointSize(scale_font_size(11));
    m_btn_try->setFont(font);
    const int button_width = m_btn_try->should_width() + scale(40);
    // QRect::bottom() is the last row inside, hence the + 1. At a scale of 1 with the 360 by 200
    // default, the picture ends at 250, the button spans 280 to 310 and the window is 420 by 340.
    m_btn_try->setGeometry(
        (client_width - button_width) / 2, m_image->geometry().bottom() + 1 + scale(30), button_width, scale(30));
    resize(client_width, m_btn_try->geometry().bottom() + 1 + scale(30));
}

#include "moc_whats_new.cpp"
