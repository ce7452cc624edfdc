/*
 * Hooks the assistant's dialogs into the AI layer once start_ai has run, and withdraws them in
 * reverse order before finalize_ai.
 */
#include "ai/views/ai_views_start.h"

#include "ai/ai.h"
#include "ai/ai_editor_link.h"
#include "ai/views/ai_form.h"
#include "ai/views/ai_privacy_form.h"
#include "ai/views/insight_form.h"

void start_ai_views()
{
    start_ai();
    set_ai_consent_runner(run_ai_privacy_consent);
    set_ai_window_makers(make_insight_form, make_ai_form);
}

void finalize_ai_views()
{
    set_ai_window_makers({}, {});
    set_ai_consent_runner({});
    finalize_ai();
}
