/*
 * Builds and owns the themes, switches between them and hands out one shared instance made on
 * first use. The hash finds a theme by key; the list keeps the order and is what the destructor
 * deletes from. References from colors() end with reset_colors.
 */
#include "ui/colors.h"

#include "core/messages.h"
#include "ui/themes.h"

#include <atomic>
#include <mutex>

TkqColors::TkqColors()
{
    register_theme(new TkqColorLight);
    m_cur_theme = QStringLiteral("light");
    m_cur = m_colors.value(m_cur_theme);
    register_theme(new TkqColorDark);
    register_theme(new TkqColorSolarizedLight);
    register_theme(new TkqColorSolarizedDark);
    register_theme(new TkqColorSummerRain);
    register_theme(new TkqColorDracula);
    register_theme(new TkqColorAyuLight);
    register_theme(new TkqColorAyuDark);
    register_theme(new TkqColorDeepSea);
    register_theme(new TkqColorNord);
}

TkqColors::~TkqColors()
{
    qDeleteAll(m_color_lst);
}

void TkqColors::register_theme(TkqColor *theme)
{
    const QString key = theme->key();
    // A key registered twice keeps the later theme, which goes to the end of the list.
    if (TkqColor *old = m_colors.value(key)) {
        m_color_lst.removeOne(old);
        delete old;
    }
    m_colors.insert(key, theme);
    m_color_lst.append(theme);
}

bool TkqColors::is_valid_theme(const QString &value) const
{
    return m_colors.contains(value);
}

void TkqColors::set_cur_theme(const QString &value)
{
    if (value == m_cur_theme || !is_valid_theme(value))
        return;
    // The switch comes before the message, so whoever handles it already reads the new colours.
    set_theme_silently(value);
    messages().post_message(MSG_THEME_CHANGED);
}

void TkqColors::set_theme_silently(const QString &theme)
{
    if (theme == m_cur_theme || !is_valid_theme(theme))
        return;
    m_cur_theme = theme;
    m_cur = m_colors.value(theme);
}

int TkqColors::all_colors(QList<const TkqColor *> &results) const
{
    results.clear();
    for (const TkqColor *theme : m_color_lst)
        results.append(theme);
    return int(results.size());
}

const TkqColor *TkqColors::theme(const QString &key) const
{
    return m_colors.value(key);
}

namespace {

std::mutex g_lock;
std::atomic<TkqColors *> g_colors{nullptr};

} // namespace

TkqColors &colors()
{
    // Paint code calls this for every item it draws: no lock once made.
    if (TkqColors *made = g_colors.load(std::memory_order_acquire))
        return *made;
    std::lock_guard lock(g_lock);
    // Another thread may have made the object while this one waited for the lock, hence the second
    // look. Relaxed order is enough here because the lock already orders the threads.
    if (!g_colors.load(std::memory_order_relaxed))
        g_colors.store(new TkqColors, std::memory_order_release);
    return *g_colors.load(std::memory_order_relaxed);
}

void register_ui_theme_registry()
{
    set_theme_registry(&colors());
}

void reset_colors()
{
    std::lock_guard lock(g_lock);
    TkqColors *old = g_colors.exchange(nullptr);
    // The registry is detached before the delete, or it would keep pointing at freed memory.
    if (old && &theme_registry() == old)
        set_theme_registry(nullptr);
    delete old;
}
