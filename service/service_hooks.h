#pragma once
// What the document tools ask of the program's windows: the editor views,
// which hold the newest text of the sheets they show and say when the user
// is busy with them, and the main window, which opens a sheet for a client.
// Both register themselves at start-up, like the sync scheduler; until one is
// registered (and in tests that register none) no editor holds a sheet and
// there is no main window. Main thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>

// What the user looks at in the frontmost window that shows a sheet.
struct TkqServiceEditorContext {
    bool found = false;
    bool has_selection = false;
    QString id; // empty for a sheet of a local folder
    QString content;
    // "" or "busy"; "document_too_large" with content emptied above the
    // document size.
    QString error;
    // The selection in content; count 0 for a caret.
    int64_t start = 0;
    int64_t count = 0;
};

class IkqServiceEditorHooks
{
public:
    virtual ~IkqServiceEditorHooks() = default;

    // The newest text of the sheet: the live text of the views that hold it,
    // else its unsaved in-memory text, else stored. Raises EkqServiceError
    // "busy" (409) while a view or the program is not idle, and
    // "editing_conflict" (409) when two live texts differ.
    virtual QString service_snapshot(const QString &sheet_id, const QString &stored) = 0;
    virtual TkqServiceEditorContext service_context() = 0;
    // True when a view holds the sheet or it has unsaved changes: content is
    // the live text, error "", "busy", "editing_conflict" or
    // "document_too_large".
    virtual bool service_live_content(const QString &sheet_id, QString &content, QString &error) = 0;
    // Sheets open in views or with unsaved changes, each once.
    virtual QStringList service_live_ids() = 0;
    // Returns when the main window may show another sheet; raises "busy".
    virtual void service_check_navigation() = 0;
    // Hands a written text to the sheet and reloads the views showing it;
    // false when a reload failed.
    virtual bool service_accept(const QString &sheet_id, const QString &text, int64_t update_time,
                                const QString &folder_id) = 0;
    virtual void service_move(const QString &sheet_id, const QString &folder_id) = 0;
    // Raises "unsupported_content" (409) when a view holding the sheet
    // cannot load the text.
    virtual void service_validate_content(const QString &sheet_id, const QString &text) = 0;
};

// The registered hooks, or ones under which no editor holds any sheet.
IkqServiceEditorHooks &service_editor_hooks();
// Registers the hooks (null: none); the caller keeps them alive until it
// registers null again.
void set_service_editor_hooks(IkqServiceEditorHooks *hooks);

class IkqServiceMainWindow
{
public:
    virtual ~IkqServiceMainWindow() = default;
    // Shows the sheet of the folder. Raises EkqServiceError "busy" (409)
    // while the window cannot switch, other service errors such as
    // "folder_locked" as they are; any other exception is a plain failure.
    virtual void open_service_document(const QString &sheet_id, const QString &folder_id) = 0;
    // Asks the user for the lock password of the folders and unlocks them;
    // true on success, false when there is no main panel or the user
    // cancels. The connection screens call it before a connection may
    // include locked folders.
    virtual bool unlock_service_folders(const QStringList &folder_ids) { return false; }
};

// The registered main window, or null while there is none.
IkqServiceMainWindow *service_main_window();
void set_service_main_window(IkqServiceMainWindow *window);
// The registered window's unlock; false while none is registered.
bool unlock_service_folders(const QStringList &folder_ids);
