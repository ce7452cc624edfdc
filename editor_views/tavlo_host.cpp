/*
 * Supplies the idea page's address and start-up script, and turns the bridge addresses it
 * navigates to into work on the view. navigation() has an address parsed, then opens a sheet, asks
 * the AI assistant, reloads the page or schedules a colour change, and reaches the view only
 * through IkqTavloPageOwner. The owner made here looks the view up anew at each call, so a late
 * call does nothing once the view is gone. TkqTavloHost keeps a plain pointer to its owner, which
 * must outlive it.
 */
#include "editor_views/tavlo_host.h"

#include "core/date_time.h"
#include "core/lang_res.h"
#include "core/paths.h"
#include "core/user_mgr.h"
#include "core/zip_utils.h"
#include "editor/ai_services.h"
#include "editor_views/editor_view.h"
#include "editor_views/editor_view_seams.h"
#include "editor_views/tavlo_bridge.h"
#include "library/ai_messages.h"
#include "library/ai_objects.h"
#include "library/navi_mgr.h"
#include "library/sheet_text_styles.h"
#include "ui/colors.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

#include <sys/stat.h>

namespace {

// The page's files, packed at build time.
const QString kTavloHostResource = QStringLiteral(":/editor_views/TAVLO");

// Pauses before the pane's colour follows the page's dialog, so the page's
// own fade has begun.
constexpr int kTavloDialogShownDelayMs = 120;
constexpr int kTavloDialogClosedDelayMs = 60;
// Our pictures are a few kilobytes each.
constexpr qint64 kTavloPictureMaxBytes = 256 * 1024;

// Holds the view weakly: the QPointer turns null when the view is deleted, and live() also refuses
// a view whose destruction has begun.
class TkqEditorViewTavloOwner : public IkqTavloPageOwner
{
public:
    explicit TkqEditorViewTavloOwner(TkqEditorView *view) : m_view(view) {}

    IkqEditorViewDelegate *tavlo_host() override
    {
        TkqEditorView *v = live();
        return v ? v->delegate() : nullptr;
    }
    void tavlo_reload() override
    {
        if (TkqEditorView *v = live())
            v->reload_tavlo();
    }
    bool tavlo_shown() override
    {
        TkqEditorView *v = live();
        return v && v->tavlo_page() && v->tavlo_page()->page_visible();
    }
    void tavlo_set_color(TColor color) override
    {
        TkqEditorView *v = live();
        if (!v)
            return;
        v->set_color(color);
        if (v->delegate())
            v->delegate()->color_changed();
    }

private:
    TkqEditorView *live() const
    {
        TkqEditorView *v = m_view.data();
        return v && !v->destroying() ? v : nullptr;
    }
    QPointer<TkqEditorView> m_view;
};

} // namespace

bool unpack_tavlo_page(const QString &folder)
{
    // Without the trailing slash absolutePath() names the parent: "/a/b" gives "/a", but "/a/b/"
    // would give "/a/b", so the folder itself would be made first and mkdir would fail on it.
    const QString bare = QDir::cleanPath(folder);
    if (!QFileInfo(bare).isDir()) {
        ensure_directory(QFileInfo(bare).absolutePath());
        // The mode is set as the folder is made, not afterwards; a folder that already exists
        // keeps the mode it has.
        if (::mkdir(QFile::encodeName(bare).constData(), 0700) != 0)
            return false;
    }
    QFile zip(kTavloHostResource);
    if (!zip.open(QIODevice::ReadOnly))
        return false;
    return unzip_to_folder(&zip, bare + QLatin1Char('/'), QString(), QString());
}

std::unique_ptr<IkqTavloPageOwner> make_tavlo_page_owner(TkqEditorView *view)
{
    return std::make_unique<TkqEditorViewTavloOwner>(view);
}

TkqTavloHost::TkqTavloHost(const QString &folder, IkqTavloPageOwner *owner) : m_folder(folder), m_owner(owner)
{
    // Both defaults look the assistant up at each call, so one registered after this host was
    // built is still found.
    check_ai_privacy = [] {
        IkqAIServices *ai = ai_services_link();
        return ai && ai->check_ai_privacy();
    };
    add_ai = [](const QString &text, const QString &ai_type) {
        IkqAIServices *ai = ai_services_link();
        return ai ? ai->add_ai(text, nullptr, ai_type) : QString();
    };
}

// A colour change may still be waiting. Should its proc run all the same, it finds the flag false
// and leaves the owner alone.
TkqTavloHost::~TkqTavloHost()
{
    *m_alive = false;
    if (m_color_proc)
        delay().cancel(m_color_proc);
}

QString TkqTavloHost::page_url()
{
    if (!QFileInfo::exists(m_folder + QStringLiteral("index.html")))
        unpack_tavlo_page(m_folder);
    // The first load too starts the three hours after which showing the
    // page rebuilds it.
    navi_mgr().set_last_refresh_tavlo_time(now_datetime());
    return build_tavlo_url({m_folder, lang_res().get(QStringLiteral("lang")), user_mgr().name(), colors().cur_theme()});
}

QString TkqTavloHost::bootstrap_script() const
{
    QMap<QString, QString> pictures;
    for (const char *name : {"idea.svg", "refresh.svg", "offline.svg", "unavailable.svg", "template.svg"}) {
        QFile file(m_folder + QLatin1String(name));
        // A picture that is missing, unreadable or over the limit is left out of the map, and the
        // script is built without it. The size is checked before anything is read into memory.
        if (file.size() <= kTavloPictureMaxBytes && file.open(QIODevice::ReadOnly))
            pictures.insert(QLatin1String(name),
                            QStringLiteral("data:image/svg+xml;base64,") +
                                QString::fromLatin1(file.readAll().toBase64()));
    }
    return tavlo_bootstrap_script(user_mgr().signed_in() ? user_mgr().token() : QString(), pictures);
}

bool TkqTavloHost::navigation(const QString &encoded_url)
{
    const TkqTavloBridge bridge = parse_tavlo_bridge(encoded_url);
    switch (bridge.request) {
    case TkqTavloRequest::Proceed:
        return false;
    case TkqTavloRequest::Swallow:
        break;
    case TkqTavloRequest::NewSheetWithInput:
        // "Buy milk" gets two line ends after it. Empty text must stay empty, since
        // new_sheet_from_page() chooses a plain new sheet by that.
        new_sheet_from_page(bridge.text.isEmpty() ? QString() : bridge.text + QStringLiteral("\n\n"));
        break;
    case TkqTavloRequest::NewSheetWithText:
        new_sheet_from_page(bridge.text.isEmpty() ? QString()
                                                  : QStringLiteral("# ") + bridge.text + QStringLiteral("\n\n"));
        break;
    case TkqTavloRequest::NewSheetWithAI:
        // Consent is checked last, so only for a request with both parts. Testing the function
        // itself first matters too: calling an empty std::function throws.
        if (!bridge.text.isEmpty() && !bridge.ai_type.isEmpty() && check_ai_privacy && check_ai_privacy())
            tavlo_ai(bridge.text, bridge.ai_type);
        break;
    case TkqTavloRequest::Reload:
        m_owner->tavlo_reload();
        break;
    case TkqTavloRequest::ShowInputDialog:
        if (m_owner->tavlo_shown())
            set_color_later(true);
        break;
    case TkqTavloRequest::CloseInputDialog:
        if (m_owner->tavlo_shown())
            set_color_later(false);
        break;
    case TkqTavloRequest::GetTemplates:
        if (templates_wanted)
            templates_wanted();
        break;
    }
    // True even when the request did nothing, such as an AI request without consent, so the
    // browser never tries to load a bridge address.
    return true;
}

void TkqTavloHost::new_sheet_from_page(const QString &text)
{
    if (IkqEditorViewDelegate *host = m_owner->tavlo_host()) {
        if (text.isEmpty())
            host->new_sheet();
        else
            host->new_sheet_with_text(text);
    }
    m_owner->tavlo_reload();
}

void TkqTavloHost::tavlo_ai(const QString &text, const QString &ai_type)
{
    const QString key = add_ai ? add_ai(text, ai_type) : QString();
    // The key goes into sheet text: only the request key form may.
    if (key.isEmpty() || !is_valid_ai_request_key(key))
        return;
    const TkqDictArray messages{std::make_shared<TkqDict>(
        TkqDict{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}})};
    if (IkqEditorViewDelegate *host = m_owner->tavlo_host())
        host->new_sheet_with_text(ai_object_markup(OBJECT_AI_THINKING, key, messages) + QLatin1Char('\n'));
    m_owner->tavlo_reload();
}

void TkqTavloHost::key_down(int key, int modifiers)
{
    if (IkqEditorViewDelegate *host = m_owner->tavlo_host())
        host->key_down(key, modifiers);
}

void TkqTavloHost::set_color_later(bool dialog_shown)
{
    if (m_color_proc)
        delay().cancel(m_color_proc);
    // The proc captures the flag weakly and the owner by pointer, not this, so it can tell that
    // the host is gone without touching it.
    std::weak_ptr<bool> alive = m_alive;
    IkqTavloPageOwner *owner = m_owner;
    m_color_proc = make_delay_proc([alive, owner, dialog_shown] {
        const auto live = alive.lock();
        if (!live || !*live)
            return;
        // The colour is looked up when the proc runs, so a theme switched during the pause is
        // respected.
        owner->tavlo_set_color(dialog_shown ? colors().tavlo_showing_dialog_background()
                                            : colors().editor_background());
    });
    delay().run(m_color_proc, dialog_shown ? kTavloDialogShownDelayMs : kTavloDialogClosedDelayMs);
}
