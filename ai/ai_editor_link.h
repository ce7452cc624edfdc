#pragma once
// The assistant's side of the sheet editor's AI seam (editor/ai_services.h).

// Registers the assistant with the editor; start_ai calls it.
void register_ai_editor_link();
// Withdraws it when it is the one registered; finalize_ai calls it.
void finalize_ai_editor_link();
