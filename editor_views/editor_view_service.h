#pragma once
// The editor views behind the local document service's seam, and the watch
// its busy tests read: which widgets have an input method's composition in
// progress. Main thread.

#include "service/service_hooks.h"

#include <functional>

class QWidget;
class TkqRVEditor;

// Forwards the service's questions to the class operations of the editor
// view.
class TkqEditorViewServiceHooks final : public IkqServiceEditorHooks
{
public:
    QString service_snapshot(const QString &sheet_id, const QString &stored) override;
    TkqServiceEditorContext service_context() override;
    bool service_live_content(const QString &sheet_id, QString &content, QString &error) override;
    QStringList service_live_ids() override;
    void service_check_navigation() override;
    bool service_accept(const QString &sheet_id, const QString &text, int64_t update_time,
                        const QString &folder_id) override;
    void service_move(const QString &sheet_id, const QString &folder_id) override;
    void service_validate_content(const QString &sheet_id, const QString &text) override;
};

// Registers the views with the service (false: unregisters them) and starts
// the watches below. Called once at start-up, before windows show.
void install_editor_view_service_hooks(bool on);

// Starts recording compositions and window activations; later calls do
// nothing. Compositions and activations before the first call are unknown.
void start_editor_view_service_watch();
// The widget shows an input method's pre-edit text: the rich-text engine
// reports its own, other widgets the last pre-edit they were sent.
bool editor_view_widget_composing(const QWidget *widget);

// Runs inside the trial load of service_validate_content, after the content
// was loaded into the hidden editor; an exception it raises counts as a load
// that failed. Null: none. For tests.
using TkqEditorViewTrialLoadProbe = std::function<void(TkqRVEditor *editor, const QString &content)>;
void set_editor_view_trial_load_probe(TkqEditorViewTrialLoadProbe probe);
