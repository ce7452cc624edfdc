#pragma once
// Stand-in for the UI text tables (TkqLangRes) until they are in place: the
// few texts the settings and the conflict copies need, in English. Replace
// the calls with lang_res().get(key) and lang_res().apply_lang().

#include <QtCore/QString>

// The UI text of the key in the current language; '' for an unknown key.
QString seam_ui_text(const QString &key);
// Reloads the UI texts after the language setting changed.
void seam_reload_ui_texts();
