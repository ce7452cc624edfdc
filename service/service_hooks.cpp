/*
 * Keeps two process-wide pointers, one to the editor hooks and one to the main window, which the
 * setters replace and the getters read. While no editor hooks are registered, callers get a
 * do-nothing object instead of null and need no check; the main window getter does return null.
 * The objects behind the pointers stay the property of whoever registered them.
 */
#include "service/service_hooks.h"

#include <atomic>

namespace {

class NoServiceEditors final : public IkqServiceEditorHooks
{
public:
    QString service_snapshot(const QString &, const QString &stored) override { return stored; }
    TkqServiceEditorContext service_context() override { return {}; }
    bool service_live_content(const QString &, QString &content, QString &error) override
    {
        content.clear();
        error.clear();
        return false;
    }
    QStringList service_live_ids() override { return {}; }
    void service_check_navigation() override {}
    bool service_accept(const QString &, const QString &, int64_t, const QString &) override { return true; }
    void service_move(const QString &, const QString &) override {}
    void service_validate_content(const QString &, const QString &) override {}
};

NoServiceEditors g_no_service_editors;
std::atomic<IkqServiceEditorHooks *> g_service_editors{nullptr};
std::atomic<IkqServiceMainWindow *> g_service_main_window{nullptr};

} // namespace

IkqServiceEditorHooks &service_editor_hooks()
{
    // One load serves both the test and the dereference, so a registration changed in between
    // cannot yield null here.
    IkqServiceEditorHooks *hooks = g_service_editors.load();
    return hooks ? *hooks : g_no_service_editors;
}

void set_service_editor_hooks(IkqServiceEditorHooks *hooks)
{
    g_service_editors.store(hooks);
}

IkqServiceMainWindow *service_main_window()
{
    return g_service_main_window.load();
}

void set_service_main_window(IkqServiceMainWindow *window)
{
    g_service_main_window.store(window);
}

bool unlock_service_folders(const QStringList &folder_ids)
{
    IkqServiceMainWindow *window = service_main_window();
    return window && window->unlock_service_folders(folder_ids);
}
