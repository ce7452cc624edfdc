#include "app/main_form.h"
#include "app/main_form_service.h"

#include "core/lang_res.h"
#include "core/msg_box.h"
#include "core/user_mgr.h"
#include "editor_views/editor_view.h"
#include "editor_views/type_ahead.h"
#include "library/database.h"
#include "library/db_errors.h"
#include "library/external_folders.h"
#include "library/group.h"
#include "library/groups.h"
#include "library/service_error.h"
#include "library/sheet.h"
#include "library/sheets.h"
#include "service/service_access.h"
#include "service/service_hooks.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QApplication>

#include <memory>

namespace {

// A folder chain longer than this never reaches the top.
constexpr int kMainFormOpenMaxSteps = 1000;

void main_form_open_info_box(QWidget *parent, const char *text_key)
{
    TkqMsgBoxRequest request;
    request.prompt = lang_res().get(QString::fromLatin1(text_key));
    request.caption = QStringLiteral("Nivra");
    request.type = TkqMsgDlgType::Information;
    request.parent = parent;
    request.buttons = MB_OK;
    request.button_captions = QStringList{lang_res().get(QStringLiteral("btn_ok"))};
    bool checked = false;
    msg_box_ex(request, checked);
}

[[noreturn]] void main_form_open_busy()
{
    throw EkqServiceError(QStringLiteral("busy"), 409);
}

// The window as the local service reaches it. It follows the window by a
// guarded pointer, so a call that arrives while the window is being torn
// down is refused rather than run on a dead object.
class TkqMainFormServiceWindow final : public IkqServiceMainWindow
{
public:
    explicit TkqMainFormServiceWindow(TMainForm *form) : m_form(form) {}

    void open_service_document(const QString &sheet_id, const QString &folder_id) override
    {
        if (!m_form)
            main_form_open_busy();
        m_form->open_service_document(sheet_id, folder_id);
    }
    bool unlock_service_folders(const QStringList &folder_ids) override
    {
        return m_form && m_form->unlock_service_folders(folder_ids);
    }
    TMainForm *form() const { return m_form.data(); }

private:
    QPointer<TMainForm> m_form;
};

std::unique_ptr<TkqMainFormServiceWindow> &main_form_service_window()
{
    static std::unique_ptr<TkqMainFormServiceWindow> window;
    return window;
}

} // namespace

void register_main_form_service_hooks(TMainForm *form)
{
    auto &window = main_form_service_window();
    window = std::make_unique<TkqMainFormServiceWindow>(form);
    set_service_main_window(window.get());
}

void unregister_main_form_service_hooks(TMainForm *form)
{
    auto &window = main_form_service_window();
    // Only the window that registered lets go: a newer one stays reachable.
    if (!window || window->form() != form)
        return;
    if (service_main_window() == window.get())
        set_service_main_window(nullptr);
    window.reset();
}

void TMainForm::set_open_sheet_guid(const QString &guid)
{
    m_open_sheet_guid = guid.trimmed();
    m_open_sheet_from_link = false;
    open_pending_sheet();
}

bool TMainForm::open_pending_sheet()
{
    if (m_open_sheet_guid.isEmpty() || !m_main_panel || !user_mgr().signed_in() || groups().loading_groups() ||
        groups().get_groups().isEmpty())
        return false;

    const QString guid = m_open_sheet_guid;
    const bool from_link = m_open_sheet_from_link;
    m_open_sheet_from_link = false;
    TkqSheetPtr sheet;
    if (!reporting_db_errors([&] { sheet = db().get_single_sheet(guid); })) {
        // The failure is reported on its own; the sheet is not waited for.
        m_open_sheet_guid.clear();
        return false;
    }
    if (!sheet || (from_link && !sheet_reachable(guid))) {
        // The box runs a loop of its own: nothing may find the sheet pending
        // meanwhile.
        m_open_sheet_guid.clear();
        main_form_open_info_box(this,
                                from_link ? "service_document_link_unavailable" : "desktop_shortcut_sheet_deleted");
        return false;
    }
    const QString folder = sheet->group();
    if (TkqSheets::is_guide_sheet(guid) || folder == kGroupGuide) {
        m_open_sheet_guid.clear();
        return false;
    }

    m_main_panel->close_search();

    // The locked folders above the sheet, nearest first. A parent loop in
    // the stored tree ends the walk instead of hanging the window.
    QStringList locked;
    QSet<QString> walked;
    for (const TkqGroup *node = groups().get_group_by_guid(folder); node && !walked.contains(node->guid());
         node = node->parent_guid().isEmpty() ? nullptr : groups().get_group_by_guid(node->parent_guid())) {
        walked.insert(node->guid());
        if (groups().group_real_locked(node->guid()))
            locked << node->guid();
    }

    m_open_sheet_guid.clear();
    if (locked.isEmpty()) {
        // A failed write is reported; the reload still shows what was stored.
        reporting_db_errors([&] {
            TkqDB &database = db();
            database.deselect_all_groups();
            database.deselect_all_external_folders();
            database.save_info(QStringLiteral("sel_tavlo"), false);
            if (folder == kGroupInbox) {
                database.save_info(QStringLiteral("sel_inbox"), true);
                database.save_info(QStringLiteral("sheet_inbox"), guid);
            } else if (folder == kGroupTrash) {
                database.save_info(QStringLiteral("sel_trash"), true);
                database.save_info(QStringLiteral("sheet_trash"), guid);
            } else {
                database.update_group_selected(folder, true);
                database.update_group_cur_sheet(folder, guid);
            }
        });
        // The tree in memory says the same until the reload replaces it: a
        // rebuild of the library from it meanwhile (the local folders' first
        // load at start) would find nothing selected, fall back to the idea
        // page and store that over this selection before the reload reads it.
        groups().deselect_all_groups();
        external_folders().deselect_all_folders();
        if (TkqGroup *node = groups().get_group_by_guid(folder)) {
            node->set_selected(true);
            node->set_cur_sheet_guid(guid);
        }
        sheets().want_sheet(guid);
        // Keys typed after the link are meant for its sheet.
        type_ahead().hold(this, guid, false);
    } else {
        if (TkqGroup *top = groups().get_group_by_guid(locked.last())) {
            groups().deselect_all_groups();
            external_folders().deselect_all_folders();
            top->set_selected(true);
        }
        // The prompt runs a loop of its own; the window may be closing, or
        // signed out, when it returns.
        QPointer<TMainForm> self(this);
        const bool unlocked = m_main_panel->unlock_groups_for_open_sheet(locked);
        if (!self)
            return true;
        if (unlocked && !m_closing && m_main_panel && user_mgr().signed_in())
            m_open_sheet_guid = guid;
        if (m_closing || !m_main_panel || !user_mgr().signed_in())
            return true;
    }
    groups().reload_groups(true);
    return true;
}

bool TMainForm::sheet_reachable(const QString &sheet_guid) const
{
    if (TkqSheets::is_guide_sheet(sheet_guid))
        return false;
    TkqSheetPtr sheet;
    if (!reporting_db_errors([&] { sheet = db().get_single_sheet(sheet_guid); }) || !sheet)
        return false;
    QString folder = sheet->group();
    if (folder == kGroupInbox)
        return true;
    for (int step = 0; step < kMainFormOpenMaxSteps; ++step) {
        if (folder.isEmpty())
            return true;
        if (folder == kGroupTrash || folder == kGroupGuide)
            return false;
        const TkqGroup *node = groups().get_group_by_guid(folder);
        if (!node)
            return false;
        folder = node->parent_guid();
    }
    return false;
}

void TMainForm::open_document_link(const QString &url)
{
    if (QApplication::activeModalWidget())
        return;
    const IkqUserMgr &user = user_mgr();
    const QString guid = user.signed_in() ? parse_document_url(url, user.user_id()) : QString();
    if (guid.isEmpty()) {
        main_form_open_info_box(this, "service_document_link_unavailable");
        return;
    }
    m_open_sheet_guid = guid;
    m_open_sheet_from_link = true;
    open_pending_sheet();
}

void TMainForm::open_service_document(const QString &guid, const QString &group_guid)
{
    // Called from the service's runner: refuse, never ask or wait.
    if (m_closing || !m_main_panel || !m_groups_inited || !user_mgr().signed_in() || groups().loading_groups() ||
        !m_open_sheet_guid.isEmpty() || QApplication::activeModalWidget())
        main_form_open_busy();
    TkqEditorView::service_check_navigation();
    m_main_panel->open_service_document(guid, group_guid);
    bring_to_front();
}

bool TMainForm::unlock_service_folders(const QStringList &group_guids)
{
    if (!m_main_panel)
        return false;
    QPointer<TMainForm> self(this);
    if (!m_main_panel->unlock_groups_for_open_sheet(group_guids))
        return false;
    if (self && !m_closing && user_mgr().signed_in())
        groups().reload_groups(true);
    return true;
}

void TMainForm::bring_to_front()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (!isVisible())
        show();
    raise();
    activateWindow();
}

void TMainForm::set_open_state_for_test(IkqMainPanel *panel, bool groups_inited, bool closing)
{
    m_main_panel = panel;
    m_groups_inited = groups_inited;
    m_closing = closing;
}
