#pragma once
// Scriptable editor views and main window for the document tools, each
// registered for the lifetime of its object. A test sets live texts and
// errors per sheet, the context of the frontmost editor and what opening a
// sheet does, and may run a callback inside any hook to change things at
// that moment (revoke a grant, move a sheet, edit the library).

#include "library/service_error.h"
#include "service/service_hooks.h"

#include <QtCore/QHash>

#include <functional>
#include <stdexcept>

class FakeServiceEditors final : public IkqServiceEditorHooks
{
public:
    FakeServiceEditors() { set_service_editor_hooks(this); }
    ~FakeServiceEditors() override { set_service_editor_hooks(nullptr); }
    FakeServiceEditors(const FakeServiceEditors &) = delete;
    FakeServiceEditors &operator=(const FakeServiceEditors &) = delete;

    // Sheet id -> the text an editor holds.
    QHash<QString, QString> live;
    // Sheet id -> the code word its hooks raise or report ("busy",
    // "editing_conflict", "document_too_large").
    QHash<QString, QString> errors;
    TkqServiceEditorContext context;
    // Raised by service_check_navigation when not empty.
    QString navigation_error;
    // Run first inside every hook, with the hook's name.
    std::function<void(const QString &hook)> during;
    QStringList calls;
    // "sheet@folder" of every service_move.
    QStringList moved;

    QString service_snapshot(const QString &sheet_id, const QString &stored) override
    {
        enter("service_snapshot");
        if (const QString error = errors.value(sheet_id); !error.isEmpty())
            throw EkqServiceError(error, 409);
        return live.contains(sheet_id) ? live.value(sheet_id) : stored;
    }
    TkqServiceEditorContext service_context() override
    {
        enter("service_context");
        return context;
    }
    bool service_live_content(const QString &sheet_id, QString &content, QString &error) override
    {
        enter("service_live_content");
        content = live.value(sheet_id);
        error = errors.value(sheet_id);
        return live.contains(sheet_id) || !error.isEmpty();
    }
    QStringList service_live_ids() override
    {
        enter("service_live_ids");
        return live.keys();
    }
    void service_check_navigation() override
    {
        enter("service_check_navigation");
        if (!navigation_error.isEmpty())
            throw EkqServiceError(navigation_error, 409);
    }
    bool service_accept(const QString &sheet_id, const QString &text, int64_t, const QString &) override
    {
        enter("service_accept");
        if (live.contains(sheet_id))
            live.insert(sheet_id, text);
        return true;
    }
    void service_move(const QString &sheet_id, const QString &folder_id) override
    {
        enter("service_move");
        moved << sheet_id + QLatin1Char('@') + folder_id;
    }
    void service_validate_content(const QString &sheet_id, const QString &) override
    {
        enter("service_validate_content");
        if (errors.value(sheet_id) == QLatin1String("unsupported_content"))
            throw EkqServiceError(QStringLiteral("unsupported_content"), 409);
    }

private:
    void enter(const char *hook)
    {
        calls << QString::fromLatin1(hook);
        if (during)
            during(QString::fromLatin1(hook));
    }
};

class FakeServiceMainWindow final : public IkqServiceMainWindow
{
public:
    FakeServiceMainWindow() { set_service_main_window(this); }
    ~FakeServiceMainWindow() override { set_service_main_window(nullptr); }
    FakeServiceMainWindow(const FakeServiceMainWindow &) = delete;
    FakeServiceMainWindow &operator=(const FakeServiceMainWindow &) = delete;

    // A service error to raise ("busy", "folder_locked"), or with
    // plain_failure a plain exception.
    QString error;
    bool plain_failure = false;
    std::function<void()> during;
    // "sheet@folder" of every sheet shown.
    QStringList opened;

    void open_service_document(const QString &sheet_id, const QString &folder_id) override
    {
        if (during)
            during();
        if (plain_failure)
            throw std::runtime_error("the window could not switch");
        if (!error.isEmpty())
            throw EkqServiceError(error, 409);
        opened << sheet_id + QLatin1Char('@') + folder_id;
    }
};
