/*
 * Keeps one program-wide pointer to the theme registry in use and falls back on a built-in
 * registry while it is null. theme_registry() reads the pointer on each call, so a reference
 * fetched earlier does not follow a later set_theme_registry().
 */
#include "core/theme_registry.h"

#include "core/messages.h"

namespace {

IkqThemeRegistry *g_registry = nullptr;

} // namespace

bool TkqBuiltinThemeRegistry::is_valid_theme(const QString &key) const
{
    return builtin_theme_keys().contains(key);
}

void TkqBuiltinThemeRegistry::set_cur_theme(const QString &key)
{
    if (key == m_cur || !is_valid_theme(key))
        return;
    // Stored before the message is posted, so a listener that asks for cur_theme() gets the new
    // key.
    m_cur = key;
    messages().post_message(MSG_THEME_CHANGED);
}

void TkqBuiltinThemeRegistry::set_theme_silently(const QString &key)
{
    if (key != m_cur && is_valid_theme(key))
        m_cur = key;
}

const TkqStringArray &builtin_theme_keys()
{
    static const TkqStringArray keys{"light",
                                     "dark",
                                     "solarized_light",
                                     "solarized_dark",
                                     "summer_rain",
                                     "dracula",
                                     "ayu_light",
                                     "ayu_dark",
                                     "deep_sea",
                                     "nord"};
    return keys;
}

IkqThemeRegistry &theme_registry()
{
    static TkqBuiltinThemeRegistry builtin;
    return g_registry ? *g_registry : builtin;
}

void set_theme_registry(IkqThemeRegistry *registry)
{
    // The pointer is not owned: pass null before the registered object is destroyed.
    g_registry = registry;
}
