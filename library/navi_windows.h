#pragma once
// The windows of higher layers that the navigation manager opens and tracks:
// separate sheet windows, mind-map windows, the statistics window, and what
// it reads of the main window. Those layers implement these interfaces; the
// application shell installs itself on the manager once the main window
// exists.

#include "core/arrays.h"
#include "library/mindmap_para.h"

#include <QtCore/QList>
#include <QtCore/QString>

class QMenu;
class QWidget;
class TkqSheet;
struct TkqSearchRange;

// A separate window for one sheet, created without owner.
class IkqEditorForm
{
public:
    virtual ~IkqEditorForm() = default;

    // The top-level window.
    virtual QWidget *form() = 0;
    // Binds the window to a sheet: a copy of the listed sheet object, else
    // the stored sheet; nothing when the sheet exists nowhere.
    virtual void init_with_sheet(const QString &sheet_guid) = 0;
    // None before init_with_sheet.
    virtual TkqSheet *sheet() const = 0;
    // Saves the window's sheet; false (with a notice shown) when it could
    // not.
    virtual bool prepare_to_close() = 0;
    virtual void reveal_search_ranges(const QList<TkqSearchRange> &ranges, const TkqStringArray &texts) = 0;
};

// The window of one mind map.
class IkqMindmapForm
{
public:
    virtual ~IkqMindmapForm() = default;

    virtual QWidget *form() = 0;
    virtual QString title() const = 0;
    // When set, closing the window does not ask.
    virtual void set_force_close(bool value) = 0;
    // First load: takes the list (the section's first paragraph keys the
    // window in the registry) and fits the window to the map.
    virtual void init_with_mindmap(TkqMindmapParaList list) = 0;
    // Reload after the section changed; a list that starts with another
    // paragraph closes the window instead.
    virtual void refresh_mindmap(TkqMindmapParaList list) = 0;
    // The paragraph whose node opens for editing once the window shows.
    virtual QString open_para() const = 0;
    virtual void set_open_para(const QString &para_id) = 0;
    virtual void show_form() = 0;
};

// What the navigation manager needs of the application shell.
class IkqNaviShell
{
public:
    virtual ~IkqNaviShell() = default;

    // None while the main window does not exist.
    virtual QWidget *main_form() = 0;
    // Screen x of the left edge of the main window's editor; 0 while the
    // main panel does not exist.
    virtual int editor_left() = 0;
    // The main window's answer to MSG_GET_EDITOR_RIGHT: x of the right edge
    // of its editor, from the main window's left; 0 while the main panel
    // does not exist.
    virtual int editor_right() { return 0; }
    // The main window's answer to MSG_GET_FULLSCREEN: true in full-screen
    // mode.
    virtual bool main_form_fullscreen() = 0;
    // A new separate sheet window, created without owner.
    virtual IkqEditorForm *create_editor_form() = 0;
    // The statistics window, created without owner.
    virtual QWidget *create_statistics_form() = 0;
    // Gives a menu and its entries the theme's look.
    virtual void init_menuitem(QMenu *menu) = 0;
};
