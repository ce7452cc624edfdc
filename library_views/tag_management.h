#pragma once
// The tag management dialog's entry point. Until the dialog is built the
// call reaches only a replaceable opener (none by default), so that the tag
// commands of the sheet list and the folder tree can already ask for it.

#include <functional>

class QWidget;

// Opens the dialog modally over the parent form.
void show_tag_management(QWidget *parent_form);

using TkqTagManagementOpener = std::function<void(QWidget *parent_form)>;
// Null restores the default.
void set_tag_management_opener(TkqTagManagementOpener opener);
