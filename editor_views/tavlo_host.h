#pragma once
// The program's side of the idea page, apart from the browser that shows
// it: where the page's files are and the address it is loaded from, and
// what the page's bridge requests do (new sheets, sheets an AI writes,
// reloads, the pane's colour while the page shows its dialog, keys for the
// host's shortcuts). The browser part (editor_views/tavlo/) hands it every
// navigation of the page. Main thread.

#include "core/delay.h"
#include "ui/kit_paint.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

class IkqEditorViewDelegate;
class TkqEditorView;

// Unpacks the page's files into folder (made with mode 0700 when missing);
// false when the folder cannot be made or the archive not read.
bool unpack_tavlo_page(const QString &folder);

// What the page needs of the view that shows it.
class IkqTavloPageOwner
{
public:
    virtual ~IkqTavloPageOwner() = default;
    // The view's host; null when there is none or the view is going.
    virtual IkqEditorViewDelegate *tavlo_host() = 0;
    // Builds the page's address again and loads it (the view's reload_tavlo).
    virtual void tavlo_reload() = 0;
    virtual bool tavlo_shown() = 0;
    // The colour around the page; the host hears of it.
    virtual void tavlo_set_color(TColor color) = 0;
};

// The owner for an editor view; every call is skipped once the view is gone.
std::unique_ptr<IkqTavloPageOwner> make_tavlo_page_owner(TkqEditorView *view);

class TkqTavloHost
{
public:
    // folder: the view's private folder with the page, ending in "/".
    TkqTavloHost(const QString &folder, IkqTavloPageOwner *owner);
    ~TkqTavloHost();
    TkqTavloHost(const TkqTavloHost &) = delete;
    TkqTavloHost &operator=(const TkqTavloHost &) = delete;

    QString folder() const { return m_folder; }
    // The page's address now: the current language, theme and user; the
    // time it was built is noted. The page is unpacked again first when its
    // file is gone.
    QString page_url();
    // What the page is handed before its own script runs.
    QString bootstrap_script() const;

    // A navigation of the page's main frame (its encoded address): false
    // lets it proceed; bridge addresses are taken, acted on and refused.
    bool navigation(const QString &encoded_url);
    // A key pressed in the page; the page gets it too.
    void key_down(int key, int modifiers);
    // A new sheet holding only the thinking item of an AI request for
    // text; nothing when the request is not queued. Reloads the page.
    void tavlo_ai(const QString &text, const QString &ai_type);

    // The AI assistant's two operations the page uses; by default the
    // registered assistant's (none registered: no consent, no key).
    std::function<bool()> check_ai_privacy;
    std::function<QString(const QString &text, const QString &ai_type)> add_ai;
    // The page asked for its AI templates (the browser part fetches them).
    std::function<void()> templates_wanted;

private:
    void new_sheet_from_page(const QString &text);
    void set_color_later(bool dialog_shown);

    QString m_folder;
    IkqTavloPageOwner *m_owner;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The one pending colour change: a newer request replaces it.
    TkqDelayProc m_color_proc;
};
