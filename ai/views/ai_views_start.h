#pragma once
// The assistant's start-up with its windows: the catalogue and the editor
// link (start_ai), then the consent dialog as the consent runner and the
// slash palette and AI prompt as the editor's windows.

void start_ai_views();
// Withdraws the windows, then finalize_ai.
void finalize_ai_views();
