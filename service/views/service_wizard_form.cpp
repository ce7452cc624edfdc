/*
 * Leads the user through four steps, app and name, scope, permission and setup, and keeps the
 * choices in m_options. build_step() draws the current step from m_options, and collect_step()
 * must write the controls back before a redraw, which replaces them. next_step() checks locked
 * folders and saves after the permission step; an edit then closes, while a new connection goes on
 * to setup. run_service_wizard() calls setup() before exec() and revokes a new connection that the
 * user did not finish. m_busy marks an open box or unlock prompt, during which the form can be
 * neither continued nor closed.
 */
#include "service/views/service_wizard_form.h"

#include "core/lang_res.h"
#include "core/user_mgr.h"
#include "library/groups.h"
#include "service/local_service.h"
#include "service/service_hooks.h"
#include "service/views/service_controls.h"
#include "service/views/service_setup_texts.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/colors.h"
#include "ui/kit_timer.h"
#include "ui/main_form.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QLineEdit>

namespace {

QString wizard_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// A function-local static is created on first use and returned by reference, so the setter and the
// wizard share the same object.
std::function<void(TServiceWizardForm *)> &wizard_observer()
{
    static std::function<void(TServiceWizardForm *)> observer;
    return observer;
}

// Text keys for the setup step of one app. The members point to literals, so the struct can be
// copied and returned freely.
struct TkqWizardClientTexts {
    const char *client;
    const char *instruction;
    const char *warning;
};

const TkqWizardClientTexts kWizardClientTexts[] = {
    {"claudecode", "connections_cli_instruction", "connections_command_warning"},
    {"codex", "connections_codex_instruction", "connections_key_warning"},
    {"cursor", "connections_link_instruction", "connections_key_warning"},
    {"vscode", "connections_link_instruction", "connections_key_warning"},
    {"workbuddy", "connections_workbuddy_instruction", "connections_key_warning"},
    {"doubaowork", "connections_doubaowork_instruction", "connections_key_warning"},
    {"qoderwork", "connections_qoderwork_instruction", "connections_key_warning"},
    {"cherrystudio", "connections_cherrystudio_instruction", "connections_key_warning"},
    {"trae", "connections_trae_instruction", "connections_key_warning"},
};

// An app without a row gets the manual instructions, so the setup step has texts for any client id
// found in a record.
TkqWizardClientTexts wizard_client_texts(const QString &client)
{
    for (const TkqWizardClientTexts &texts : kWizardClientTexts) {
        if (client == QLatin1String(texts.client))
            return texts;
    }
    return {"other", "connections_manual_instruction", "connections_key_warning"};
}

} // namespace

TServiceWizardForm::TServiceWizardForm(QWidget *owner, QWidget *parent_form, TkqLocalService *service)
    : TkqBaseForm(owner, parent_form), m_service(service)
{
}

TServiceWizardForm::~TServiceWizardForm()
{
    // The timer's callback holds the form, so it has to be gone before the members are destroyed.
    do_uninit();
}

// Builds the frame of the wizard: the page that redraws itself for each step, and three buttons
// that stay for the form's whole life. No step is drawn here; setup() does that once the options
// are known.
void TServiceWizardForm::do_init()
{
    set_caption(wizard_text("connections_title"));
    m_clients = wizard_clients();
    m_body = TkqBaseView::Create<TkqServicePage>(this, this);
    m_body->on_build = [this] { build_step(); };
    m_back = add_button(wizard_text("connections_back"), false, false);
    m_cancel = add_button(wizard_text("btn_cancel"), false, true);
    m_next = add_button(wizard_text("connections_next"), true, false);
    // do_place_controls() positions these in the form's coordinates, so the form has to be their
    // direct parent.
    for (TkqButton *button : {m_back, m_cancel, m_next})
        button->setParent(this);
    // Deferred, because the step change rebuilds the page and may open boxes, which should not
    // happen inside the button's own click.
    m_back->OnClick = [this](QObject *) { m_body->defer([this] { previous_step(); }); };
    m_cancel->OnClick = [this](QObject *) {
        if (!m_busy)
            close_with(MR_CANCEL);
    };
    m_next->OnClick = [this](QObject *) { m_body->defer([this] { next_step(); }); };
    m_timer = std::make_unique<TkqKitTimer>(1000, [this] { on_timer(); });
    // Last, as sizing the form also places the page and buttons created above.
    do_ppi_changed();
}

void TServiceWizardForm::do_uninit()
{
    if (m_timer)
        m_timer->set_enabled(false);
    m_timer.reset();
}

void TServiceWizardForm::do_theme_changed()
{
    if (m_body)
        m_body->theme_changed();
}

// Chooses the form's height for a given height of the work area. Unscaled, a work area of 720
// leaves 590 after taking off 130 and gives the full 590; 600 gives 600 - 40 = 560; 380 would give
// 340 and is raised to the minimum of 360.
int service_wizard_height(int work, const std::function<int(int)> &scale)
{
    if (work - scale(130) >= scale(590))
        return scale(590);
    return std::clamp(work - scale(40), scale(360), scale(590));
}

void TServiceWizardForm::do_ppi_changed()
{
    // Goes by the main window's screen when there is one. With no screen at all it assumes 720,
    // which is enough for the full height.
    const QScreen *screen = main_form() && main_form()->screen() ? main_form()->screen() : this->screen();
    const int work = screen ? screen->availableGeometry().height() : scale(720);
    resize(scale(620), service_wizard_height(work, [this](int px) { return scale(px); }));
    place_controls();
}

void TServiceWizardForm::do_place_controls()
{
    // A layout can be asked for before do_init() has created the page.
    if (!m_body)
        return;
    const int top = real_top() + scale(6);
    const int bar = scale(64);
    // Leaves one pixel free on each side and keeps the height from going negative in a very small
    // form.
    m_body->setGeometry(1, top, width() - 2, std::max(0, height() - bar - top));
    const QSize standard = button_size();
    // Buttons share the standard height but widen for a long caption, so translated texts fit.
    auto size_of = [&](TkqButton *button) {
        return QSize(std::max(standard.width(), button->should_width()), standard.height());
    };
    const int y = height() - bar + (bar - standard.height()) / 2;
    const QSize next = size_of(m_next);
    // Placed from the right edge inwards: Cancel's position depends on the width of Next, so the
    // order matters.
    m_next->setGeometry(width() - scale(30) - next.width(), y, next.width(), next.height());
    const QSize cancel = size_of(m_cancel);
    m_cancel->setGeometry(m_next->x() - scale(10) - cancel.width(), y, cancel.width(), cancel.height());
    const QSize back = size_of(m_back);
    m_back->setGeometry(scale(30), y, back.width(), back.height());
}

// The timer runs from the moment the form is shown. Focus is deferred because focus_step() needs
// visible controls.
void TServiceWizardForm::showEvent(QShowEvent *event)
{
    TkqBaseForm::showEvent(event);
    m_timer->set_enabled(true);
    m_body->defer([this] { focus_step(); });
}

// Plain Escape cancels, and with Shift, Ctrl or Alt it goes to the base class. While busy it is
// still accepted but does nothing, so the base class cannot act on it.
void TServiceWizardForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape &&
        !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        event->accept();
        if (!m_busy)
            close_with(MR_CANCEL);
        return;
    }
    TkqBaseForm::keyPressEvent(event);
}

// Keeps the base class from closing the form while confirm_locks() or an unlock is still waiting
// for an answer and will use the form afterwards.
void TServiceWizardForm::reject()
{
    if (!m_busy)
        TkqBaseForm::reject();
}

// The timer stops first, so a tick cannot try to close the form a second time.
void TServiceWizardForm::close_with(int result)
{
    m_timer->set_enabled(false);
    done(result);
}

// Compares with the account stored by setup(), so signing out or switching users makes the form
// invalid for good unless the same user returns.
bool TServiceWizardForm::valid_account() const
{
    return !m_account.isEmpty() && user_mgr().signed_in() && user_mgr().user_id() == m_account;
}

// Fills the options from an existing record or with defaults for a new connection, then draws the
// first step. Has to follow do_init(), since it draws into m_body. With setup_only the form shows
// the setup step whatever step was passed.
void TServiceWizardForm::setup(const TkqJson *initial, int step, bool setup_only, const QString &preset_group)
{
    m_account = user_mgr().signed_in() ? user_mgr().user_id() : QString();
    try {
        // Filled in locals and moved together, so after a failure the choices and their
        // generations still belong to each other.
        TkqJson generations;
        TkqJson choices = m_service->folder_choices(generations);
        m_choices = std::move(choices);
        m_generations = std::move(generations);
    } catch (...) {
    }
    m_names = folder_names(m_choices);
    if (initial && initial->is_object()) {
        // Three copies with different roles: m_initial stays as it was and is handed to
        // save_connection() beside the edits, m_record is what the setup step reads, and m_options
        // takes the changes.
        m_initial = *initial;
        m_record = *initial;
        m_options = *initial;
        // A record without these fields still gets a scope and a client, on which the later steps
        // depend.
        if (!m_options.contains("scope_kind"))
            m_options["scope_kind"] = "folders";
        if (!m_options.contains("client"))
            m_options["client"] = "other";
    } else {
        // A null m_initial is what marks a new connection in the rest of the form.
        m_initial = nullptr;
        m_record = nullptr;
        m_options = TkqJson{{"name", ""}, {"client", "other"}, {"access", "read"}};
        // A wizard started for one folder begins with that folder chosen; otherwise the whole
        // library is proposed.
        if (!preset_group.isEmpty()) {
            m_options["scope_kind"] = "folders";
            m_options["groups"] = TkqJson::array({preset_group.toStdString()});
        } else {
            m_options["scope_kind"] = "all";
            m_options["groups"] = TkqJson::array();
        }
        m_options["include_subfolders"] = true;
        m_options["include_locked"] = false;
        m_options["allow_create_folders"] = false;
        m_options["allow_move_folders"] = false;
    }
    // The picker works with one folder, so the first of the list is taken. An empty list or an
    // entry that is not text leaves nothing selected.
    const TkqJson *list = json_array(&m_options, "groups");
    m_folder = list && !list->empty() && list->front().is_string()
                   ? QString::fromStdString(list->front().get<std::string>())
                   : QString();
    // The whole library includes its subfolders by nature, so the box starts ticked if the user
    // then changes to a single folder.
    m_subfolders = json_string(&m_options, "scope_kind") == QLatin1String("all")
                       ? true
                       : json_bool(&m_options, "include_subfolders", true);
    m_include_locked = json_bool(&m_options, "include_locked", false);
    m_setup_only = setup_only;
    m_initial_step = step;
    m_step = setup_only ? 3 : step;
    refresh_step();
}

// Does not call collect_step(), so entries on the current step that have not been collected are
// lost.
void TServiceWizardForm::show_step(int step)
{
    m_step = step;
    refresh_step();
}

// The rebuild has to come first: update_next() reads the new controls, and update_status() needs
// the index that the setup step stores.
void TServiceWizardForm::refresh_step()
{
    m_body->set_top_offset(0);
    m_body->rebuild();
    update_buttons();
    update_next();
    update_status();
}

// Back is hidden at the step where an edit began. An edit opened at step 1 has no Back there but
// gets it at step 2; one opened at step 2 has none. A new connection can go back from both.
void TServiceWizardForm::update_buttons()
{
    const char *next = "connections_next";
    if (m_setup_only)
        next = "connections_close";
    else if (m_step == 3)
        next = "connections_done";
    else if (m_step == 2 && !m_initial.is_null())
        next = "connections_save";
    m_next->set_caption(wizard_text(next));
    m_back->setVisible((m_step == 1 || m_step == 2) && (m_initial.is_null() || m_step != m_initial_step));
    m_cancel->setVisible(!m_setup_only);
    // The captions just set can change the buttons' widths.
    place_controls();
}

// Decides whether Next is enabled and is asked again when the click is carried out. The last step
// comes before the test of the service, so the user can still finish if it has been turned off.
bool TServiceWizardForm::can_continue() const
{
    if (!valid_account() || m_busy)
        return false;
    if (m_step == 3)
        return true;
    if (!m_service->enabled())
        return false;
    switch (m_step) {
    case 0: {
        // Before the name field exists, the stored name is judged instead. Spaces at the ends do
        // not count, and the name must have 1 to 80 characters.
        const QString name = (m_name ? m_name->text() : json_string(&m_options, "name")).trimmed();
        return !name.isEmpty() && name.size() <= 80;
    }
    case 1:
        // Either the whole library or one chosen folder. The picker is not built for the whole
        // library, so it can be null.
        return (m_all && m_all->isChecked()) || (m_picker && !m_picker->selected().isEmpty());
    case 2:
        // Write access needs the extra tick of consent; read access does not.
        return (m_read && m_read->isChecked()) || (m_ack && m_ack->isChecked());
    default:
        return false;
    }
}

void TServiceWizardForm::update_next()
{
    m_next->setEnabled(can_continue());
}

// Changes the one line of text in place, so the page need not be rebuilt every second. A failed
// query leaves the previous text standing.
void TServiceWizardForm::update_status()
{
    if (m_step != 3 || !m_record.is_object() || m_status_item < 0 || !valid_account())
        return;
    try {
        const TkqJson usage = m_service->usage(json_string(&m_record, "id"));
        if (connection_confirmed(m_record, usage))
            m_body->set_text(m_status_item,
                             wizard_text("connections_connected"),
                             colors().sheet_card_selected_focus_background());
        else
            m_body->set_text(m_status_item, wizard_text("connections_waiting"), clNone);
    } catch (...) {
    }
}

// Follows changes outside the form: the service being turned off, the app's first use, or another
// account. If the account no longer fits while a box is open, the form waits and closes on a tick
// after the box is gone.
void TServiceWizardForm::on_timer()
{
    if (valid_account()) {
        update_next();
        update_status();
    } else if (!m_busy) {
        close_with(MR_CANCEL);
    }
}

// Writes the controls of the current step into m_options. A null control means it was not drawn,
// so the value kept from earlier stands.
void TServiceWizardForm::collect_step()
{
    if (m_step == 0 && m_name) {
        m_options["name"] = m_name->text().trimmed().toStdString();
    } else if (m_step == 1 && m_all) {
        // Each of these three exists for just one kind of scope. The members keep the answer for
        // the other kind, so it returns when the user switches back.
        if (m_picker)
            m_folder = m_picker->selected();
        if (m_recursive)
            m_subfolders = m_recursive->isChecked();
        if (m_locked)
            m_include_locked = m_locked->isChecked();
        const bool all = m_all->isChecked();
        m_options["scope_kind"] = all ? "all" : "folders";
        m_options["groups"] = !all && !m_folder.isEmpty() ? TkqJson::array({m_folder.toStdString()}) : TkqJson::array();
        // Stored for the whole library alone, while m_include_locked still remembers the tick
        // during a change to one folder.
        m_options["include_locked"] = all && m_include_locked;
        m_options["include_subfolders"] = all || m_subfolders;
    } else if (m_step == 2 && m_write) {
        m_options["access"] = m_write->isChecked() ? "read_write" : "read";
        // A box that is missing or disabled counts as no. Read access draws neither box, so going
        // on from that page clears both permissions.
        m_options["allow_create_folders"] =
            m_create_folders && m_create_folders->isEnabled() && m_create_folders->isChecked();
        m_options["allow_move_folders"] = m_move_folders && m_move_folders->isEnabled() && m_move_folders->isChecked();
    }
}

// Moves one step on, or saves after the last choice. The conditions are checked again because the
// call was deferred and the account or the service may have changed since the click.
void TServiceWizardForm::next_step()
{
    if (!can_continue())
        return;
    if (m_step == 3) {
        m_finished = true;
        close_with(MR_OK);
        return;
    }
    collect_step();
    if (m_step == 0) {
        m_step = 1;
        refresh_step();
        focus_step();
        return;
    }
    // Asked after the scope and again before saving, as locks can change in between. Folders
    // already confirmed are not asked about twice.
    if (!confirm_locks())
        return;
    if (m_step == 1) {
        m_step = 2;
        refresh_step();
        focus_step();
        return;
    }
    const bool editing = m_initial.is_object();
    QString id;
    try {
        // A new connection passes an empty id and no initial record. m_generations comes from the
        // same call as the folder list the user chose from.
        id = m_service->save_connection(editing ? json_string(&m_initial, "id") : QString(),
                                        m_options,
                                        editing ? &m_initial : nullptr,
                                        m_generations);
    } catch (...) {
        action_failed();
        // The form stays on this step with its options, so the user can try again or cancel.
        return;
    }
    // The setup step needs the record as the service stored it. If it cannot be found, m_record
    // stays null, and that step shows the service's status in place of a configuration.
    m_record = nullptr;
    try {
        for (const TkqJson &record : m_service->grants()) {
            if (json_string(&record, "id") == id)
                m_record = record;
        }
    } catch (...) {
    }
    // An existing connection is already set up in its app, so an edit ends here.
    if (editing) {
        m_finished = true;
        close_with(MR_OK);
        return;
    }
    // From here until the last step is confirmed, closing the form makes run_service_wizard()
    // revoke the connection.
    m_created = true;
    m_step = 3;
    refresh_step();
    focus_step();
}

// There is no way back from the setup step, because the connection has already been saved.
void TServiceWizardForm::previous_step()
{
    if (m_busy || m_step == 0 || m_step == 3)
        return;
    collect_step();
    --m_step;
    // A new connection starts its first step afresh. This follows collect_step() and the
    // decrement, so nothing collected can overwrite it.
    if (m_initial.is_null() && m_step == 0) {
        m_options["client"] = "other";
        m_options["name"] = "";
    }
    refresh_step();
    focus_step();
}

// Repeats until the folders in scope are both confirmed and unlocked, because either can change
// while a box is open. With one locked folder, the first round asks for consent, the second finds
// it confirmed and has it unlocked, and the third finds nothing locked and returns true. Refusal,
// failure or a changed account returns false.
bool TServiceWizardForm::confirm_locks()
{
    for (;;) {
        if (!valid_account())
            return false;
        QSet<QString> ids;
        try {
            // When editing, the service also gets the earlier record to compare with the new
            // options.
            ids = m_service->connection_locks(&m_options, m_initial.is_object() ? &m_initial : nullptr);
        } catch (...) {
            action_failed();
            return false;
        }
        bool all_confirmed = true;
        for (const QString &id : std::as_const(ids))
            all_confirmed = all_confirmed && m_confirmed_locks.contains(id);
        if (!all_confirmed) {
            // Marks the form busy for as long as the box is open; update_next() then disables
            // Next, and Escape and Cancel are ignored.
            m_busy = true;
            update_next();
            const bool yes = service_confirm_box(this,
                                                 wizard_text("service_locked_scope_warning"),
                                                 wizard_text("service_locked_scope_detail"),
                                                 wizard_text("service_authorize"));
            m_busy = false;
            update_next();
            if (!yes || !valid_account())
                return false;
            // Remembers exactly the folders that were asked about. One that comes into scope later
            // is missing here and brings the question back.
            m_confirmed_locks.unite(ids);
            continue;
        }
        QStringList locked;
        for (const QString &id : std::as_const(ids)) {
            if (groups().group_real_locked(id))
                locked.append(id);
        }
        if (locked.isEmpty())
            return true;
        // A QSet has no fixed order, so sorting makes the prompts come in the same order each
        // time.
        locked.sort();
        m_busy = true;
        update_next();
        const bool unlocked = unlock_service_folders(locked);
        m_busy = false;
        update_next();
        if (!unlocked)
            return false;
    }
}

// Puts the focus on the control that matters in this step, or on Next if that control is missing,
// disabled or hidden. Does nothing before the form is visible.
void TServiceWizardForm::focus_step()
{
    if (!isVisible())
        return;
    QWidget *target = nullptr;
    switch (m_step) {
    case 0:
        target = m_name;
        break;
    case 1:
        // The cast gives both branches of the conditional the same type, which the two widget
        // classes would not have by themselves.
        target = m_all && m_all->isChecked() ? static_cast<QWidget *>(m_all) : m_picker;
        break;
    case 2:
        target = m_write && m_write->isChecked() ? m_write : m_read;
        break;
    case 3:
        target = m_copy;
        break;
    }
    if (!target || !target->isEnabled() || !target->isVisible())
        target = m_next;
    target->setFocus(Qt::OtherFocusReason);
}

// The rebuild discards the old controls, so these pointers must not outlive it. Null also tells
// collect_step() and can_continue() that a control is not on the page.
void TServiceWizardForm::clear_step_controls()
{
    m_name = nullptr;
    m_all = m_pick = m_read = m_write = nullptr;
    m_locked = m_recursive = m_ack = m_create_folders = m_move_folders = nullptr;
    m_picker = nullptr;
    m_copy = nullptr;
    m_status_item = -1;
}

QString TServiceWizardForm::client() const
{
    const QString id = json_string(&m_options, "client");
    return id.isEmpty() ? QStringLiteral("other") : id;
}

// Read from the service on each use and not kept, so a copy or install takes the configuration as
// it is at that moment. Empty if there is no saved record, the account has changed or the query
// fails.
QString TServiceWizardForm::current_configuration()
{
    if (!m_record.is_object() || !valid_account())
        return {};
    try {
        return m_service->configuration(json_string(&m_record, "id"));
    } catch (...) {
        return {};
    }
}

// The page's build callback. It resets the control pointers, draws the step's title and hands on
// the position below it.
void TServiceWizardForm::build_step()
{
    clear_step_controls();
    TkqServicePage *page = m_body;
    const int left = page->sp(30);
    const int width = page->width() - page->sp(60);
    static const char *const titles[] = {
        "connections_choose_app", "connections_choose_scope", "connections_choose_permission", "connections_setup"};
    const int y =
        page->add_text(left, page->sp(6), width, wizard_text(titles[std::clamp(m_step, 0, 3)]), 16) + page->sp(14);
    switch (m_step) {
    case 0:
        build_app_step(left, width, y);
        break;
    case 1:
        build_scope_step(left, width, y);
        break;
    case 2:
        build_permission_step(left, width, y);
        break;
    default:
        build_setup_step(left, width, y);
        break;
    }
}

// Draws the apps in two columns with the name field below. A named app fills in the name and moves
// on by itself; "other" waits for the user to type one.
void TServiceWizardForm::build_app_step(int left, int width, int y)
{
    TkqServicePage *page = m_body;
    const int e = page->add_text(left, y, width, wizard_text("connections_choose_app_detail"), 11, true);
    const int column = (width - page->sp(10)) / 2;
    for (int i = 0; i < m_clients.size(); ++i) {
        // Even indexes go left and odd ones right, with i / 2 as the row: index 3 is the
        // right-hand button of the second row, 52 below the first.
        const int x = left + (column + page->sp(10)) * (i % 2);
        const int top = e + page->sp(14) + page->sp(52) * (i / 2);
        page->add_button(
            QStringLiteral("client:") + m_clients[i],
            client_display_name(m_clients[i]),
            x,
            top,
            [this, i](TkqButton *) {
                // The keys typed straight after the click come before the
                // deferred call: the name field takes them from now on.
                if (m_clients[i] == QLatin1String("other") && m_name)
                    m_name->setFocus(Qt::OtherFocusReason);
                m_body->defer([this, i] { on_client(i); });
            },
            false,
            clNone,
            column,
            page->sp(42));
    }
    const int n = int(m_clients.size());
    // Rounds the number of rows up, so that nine apps take five rows and the label starts 5 * 52
    // below the first button's top.
    const int label = page->add_text(left,
                                     e + page->sp(14) + page->sp(52) * ((n + 1) / 2) + page->sp(6),
                                     width,
                                     wizard_text("connections_name"),
                                     11);
    const int field = label + page->sp(6);
    m_name = page->add_edit(QStringLiteral("name"),
                            QRect(left, field, width, page->sp(30)),
                            json_string(&m_options, "name"),
                            wizard_text("connections_name_hint"),
                            80,
                            [this] { update_next(); });
    page->add_text(left, field + page->sp(44), width, wizard_text("connections_local_only"), 11, true);
}

// Draws both choices, but just the controls that belong to the chosen one. Changing the choice
// therefore needs a redraw, which on_scope() starts.
void TServiceWizardForm::build_scope_step(int left, int width, int y)
{
    TkqServicePage *page = m_body;
    const int indent = page->sp(22);
    const bool all = json_string(&m_options, "scope_kind") == QLatin1String("all");
    const int e = page->add_text(left, y, width, json_string(&m_options, "name"), 11, true);
    m_all = page->add_radio(QStringLiteral("all"),
                            wizard_text("connections_all"),
                            left,
                            e + page->sp(14),
                            width,
                            all,
                            [this](TkqRadioButton *) { on_scope(true); });
    const int hint =
        page->add_text(left + indent, e + page->sp(40), width - indent, wizard_text("connections_all_hint"), 11, true);
    const int pick_top = hint + page->sp(10);
    m_pick = page->add_radio(QStringLiteral("pick"),
                             wizard_text("connections_one_folder"),
                             left,
                             pick_top,
                             width,
                             !all,
                             [this](TkqRadioButton *) { on_scope(false); });
    int v =
        page->add_text(
            left + indent, pick_top + page->sp(26), width - indent, wizard_text("connections_folder_hint"), 11, true) +
        page->sp(12);
    if (!all) {
        m_picker = TkqBaseView::Create<TkqServiceFolderPicker>(page, this);
        m_picker->on_change = [this] { update_next(); };
        m_picker->on_unlock = [this](const QString &folder, const QStringList &locked) { on_unlock(folder, locked); };
        page->add_control(QStringLiteral("picker"), m_picker, QRect(left, v, width, page->sp(190)));
        // The folders have to be loaded before one of them can be selected.
        m_picker->load(m_choices);
        if (!m_folder.isEmpty())
            m_picker->select(m_folder);
        v += page->sp(190) + page->sp(12);
        m_recursive = page->add_check(QStringLiteral("recursive"),
                                      wizard_text("service_include_subfolders"),
                                      left,
                                      v,
                                      width,
                                      m_subfolders,
                                      [this](TkqCheckBox *) { update_next(); });
        v += page->sp(24) + page->sp(12);
        // The picker shows one folder and collect_step() stores one, so for a connection with
        // several the user is told about it here.
        const TkqJson *initial_groups = m_initial.is_object() ? json_array(&m_initial, "groups") : nullptr;
        if (initial_groups && initial_groups->size() > 1)
            v = page->add_text(left, v, width, wizard_text("connections_legacy_scope"), 11, true) + page->sp(12);
    } else {
        m_locked = page->add_check(QStringLiteral("locked"),
                                   wizard_text("connections_include_locked"),
                                   left + indent,
                                   v,
                                   width - indent,
                                   m_include_locked,
                                   [this](TkqCheckBox *) { update_next(); });
        v += page->sp(24) + page->sp(16);
    }
    page->add_text(left + indent, v, width - indent, wizard_text("connections_excluded"), 11, true);
}

// Write access brings a warning, a consent box and sometimes folder permissions; read access needs
// none of them. on_permission() redraws the step when the choice changes.
void TServiceWizardForm::build_permission_step(int left, int width, int y)
{
    TkqServicePage *page = m_body;
    const int indent = page->sp(22);
    const bool write = json_string(&m_options, "access") == QLatin1String("read_write");
    const bool all = json_string(&m_options, "scope_kind") == QLatin1String("all");
    const int e = page->add_text(left, y, width, scope_text(m_options, m_names), 11, true);
    m_read = page->add_radio(QStringLiteral("read"),
                             wizard_text("service_read_only"),
                             left,
                             e + page->sp(16),
                             width,
                             !write,
                             [this](TkqRadioButton *) { on_permission(false); });
    const int read_detail = page->add_text(
        left + indent, e + page->sp(42), width - indent, wizard_text("connections_read_detail"), 11, true);
    const int write_top = read_detail + page->sp(12);
    m_write = page->add_radio(QStringLiteral("write"),
                              wizard_text("service_read_write"),
                              left,
                              write_top,
                              width,
                              write,
                              [this](TkqRadioButton *) { on_permission(true); });
    int a = page->add_text(left + indent,
                           write_top + page->sp(26),
                           width - indent,
                           wizard_text("connections_write_detail"),
                           11,
                           true) +
            page->sp(16);
    if (write) {
        const int warning = page->add_text(
            left, a, width, wizard_text(all ? "connections_write_all_warning" : "connections_write_warning"), 11);
        const int ack_top = warning + page->sp(8);
        // Starts unticked on every build, so consent is given anew each time the step is drawn and
        // is not stored in the options.
        m_ack = page->add_check(QStringLiteral("ack"),
                                wizard_text("connections_understand"),
                                left,
                                ack_top,
                                width,
                                false,
                                [this](TkqCheckBox *) { update_next(); });
        a = ack_top + page->sp(24) + page->sp(12);
        const TkqJson *list = json_array(&m_options, "groups");
        // True for a scope of exactly one group with the id "0".
        const bool inbox_only = list && list->size() == 1 && list->front() == "0";
        // Creating and moving folders is offered when the scope reaches below the chosen folder,
        // and not for the single group above. Otherwise the boxes stay null and collect_step()
        // stores both as false.
        if (json_bool(&m_options, "include_subfolders", true) && !inbox_only) {
            m_create_folders =
                page->add_check(QStringLiteral("create_folders"),
                                wizard_text(all ? "service_allow_create_all_folders" : "service_allow_create_folders"),
                                left,
                                a,
                                width,
                                json_bool(&m_options, "allow_create_folders", false),
                                [this](TkqCheckBox *) { update_next(); });
            m_move_folders = page->add_check(QStringLiteral("move_folders"),
                                             wizard_text("service_allow_move_folders"),
                                             left,
                                             a + page->sp(28),
                                             width,
                                             json_bool(&m_options, "allow_move_folders", false),
                                             [this](TkqCheckBox *) { update_next(); });
            a = page->add_text(left + indent,
                               a + page->sp(56),
                               width - indent,
                               wizard_text("service_move_folders_detail"),
                               11,
                               true) +
                page->sp(12);
        }
    }
    page->add_text(left, a, width, wizard_text("connections_data_warning"), 11, true);
}

// Shows how to enter the connection in the chosen app. What can be copied or installed depends on
// the client and on whether a configuration can be read.
void TServiceWizardForm::build_setup_step(int left, int width, int y)
{
    TkqServicePage *page = m_body;
    const QString id = client();
    const QString configuration = current_configuration();
    const TkqWizardClientTexts texts = wizard_client_texts(id);
    const int right = left + width;
    const int e = page->add_text(
        left, y, width, json_string(&m_options, "name") + QLatin1Char('\n') + scope_text(m_options, m_names), 11);
    // The index that the next text will get. The status line has to follow directly, because
    // update_status() later changes the item at this index.
    m_status_item = page->item_count();
    const int status =
        page->add_text(left, e + page->sp(14), width, wizard_text("connections_waiting"), 11, false, true);
    const int instruction = page->add_text(
        left, std::max(e + page->sp(44), status) + page->sp(8), width, wizard_text(texts.instruction), 11);
    int t =
        page->add_text(left, instruction + page->sp(12), width, wizard_text(texts.warning), 11, true) + page->sp(16);
    // These two can be set up through a link, so they get an install button ahead of the settings
    // to copy.
    const bool link_client = id == QLatin1String("cursor") || id == QLatin1String("vscode");
    if (link_client) {
        page->add_button(
            QStringLiteral("install"),
            wizard_text("connections_install"),
            left,
            t,
            [this](TkqButton *) { m_body->defer([this] { install_in_app(); }); },
            true);
        t += page->sp(28) + page->sp(16);
    }
    // For these clients the address and the authorization are entered separately, so each gets its
    // own row and copy button.
    if (wizard_client_texts(id).client == QLatin1String("other") || id == QLatin1String("doubaowork")) {
        for (int i = 0; i < 2; ++i) {
            // Here the value just decides whether the button is enabled. A click reads the
            // configuration again.
            const QString value =
                configuration_field(configuration, i == 0 ? QStringLiteral("url") : QStringLiteral("authorization"));
            TkqButton *button =
                page->add_button(QStringLiteral("copy:%1").arg(i),
                                 wizard_text("connections_copy"),
                                 left,
                                 t,
                                 [this, i](TkqButton *sender) {
                                     // The deferred call finds the button by key, because a
                                     // rebuild in between would leave a captured pointer dangling.
                                     const QString key = m_body->key_of(sender);
                                     m_body->defer([this, i, key] {
                                         const QString field =
                                             configuration_field(current_configuration(),
                                                                 i == 0 ? QStringLiteral("url")
                                                                        : QStringLiteral("authorization"));
                                         copy_text(static_cast<TkqButton *>(m_body->control_by_key(key)), field);
                                     });
                                 });
            page->move_control(button, right - button->width(), t);
            button->setEnabled(!value.isEmpty());
            // The address is shown in full, but the authorization as a fixed row of stars, so the
            // token does not appear on screen.
            const QString shown = i == 0 ? QStringLiteral("URL: ") + configuration_field(configuration, "url")
                                         : QStringLiteral("Authorization: Bearer ********");
            const int bottom = page->add_text(
                left, t + page->sp(5), width - button->width() - page->sp(12), shown, 10, false, false, true);
            t = std::max(t + page->sp(28), bottom) + page->sp(8);
        }
        t += page->sp(8);
    }
    // The text on the page is requested with true and kept as the masked form. The copy button
    // asks again with false, from the configuration current at the click.
    const QString masked = client_setup_text(configuration, id, true);
    if (!masked.isEmpty()) {
        m_copy = page->add_button(
            QStringLiteral("copy"),
            wizard_text(id == QLatin1String("claudecode") ? "connections_copy_command" : "connections_copy_settings"),
            left,
            t,
            [this](TkqButton *) {
                m_body->defer([this] {
                    copy_text(static_cast<TkqButton *>(m_body->control_by_key(QStringLiteral("copy"))),
                              client_setup_text(current_configuration(), client(), false));
                });
            },
            !link_client);
        t += page->sp(28) + page->sp(12);
        const int card = page->add_card(t, left, right);
        const int bottom =
            page->add_text(left + page->sp(14), t + page->sp(12), width - page->sp(28), masked, 10, false, false, true);
        page->finish_card(card, bottom + page->sp(12));
    } else {
        // Without a configuration there is nothing to copy, so the service's status is shown in
        // its place.
        page->add_text(left, t, width, lang_res().get(m_service->status()), 11, true);
    }
}

// An empty text counts as a failure, so the button never says "copied" when nothing was. The
// button may be null if the page no longer has it. The new caption stays until the next rebuild.
void TServiceWizardForm::copy_text(TkqButton *button, const QString &text)
{
    if (!valid_account())
        return;
    if (text.isEmpty() || !copy_to_clipboard_checked(text)) {
        action_failed();
        return;
    }
    if (button)
        button->set_caption(wizard_text("copied"));
}

void TServiceWizardForm::install_in_app()
{
    if (!valid_account())
        return;
    const QString id = client();
    const QString link = client_install_link(current_configuration(), id);
    const QString scheme = id == QLatin1String("cursor") ? QStringLiteral("cursor") : QStringLiteral("vscode");
    // Asks whether a program handles the scheme before opening the link. If any of the three
    // conditions fails, the user is pointed to the manual way.
    if (!link.isEmpty() && url_scheme_registered(scheme) && open_service_url(link))
        return;
    service_ok_box(this, false, wizard_text("connections_app_unavailable"), wizard_text("connections_manual_fallback"));
}

// Takes over the chosen app. collect_step() first saves what is in the name field, so a name typed
// before choosing "other" is kept; a named app replaces it with its own display name.
void TServiceWizardForm::on_client(int index)
{
    if (m_busy || index < 0 || index >= m_clients.size())
        return;
    const QString id = m_clients[index];
    collect_step();
    m_options["client"] = id.toStdString();
    const bool other = id == QLatin1String("other");
    // Choosing "other" changes the name just when it is blank; any other app always sets it.
    if (json_string(&m_options, "name").trimmed().isEmpty() || !other) {
        const QString name = other ? QString() : client_display_name(id);
        m_options["name"] = name.toStdString();
        if (m_name)
            m_name->setText(name);
    }
    if (other) {
        if (m_name)
            m_name->setFocus(Qt::OtherFocusReason);
        update_next();
    } else {
        // The name is now filled in, so the step can be left at once. Deferred, because it
        // rebuilds the page with the app buttons.
        m_body->defer([this] { next_step(); });
    }
}

// Keeps the two radio buttons exclusive and redraws the step for the new scope.
void TServiceWizardForm::on_scope(bool all)
{
    if (m_body->building())
        return;
    TkqRadioButton *chosen = all ? m_all : m_pick;
    // Clearing the other button below can call this again for that button; it is then unchecked,
    // and the call ends here.
    if (!chosen || !chosen->isChecked())
        return;
    if (TkqRadioButton *other = all ? m_pick : m_all)
        other->setChecked(false);
    const char *kind = all ? "all" : "folders";
    // A click on the scope already in force needs no redraw.
    if (json_string(&m_options, "scope_kind") == QLatin1String(kind))
        return;
    // Has to come before the redraw, while the picker and the check boxes of the previous scope
    // still exist to be read.
    collect_step();
    m_options["scope_kind"] = kind;
    // The rebuild would replace the radio button whose handler is still running. The new button of
    // the same key then gets the focus, so keyboard use can go on.
    m_body->defer([this, all] {
        refresh_step();
        if (QWidget *radio = m_body->control_by_key(all ? QStringLiteral("all") : QStringLiteral("pick")))
            radio->setFocus(Qt::OtherFocusReason);
    });
}

void TServiceWizardForm::on_permission(bool write)
{
    if (m_body->building())
        return;
    TkqRadioButton *chosen = write ? m_write : m_read;
    if (!chosen || !chosen->isChecked())
        return;
    if (TkqRadioButton *other = write ? m_read : m_write)
        other->setChecked(false);
    const char *access = write ? "read_write" : "read";
    // Returning here also keeps the consent tick: a redraw for a second click on the same choice
    // would clear it.
    if (json_string(&m_options, "access") == QLatin1String(access))
        return;
    collect_step();
    m_options["access"] = access;
    m_body->defer([this, write] {
        refresh_step();
        if (QWidget *radio = m_body->control_by_key(write ? QStringLiteral("write") : QStringLiteral("read")))
            radio->setFocus(Qt::OtherFocusReason);
    });
}

// Lets the user unlock a folder from within the picker. The work is deferred, since the prompt
// would otherwise open inside the picker's own event.
void TServiceWizardForm::on_unlock(const QString &folder, const QStringList &locked)
{
    if (!m_busy && m_step == 1 && valid_account()) {
        m_body->defer([this, folder, locked] {
            m_busy = true;
            update_next();
            const bool unlocked = unlock_service_folders(locked);
            m_busy = false;
            // The step, the account and the picker are tested again because each can have changed
            // while the prompt was open. m_picker is read afresh for the same reason.
            if (unlocked && m_step == 1 && valid_account() && m_picker) {
                m_picker->update();
                m_picker->expand(folder);
            }
            update_next();
        });
    }
    update_next();
}

void TServiceWizardForm::action_failed()
{
    service_action_failed_box(this);
}

// Runs the wizard and returns true when the user ended it with its final button. The form belongs
// to the unique_ptr and is read after exec(), so closing it must not delete it.
bool run_service_wizard(QWidget *parent, TkqLocalService *service, const TkqJson *record, int step,
                        const QString &preset_group, bool setup_only)
{
    std::unique_ptr<TServiceWizardForm> form(TkqBaseForm::CreateWithParentForm<TServiceWizardForm>(parent, service));
    form->setup(record, step, setup_only, preset_group);
    if (wizard_observer()) {
        TServiceWizardForm *raw = form.get();
        // Runs once the event loop of exec() is going, so the observer sees the open form. With
        // the form as context object, the call is dropped if the form is destroyed first.
        QTimer::singleShot(0, raw, [raw] {
            if (wizard_observer())
                wizard_observer()(raw);
        });
    }
    form->exec();
    const bool finished = form->finished();
    // A connection saved by this wizard but closed at the setup step is taken back. This is
    // skipped if the account has changed, as the service would then be acting for someone else. A
    // failure is ignored, since the form is already closed.
    if (!finished && form->created() && form->valid_account()) {
        try {
            service->revoke(json_string(&form->saved_record(), "id"));
        } catch (...) {
        }
    }
    return finished;
}

// An empty function turns the observer off, because both places that use it test it first.
void set_service_wizard_observer(std::function<void(TServiceWizardForm *)> observer)
{
    wizard_observer() = std::move(observer);
}
