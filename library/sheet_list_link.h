#pragma once
// What a sheet object asks of the sheet list: the selected node, and a
// re-sort or reload after a save. The sheet list registers itself when it is
// created and unregisters when it goes; without one, sheets save without
// touching any list.

#include <QtCore/QString>
#include <QtCore/QtGlobal>

class TkqSheet;

class IkqSheetListLink
{
public:
    virtual ~IkqSheetListLink() = default;

    // The only selected node's guid; '' when none or several are selected.
    virtual QString cur_single_group_guid() const = 0;
    // Above 0 when the list's order depends on text or times.
    virtual qint32 need_resort() const = 0;
    virtual void resort_sheets_with_select(const QString &select_sheet, bool make_selected_sheet_visible) = 0;
    // Reloads the list with the sheet selected (after a conflict copy).
    virtual void reload_sheets_with_select(const QString &select_sheet) = 0;
    // Reloads the list after a write from outside the editor, around a
    // sheet the writer may be typing in ('' keeps the selection).
    virtual void refresh_after_service(const QString &select_sheet) = 0;
    // The list shows this very object (a sheet window may hold one it does
    // not show).
    virtual bool lists_sheet(const TkqSheet *sheet) const = 0;
    // The sheet object stands for another guid now (a local sheet that
    // follows its file to a new name): the list finds it under that one.
    virtual void sheet_guid_moved(const QString & /*old_guid*/, const TkqSheet & /*sheet*/) {}
};

// Main thread.
IkqSheetListLink *sheet_list_link();
void set_sheet_list_link(IkqSheetListLink *link);
