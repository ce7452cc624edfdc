/*
 * Shows the user's connections from a snapshot of the service's state and redraws when that
 * snapshot changes. reload() fills the members, build_page() draws the list or one connection's
 * details from them, and make_signature() turns the drawn state into text that refresh() compares
 * with the next snapshot. Click handlers run through defer(), because the actions they start can
 * rebuild the page and replace the clicked control. Actions that open a box copy the ids they need
 * first, then check the account again before they change anything. m_busy and m_wizard hold off
 * the timer and further actions while a modal window is open.
 */
#include "service/views/service_view.h"

#include "core/lang_res.h"
#include "core/msg_box.h"
#include "core/user_mgr.h"
#include "editor_views/sheet_history_opener.h"
#include "library/database.h"
#include "library/group.h"
#include "library/groups.h"
#include "library/service_tables.h"
#include "service/local_service.h"
#include "service/service_hooks.h"
#include "service/views/service_wizard_form.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/kit_timer.h"

#include <QtGui/QGuiApplication>

namespace {

QString view_text(const char *key)
{
    return lang_res().get(QString::fromLatin1(key));
}

// Turns a whole value into text for make_signature(), so a change in a nested field shows up
// without comparing the fields one by one.
QString json_text_of(const TkqJson &value)
{
    return QString::fromStdString(value.dump());
}

} // namespace

// Gives the first line of an entry's title, cut to 90 UTF-16 units. Trimming comes first so that
// leading blank lines do not count as the first line: "\n\nPlan\r\nmore" is trimmed to
// "Plan\r\nmore", cut at the line feed to "Plan\r", and ends as "Plan". A missing title gives
// whatever json_string() returns for it, trimmed.
QString service_activity_title(const TkqJson &entry)
{
    QString title = json_string(json_object(&entry, "detail"), "title").trimmed();
    const qsizetype line = title.indexOf(QLatin1Char('\n'));
    if (line >= 0)
        title.truncate(line);
    // Trimming would take off a carriage return at the end, but not one in the middle of the line.
    title.remove(QLatin1Char('\r'));
    return title.trimmed().left(90);
}

TkqServiceView::TkqServiceView(QWidget *owner, QWidget *form, TkqLocalService *service)
    : TkqServicePage(owner, form), m_service(service)
{
}

TkqServiceView::~TkqServiceView()
{
    // Has to run in this destructor: once the base destructor is reached, a virtual call no longer
    // gets to this class's done_view().
    uninit_view();
}

// Looked up on every call and not kept, so a service set through set_service() is used from the
// next call on.
TkqLocalService &TkqServiceView::service() const
{
    return m_service ? *m_service : get_local_service();
}

void TkqServiceView::init_view(QWidget *form)
{
    TkqServicePage::init_view(form);
    // Set before reload(), whose check_account() would otherwise take the first account for a
    // change of account.
    m_account = has_account() ? user_mgr().user_id() : QString();
    on_build = [this] { build_page(); };
    setFocusPolicy(Qt::NoFocus);
    reload();
    m_timer = std::make_unique<TkqKitTimer>(1000, [this] { on_timer(); });
    m_timer->set_enabled(true);
    // Set last, because refresh() does nothing until then. m_signature is still empty unless a
    // build has run, so the first refresh(false) differs from it and draws the page.
    m_inited = true;
}

// The timer's callback holds this page, so it is stopped and destroyed before the base class takes
// the page down.
void TkqServiceView::done_view()
{
    if (m_timer)
        m_timer->set_enabled(false);
    m_timer.reset();
    TkqServicePage::done_view();
}

// Ticks are skipped while the page is hidden, so what it shows may be out of date when it appears.
void TkqServiceView::showEvent(QShowEvent *event)
{
    TkqServicePage::showEvent(event);
    refresh(false);
}

// A signed-in user without an id counts as no account, since the id is what the page compares to
// notice a switch.
bool TkqServiceView::has_account() const
{
    return user_mgr().signed_in() && !user_mgr().user_id().isEmpty();
}

// Used after a modal box to make sure the answer still belongs to the account that was asked. An
// empty account matches nothing, not even the signed-out state.
bool TkqServiceView::same_account(const QString &account) const
{
    return !account.isEmpty() && has_account() && user_mgr().user_id() == account;
}

// Signing out gives an empty id, so it counts as a change just like switching users. The open
// connection, the folder waiting for the wizard and the wait for the service all belong to the
// previous account and are dropped.
void TkqServiceView::check_account()
{
    const QString current = has_account() ? user_mgr().user_id() : QString();
    if (current == m_account)
        return;
    m_account = current;
    m_detail.clear();
    m_pending_group.clear();
    m_waiting_for_start = false;
    set_top_offset(0);
}

// The result points into m_records and is good until the next reload(). Callers that open a box or
// refresh copy what they need beforehand. Returns null for an empty or unknown id.
const TkqJson *TkqServiceView::record_of(const QString &id) const
{
    if (id.isEmpty())
        return nullptr;
    for (const TkqJson &record : m_records) {
        if (json_string(&record, "id") == id)
            return &record;
    }
    return nullptr;
}

// Takes a new snapshot. The calls share one try block, so a failure keeps what was already fetched
// and leaves the later parts empty: if pauses() throws, the records stay, while pauses and
// activity become empty and m_choices keeps its earlier value. If grants() throws, there are no
// records and an open details page falls back to the list.
void TkqServiceView::reload()
{
    check_account();
    TkqJson records = TkqJson::array(), pauses = TkqJson::object(), activity = TkqJson::array();
    try {
        records = service().grants();
        pauses = service().pauses();
        // save_connection() wants these values from the wizard, which fetches its own. This page
        // needs just the folder names, so they are dropped here.
        TkqJson generations;
        m_choices = service().folder_choices(generations);
        // Stored already at this point because record_of() searches m_records, and activity is
        // fetched for a connection that still exists.
        m_records = records;
        if (record_of(m_detail))
            activity = service().activity(m_detail);
    } catch (...) {
    }
    // The drawing code loops over these and looks up keys in them, so a value of an unexpected
    // type is replaced by an empty one of the right type.
    m_records = records.is_array() ? records : TkqJson::array();
    m_pauses = pauses.is_object() ? pauses : TkqJson::object();
    m_activity = activity.is_array() ? activity : TkqJson::array();
    m_names = folder_names(m_choices);
    // The open connection may have been removed since the last snapshot; clearing the id makes
    // build_page() draw the list.
    if (!record_of(m_detail))
        m_detail.clear();
}

// Gives 0 both for a connection without a recorded use and for a failed query, so one failing row
// does not stop the page from being drawn.
int64_t TkqServiceView::last_used(const QString &id)
{
    try {
        const TkqJson usage = service().usage(id);
        return json_int64(&usage, "last_used", 0);
    } catch (...) {
        return 0;
    }
}

// Finds the pause that holds back a connection's writes, or null. A read-only connection has no
// writes to pause. The entry under the fixed key comes before the connection's own and leaves key
// empty; the connection's own entry sets key to its id. on_resume() passes key on to the service.
// The result points into m_pauses and lasts until the next reload().
const TkqJson *TkqServiceView::pause_of(const TkqJson &record, QString &key) const
{
    key.clear();
    if (!is_read_write(record))
        return nullptr;
    if (const TkqJson *pause = json_object(&m_pauses, "")) {
        return pause;
    }
    const QString id = json_string(&record, "id");
    const std::string name = id.toStdString();
    // Asked first because m_pauses is const here, so indexing it could not add a missing entry.
    if (m_pauses.contains(name) && m_pauses[name].is_object()) {
        key = id;
        return &m_pauses[name];
    }
    return nullptr;
}

// The first match wins: a pause, then a service that is off, then recent use, then the time of
// last use. If service_now() is 1000, a use at 975 is 25 away and shows as in use, while one at
// 960 is 40 away and shows its time. The absolute difference also accepts a timestamp slightly
// ahead of the clock.
QString TkqServiceView::status_text(const TkqJson &record)
{
    QString key;
    if (pause_of(record, key))
        return view_text("service_writes_paused");
    if (!service().enabled())
        return view_text("connections_off");
    const int64_t used = last_used(json_string(&record, "id"));
    if (used > 0 && std::llabs(service_now() - used) <= 30)
        return view_text("connections_in_use");
    return last_used_text(used);
}

// Tells whether there is a configuration to show again. The service must be on and have an
// endpoint before it is asked, and a failure counts as no.
bool TkqServiceView::setup_available(const QString &id)
{
    if (!service().enabled() || service().endpoint().isEmpty())
        return false;
    try {
        return !service().configuration(id).isEmpty();
    } catch (...) {
        return false;
    }
}

// The name carried by the activity entry goes before the current one in m_names, so a folder that
// no longer exists can still be named. The bare id is the last resort.
QString TkqServiceView::folder_label(const QString &id, const QString &name) const
{
    if (id.isEmpty())
        return view_text("connections_top_level");
    if (!name.isEmpty())
        return name;
    if (m_names.contains(id))
        return m_names.value(id);
    return id;
}

// Operations that begin with edit_document share one label; for others the key is built from the
// name, so "read" looks up "connections_activity_read". If that gives no text, the operation's own
// name is shown.
QString TkqServiceView::activity_label(const TkqJson &entry) const
{
    const QString operation = json_string(&entry, "operation");
    QString label = operation.startsWith(QLatin1String("edit_document"))
                        ? view_text("connections_activity_edit_document_block")
                        : lang_res().get(QLatin1String("connections_activity_") + operation);
    if (label.isEmpty())
        label = operation;
    const QString title = service_activity_title(entry);
    if (!title.isEmpty())
        label += QLatin1String("  ") + title;
    return label;
}

// Collects what the page shows into one text. State that a new control displays has to be added
// here, or refresh(false) will not notice when it changes. Last-use texts are included as worded,
// so the page is also redrawn when time alone changes the wording.
QString TkqServiceView::make_signature()
{
    QStringList lines;
    lines << m_account << (user_mgr().signed_in() ? QStringLiteral("True") : QStringLiteral("False"))
          << (service().enabled() ? QStringLiteral("True") : QStringLiteral("False")) << service().status()
          << service().endpoint() << json_text_of(m_records) << json_text_of(m_pauses) << m_detail;
    const TkqJson *detail = record_of(m_detail);
    for (const TkqJson &record : m_records) {
        lines << scope_text(record, m_names);
        // status_text() can query the usage of a record, so it is called for the list, where each
        // row shows it, and skipped on the details page.
        if (!detail)
            lines << status_text(record);
    }
    if (detail) {
        lines << last_used_text(last_used(m_detail)) << (setup_available(m_detail) ? "1" : "0")
              << json_text_of(m_activity);
        // Activity rows name folders through m_names, so a renamed folder has to change the
        // signature too.
        for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
            lines << it.key() + QLatin1Char('=') + it.value();
    }
    return lines.join(QLatin1Char('\n'));
}

// Takes a new snapshot even when nothing is redrawn. Returns early during a build, because
// reload() would replace the records the build is reading.
void TkqServiceView::refresh(bool force)
{
    if (!m_inited || building())
        return;
    reload();
    const QString signature = make_signature();
    if (force || signature != m_signature)
        rebuild();
}

void TkqServiceView::on_timer()
{
    // A rebuild between pressing and releasing the left button would replace the button under the
    // pointer and lose the click. The wizard and the boxes are modal, so the page waits for them
    // as well.
    if (!isVisible() || m_wizard || m_busy || building() || (QGuiApplication::mouseButtons() & Qt::LeftButton))
        return;
    // With the service off again, a wizard that was waiting for it must not open later.
    if (!service().enabled()) {
        m_waiting_for_start = false;
        m_pending_group.clear();
    }
    // Comes before continue_after_start() because it notices a changed account and then clears the
    // waiting flag.
    refresh(false);
    continue_after_start();
}

// The folder stays in m_pending_group until open_wizard() takes it, since the user may first have
// to agree to turn on the service.
void TkqServiceView::connect_group(const QString &group)
{
    m_pending_group = group;
    m_detail.clear();
    defer([this] { connect_app(); });
}

// An id that is not among the records is cleared by the reload inside refresh(), so the list
// appears instead.
void TkqServiceView::show_connection(const QString &id)
{
    m_detail = id;
    set_top_offset(0);
    refresh(true);
}

void TkqServiceView::language_changed()
{
    refresh(true);
}

// Keeps a string for the click handlers of the current build and returns its index. build_page()
// empties the list, so an index is good for one build.
int TkqServiceView::add_value(const QString &value)
{
    m_values.append(value);
    return int(m_values.size()) - 1;
}

// Finds the control by key because a rebuild replaces the widgets, so an earlier pointer could not
// be used. A missing or disabled control leaves the focus as it is.
void TkqServiceView::focus_key(const QString &key)
{
    if (QWidget *control = control_by_key(key); control && control->isEnabled())
        control->setFocus(Qt::OtherFocusReason);
}

void TkqServiceView::build_page()
{
    m_values.clear();
    const int left = sp(40);
    // Leaves 40 on each side but keeps at least 200 for the content. Unscaled, a page 500 wide
    // gives 420, while one 250 wide gives 200 and not 170.
    const int width = std::max(sp(200), this->width() - sp(80));
    if (const TkqJson *record = record_of(m_detail))
        build_details(*record, left, width);
    else
        build_list(left, width);
    // Taken after drawing, so the next tick compares with what is on screen, whatever caused this
    // build.
    m_signature = make_signature();
}

// Works down the page with y as the next free position. Text can wrap, so each add_text() returns
// its lower edge and the next item is placed from that.
void TkqServiceView::build_list(int left, int width)
{
    int y = add_text(left, sp(10), width, view_text("connections_title"), 20);
    // A card is opened before its contents and gets its lower edge from finish_card() once the
    // text inside has been laid out.
    const int card = add_card(y + sp(24), left, left + width);
    const int card_top = y + sp(24);
    TkqCheckBox *box = add_check(
        QStringLiteral("enable"),
        view_text("connections_enable"),
        left + sp(18),
        card_top + sp(14),
        width - sp(36),
        service().enabled(),
        [this](TkqCheckBox *) {
            // Ignores changes made while the page itself is being built, which are not clicks by
            // the user.
            if (!building())
                defer([this] { on_toggle(); });
        },
        card_color());
    box->setEnabled(has_account());
    const int status = add_text(left + sp(18),
                                card_top + sp(14) + sp(24) + sp(6),
                                width - sp(36),
                                has_account() ? lang_res().get(service().status()) : view_text("service_sign_in"),
                                11,
                                true);
    finish_card(card, status + sp(14));
    y = status + sp(14) + sp(26);
    if (!m_records.empty()) {
        y = add_text(left, y, width, view_text("connections_apps"), 12) + sp(10);
        for (const TkqJson &record : m_records) {
            const QString id = json_string(&record, "id");
            const int index = add_card(y, left, left + width);
            const int tag = add_value(id);
            TkqButton *button = add_button(
                QLatin1String("details:") + id,
                view_text("connections_details"),
                0,
                y,
                [this, tag](TkqButton *) {
                    // Read before deferring: a rebuild in between would clear m_values, so the
                    // deferred call carries the string itself.
                    const QString value = m_values.value(tag);
                    defer([this, value] {
                        show_connection(value);
                        focus_key(QStringLiteral("back"));
                    });
                },
                false,
                card_color());
            // Leaves room for the button, the margins and a gap. Unscaled, a width of 420 and a
            // button of 80 leave 420 - 36 - 80 - 16 = 288 for the text.
            const int text_width = width - sp(36) - button->width() - sp(16);
            const int name_bottom = add_text(left + sp(18), y + sp(13), text_width, json_string(&record, "name"), 12);
            const QString permission = view_text(is_read_write(record) ? "service_read_write" : "service_read_only");
            const QString line = scope_text(record, m_names) + QStringLiteral(" · ") + permission +
                                 QStringLiteral(" · ") + status_text(record);
            const int line_bottom = add_text(left + sp(18), name_bottom + sp(4), text_width, line, 11, true);
            // A row is at least 64 high and grows with wrapped text: text ending at y + 45 gives y
            // + 64, text ending at y + 70 gives y + 83.
            const int bottom = std::max(y + sp(64), line_bottom + sp(13));
            finish_card(index, bottom);
            // The button was created at a provisional place, as its position depends on its own
            // width and on the finished height of the row.
            move_control(button, left + width - sp(18) - button->width(), y + (bottom - y - button->height()) / 2);
            y = bottom + sp(10);
        }
        y += sp(8);
    } else {
        y = add_text(left, y, width, view_text("connections_hero"), 15);
        y = add_text(left, y + sp(10), width, view_text("connections_hero_detail"), 11, true) + sp(22);
    }
    TkqButton *add = add_button(
        QStringLiteral("add"),
        view_text("connections_connect"),
        left,
        y,
        [this](TkqButton *) { defer([this] { connect_app(); }); },
        true);
    // The same limit of 32 is checked again in connect_app(), which can also be reached through
    // connect_group().
    add->setEnabled(has_account() && m_records.size() < 32);
    add_text(left, y + add->height() + sp(16), width, view_text("connections_local_only"), 11, true);
}

// Draws one connection from top to bottom: name, settings card, a pause if there is one, then
// activity. record lies in m_records, so handlers that run later get a copy.
void TkqServiceView::build_details(const TkqJson &record, int left, int width)
{
    const QString id = json_string(&record, "id");
    TkqButton *back =
        add_button(QStringLiteral("back"), view_text("connections_back_list"), left, sp(16), [this](TkqButton *) {
            defer([this] {
                // Kept before clearing so the focus can return to the row the user came from once
                // the list exists again.
                const QString shown = m_detail;
                m_detail.clear();
                set_top_offset(0);
                refresh(true);
                focus_key(QLatin1String("details:") + shown);
            });
        });
    int y = sp(16) + back->height() + sp(18);
    y = add_text(left, y, width, json_string(&record, "name"), 18);
    y = add_text(left,
                 y + sp(4),
                 width,
                 view_text("connections_last_used").replace(QStringLiteral("%s"), last_used_text(last_used(id))),
                 11,
                 true) +
        sp(18);

    const bool enabled = service().enabled();
    const int card = add_card(y, left, left + width);
    const int x = left + sp(18);
    const int inner = width - sp(36);
    const int right = left + width - sp(18);
    const TkqJson copy = record;
    // Draws one row of the card with a title, lines of detail and a Change button that opens the
    // wizard at the given step. Returns the lower edge of the text or the button, whichever is
    // lower, as the start for what follows. The button's handler captures by value, because it
    // outlives this build.
    auto section = [&](int s, const QString &key, const QString &title, const QStringList &lines, int step) {
        TkqButton *button = add_button(
            key,
            view_text("connections_change"),
            0,
            s,
            [this, copy, step](TkqButton *) { defer([this, copy, step] { open_wizard(&copy, step, false); }); },
            false,
            card_color());
        button->setEnabled(enabled);
        const int text_width = inner - button->width() - sp(16);
        int bottom = add_text(x, s, text_width, title, 11);
        for (const QString &line : lines)
            bottom = add_text(x, bottom + sp(4), text_width, line, 11, true);
        // The button is centred on the text, but with a single short line the difference is
        // negative; the lower bound of 0 then keeps it at the top of the row.
        move_control(button, right - button->width(), s + std::max(0, (bottom - s - button->height()) / 2));
        return std::max(s + button->height(), bottom);
    };
    int s =
        section(y + sp(16), QStringLiteral("scope"), view_text("connections_scope"), {scope_text(record, m_names)}, 1);
    QStringList permissions;
    if (grant_allows(record, "allow_create_folders"))
        permissions << view_text(is_all_scope(record) ? "service_allow_create_all_folders"
                                                      : "service_allow_create_folders");
    if (grant_allows(record, "allow_move_folders"))
        permissions << view_text("service_allow_move_folders");
    s = section(s + sp(18),
                QStringLiteral("permission"),
                view_text(is_read_write(record) ? "service_read_write" : "service_read_only"),
                permissions,
                2);
    int t = add_text(x, s + sp(22), inner, view_text("connections_access_key"), 11) + sp(8);
    const bool available = setup_available(id);
    struct Action {
        const char *key;
        const char *caption;
        bool enabled;
        std::function<void()> run;
    };
    // Setup needs a configuration that can still be read and a reset needs the service to be on,
    // while disconnecting is offered even when it is off.
    const Action actions[] = {
        {"setup", "connections_setup_again", available, [this, copy] { open_wizard(&copy, 3, true); }},
        {"reset", "service_reset_token", enabled, [this] { on_reset_token(); }},
        {"disconnect", "connections_disconnect", true, [this] { on_disconnect(); }},
    };
    int bx = x;
    int row_bottom = t;
    for (const Action &action : actions) {
        // Copied for the handler, since the array is gone by the time the button is clicked.
        const std::function<void()> run = action.run;
        TkqButton *button = add_button(
            QString::fromLatin1(action.key),
            view_text(action.caption),
            bx,
            t,
            [this, run](TkqButton *) { defer(run); },
            false,
            card_color());
        // Moves a button that does not fit to a new line. With an inner width of 300 and buttons
        // 120 wide, two stand at 0 and 130; the third would end at 380 and goes below. The test on
        // bx keeps a first button that is too wide from starting an empty line.
        if (bx > x && bx + button->width() > x + inner) {
            t = row_bottom + sp(8);
            bx = x;
            move_control(button, bx, t);
        }
        button->setEnabled(action.enabled);
        bx += button->width() + sp(10);
        row_bottom = t + button->height();
    }
    int bottom = row_bottom;
    // Explains the disabled setup button when the service is running and has an endpoint, so
    // neither of those is the cause.
    if (!available && enabled && !service().endpoint().isEmpty())
        bottom = add_text(x, bottom + sp(14), inner, view_text("connections_key_only_once"), 11, true);
    bottom = add_text(x, bottom + sp(14), inner, view_text("connections_permission_reconnect"), 11, true);
    finish_card(card, bottom + sp(16));
    y = bottom + sp(16) + sp(22);

    QString pause_key;
    // Just the presence of a pause matters here; on_resume() looks up the key again when clicked.
    if (pause_of(record, pause_key)) {
        y = add_text(left, y, width, view_text("service_writes_paused"), 12);
        TkqButton *resume = add_button(QStringLiteral("resume"),
                                       view_text("service_resume_writes"),
                                       left,
                                       y + sp(10),
                                       [this](TkqButton *) { defer([this] { on_resume(); }); });
        resume->setEnabled(enabled);
        y = y + sp(10) + resume->height() + sp(22);
    }
    y = add_text(left, y, width, view_text("connections_activity"), 12) + sp(12);
    if (m_activity.empty())
        y = add_text(left, y, width, view_text("connections_no_activity"), 11, true) + sp(10);
    // The time column takes a third of the width up to 170: a width of 420 gives 140, a width of
    // 600 gives 170.
    const int column = std::min(sp(170), width / 3);
    int n = 0;
    for (const TkqJson &entry : m_activity) {
        const int label = add_text(left + sp(12), y, width - sp(12) - column - sp(12), activity_label(entry), 11);
        const int time =
            add_text(left + width - column, y, column, last_used_text(json_int64(&entry, "timestamp", 0)), 11, true);
        y = std::max(label, time) + sp(4);
        const TkqJson *detail = json_object(&entry, "detail");
        // An entry with a target folder describes a move and gets an extra line with both places.
        if (detail && detail->contains("to_id")) {
            QString location = view_text("connections_move_location");
            // Each placeholder is replaced by position, the source first and then the target;
            // replacing by text would put the source folder into both.
            location.replace(location.indexOf(QStringLiteral("%s")),
                             2,
                             folder_label(json_string(detail, "from_id"), json_string(detail, "from_name")));
            location.replace(location.indexOf(QStringLiteral("%s")),
                             2,
                             folder_label(json_string(detail, "to_id"), json_string(detail, "to_name")));
            y = add_text(left + sp(12), y, width - sp(12), location, 11, true) + sp(4);
        }
        const QString document = json_string(&entry, "document_id");
        const QString history = json_string(&entry, "history_id");
        if (!document.isEmpty() && !history.isEmpty()) {
            // Both ids go into one stored string and are split again at the first tab.
            const int tag = add_value(document + QLatin1Char('\t') + history);
            TkqButton *button = add_button(QStringLiteral("history:%1").arg(n),
                                           view_text("version_history"),
                                           left + sp(12),
                                           y + sp(2),
                                           [this, tag](TkqButton *) {
                                               const QString value = m_values.value(tag);
                                               defer([this, value] {
                                                   if (m_busy)
                                                       return;
                                                   const qsizetype tab = value.indexOf(QLatin1Char('\t'));
                                                   // open_history() can ask for a password and open a
                                                   // window, so the page counts as busy to keep the
                                                   // timer from rebuilding it meanwhile.
                                                   m_busy = true;
                                                   open_history(value.left(tab), value.mid(tab + 1));
                                                   m_busy = false;
                                               });
                                           });
            button->setToolTip(view_text("service_shared_history_detail"));
            y += sp(2) + button->height() + sp(6);
        }
        y += sp(12);
        ++n;
    }
}

void TkqServiceView::action_failed()
{
    service_action_failed_box(window());
}

// Goes by the service's state and not by the check box. The forced refresh then draws the box from
// that state, which also undoes the tick if the user declines or the change fails.
void TkqServiceView::on_toggle()
{
    if (!has_account()) {
        refresh(true);
        return;
    }
    if (service().enabled()) {
        try {
            service().set_enabled(false);
        } catch (...) {
            action_failed();
        }
        m_waiting_for_start = false;
        m_pending_group.clear();
        refresh(true);
    } else {
        confirm_enable(false);
    }
    focus_key(QStringLiteral("enable"));
}

// Gets a running service before it opens the wizard. If the service is on but has no endpoint, it
// is told to start again; if it is off, the user is asked first.
void TkqServiceView::connect_app()
{
    if (!has_account() || m_wizard || m_busy || m_records.size() >= 32)
        return;
    if (service().enabled() && !service().endpoint().isEmpty()) {
        open_wizard(nullptr, 0, false);
    } else if (service().enabled()) {
        try {
            service().set_enabled(true);
        } catch (...) {
        }
        if (!service().endpoint().isEmpty()) {
            open_wizard(nullptr, 0, false);
        } else {
            m_pending_group.clear();
            refresh(true);
            service_ok_box(window(), true, view_text("service_action_failed"), view_text("service_start_failed"));
        }
    } else {
        confirm_enable(true);
    }
}

// Asks before turning the service on. With wait set, the wizard follows once the service has
// started; the switch on the page passes false and stops there.
void TkqServiceView::confirm_enable(bool wait)
{
    if (!has_account() || m_busy)
        return;
    // The box lets events run, so the account can change while it is open; the answer counts for
    // this account alone.
    const QString account = user_mgr().user_id();
    m_busy = true;
    const bool yes = service_confirm_box(window(),
                                         view_text("connections_enable_title"),
                                         view_text("connections_enable_warning"),
                                         view_text("connections_turn_on"));
    m_busy = false;
    if (yes && same_account(account)) {
        try {
            service().set_enabled(true);
        } catch (...) {
            action_failed();
        }
        m_waiting_for_start = wait;
        refresh(true);
        continue_after_start();
    } else {
        m_pending_group.clear();
        refresh(true);
    }
}

void TkqServiceView::continue_after_start()
{
    if (!m_waiting_for_start || m_wizard || m_busy)
        return;
    // Cleared before the wizard opens so that a later tick does not open it a second time. A
    // service without an endpoint at this point ends the wait and drops the folder.
    m_waiting_for_start = false;
    if (service().enabled() && !service().endpoint().isEmpty())
        open_wizard(nullptr, 0, false);
    else
        m_pending_group.clear();
}

void TkqServiceView::open_wizard(const TkqJson *record, int step, bool setup_only)
{
    if (m_wizard || !has_account())
        return;
    m_wizard = true;
    // Takes the folder out of the member, so the next wizard does not start with it again.
    const QString group = std::exchange(m_pending_group, QString());
    try {
        // The wizard gets its own copy, so a reload of m_records while it is open cannot leave it
        // with a dangling pointer.
        const TkqJson copy = record ? *record : TkqJson();
        run_service_wizard(window(), &service(), record ? &copy : nullptr, step, group, setup_only);
    } catch (...) {
        action_failed();
    }
    m_wizard = false;
    // Forced, since the wizard may have saved or revoked a connection, or may have failed.
    refresh(true);
}

// Replaces the connection's token after a question, then opens the setup step so the user can pass
// the new one to the app. record serves to check that the connection exists; after the box, the
// copied id is used.
void TkqServiceView::on_reset_token()
{
    const TkqJson *record = record_of(m_detail);
    if (!record || m_busy)
        return;
    const QString id = m_detail;
    const QString account = m_account;
    m_busy = true;
    const bool yes = service_confirm_box(window(),
                                         view_text("service_reset_token_confirm"),
                                         view_text("service_reset_token_detail"),
                                         view_text("service_reset_token"));
    m_busy = false;
    if (!yes || !same_account(account))
        return;
    bool rotated = true;
    try {
        service().rotate(id);
    } catch (...) {
        rotated = false;
    }
    // Comes before record_of(), so the setup step starts from the record as it is after the
    // change.
    refresh(true);
    if (!rotated) {
        action_failed();
        return;
    }
    // The refresh can have cleared m_detail if the connection is gone or the account has changed.
    if (m_detail == id) {
        if (const TkqJson *current = record_of(id)) {
            const TkqJson copy = *current;
            open_wizard(&copy, 3, true);
        }
    }
}

void TkqServiceView::on_disconnect()
{
    if (!record_of(m_detail) || m_busy)
        return;
    const QString id = m_detail;
    const QString account = m_account;
    m_busy = true;
    const bool yes = service_confirm_box(window(),
                                         view_text("connections_disconnect"),
                                         view_text("connections_disconnect_detail"),
                                         view_text("connections_disconnect"));
    m_busy = false;
    if (!yes || !same_account(account))
        return;
    try {
        service().revoke(id);
    } catch (...) {
        refresh(true);
        action_failed();
        return;
    }
    // Cleared before the refresh so that the list is drawn. When revoke() fails, the details page
    // stays open.
    if (m_detail == id) {
        m_detail.clear();
        set_top_offset(0);
    }
    refresh(true);
}

void TkqServiceView::on_resume()
{
    const TkqJson *record = record_of(m_detail);
    if (!record || m_busy)
        return;
    QString key;
    const TkqJson *pause = pause_of(*record, key);
    if (!pause)
        return;
    // Copied before the box, because a reload could replace both the record and the pause. The
    // service is given this pause id, so the request names the pause the user was asked about.
    const QString pause_id = json_string(pause, "pause_id");
    const QString name = json_string(record, "name");
    const QString account = m_account;
    m_busy = true;
    const bool yes = service_confirm_box(window(),
                                         view_text("service_resume_writes_confirm"),
                                         view_text("service_resume_writes_detail").replace(QStringLiteral("%s"), name),
                                         view_text("service_resume_writes"));
    m_busy = false;
    if (!yes || !same_account(account))
        return;
    bool resumed = false;
    try {
        // The service can refuse without throwing, so a false result is reported in the same way
        // as an exception.
        resumed = service().resume(key, pause_id);
    } catch (...) {
        resumed = false;
    }
    refresh(true);
    if (!resumed)
        action_failed();
}

// Opens the document's history at the given entry, unlocking its folders first if needed. Does
// nothing if the document is not in the database or the user does not unlock.
void TkqServiceView::open_history(const QString &document_id, const QString &history_id)
{
    const TkqSheetPtr sheet = db().get_single_sheet(document_id);
    if (!sheet)
        return;
    const QString folder = sheet->group();
    if (groups().group_in_real_locked(folder)) {
        QStringList locked;
        // Walks from the document's folder up to the top and collects each locked folder on the
        // way, since a locked ancestor is enough to keep the document closed.
        for (const TkqGroup *group = groups().get_group_by_guid(folder); group;
             group = groups().get_group_by_guid(group->parent_guid())) {
            if (groups().group_real_locked(group->guid()))
                locked.append(group->guid());
            if (group->parent_guid().isEmpty())
                break;
        }
        // Asks for the lock state again afterwards, so the history stays closed if the folder is
        // still locked in spite of a successful answer.
        if (!unlock_service_folders(locked) || groups().group_in_real_locked(folder))
            return;
    }
    open_sheet_history(window(), document_id, history_id, true);
}
