#pragma once
// Marks the editor's own dialogs (link, footnote, table): while one of
// them is the active window the local service's editor hooks answer
// "busy" instead of touching the sheet under it.

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

inline constexpr const char *kEditorDialogProperty = "nivra_editor_dialog";

inline void mark_editor_dialog(QWidget *form)
{
    if (form)
        form->setProperty(kEditorDialogProperty, true);
}

inline bool is_editor_dialog(const QWidget *form)
{
    return form && form->property(kEditorDialogProperty).toBool();
}

// The active window is one of the editor's dialogs.
inline bool editor_dialog_active()
{
    return is_editor_dialog(QApplication::activeWindow());
}
