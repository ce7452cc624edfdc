#pragma once
// The conversion every AI answer goes through before it is stored, so that
// the editor and the chat pane only ever see sheet text: blocked content
// struck out, node-extension lists as lines, generated pictures as image
// markup, and then the library's AI-answer importer.
//
// Keeps no state of its own; callable from any thread. It may import a
// picture into the attachment store (the store's lock, then the database
// lock), so never call it while holding the database lock.

#include "core/arrays.h"

#include <QtCore/QString>

// "~~" + the no-result text + "~~" when msg is a whole server verdict or
// holds a blocked term; otherwise msg.
QString check_ai_output_content(const QString &msg);

// Converts the content of the last "assistant" message of the list in
// place; a list without one is left as it is.
void process_cur_output_content(TkqDictArray &list, const QString &ai_type);

// The terms whose presence strikes an answer out. Shipped empty until their
// wording is settled; tests and the program's start-up may set them.
TkqStringArray ai_blocked_terms();
void set_ai_blocked_terms(const TkqStringArray &terms);

// Registers the conversion as the one the library runs on fetched answers
// (null-safe to call again; finalize_ai_output_processor unregisters it).
void register_ai_output_processor();
void finalize_ai_output_processor();
