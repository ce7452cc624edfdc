#pragma once
// The theme registry as the settings see it: which theme keys exist and
// which one is current. The UI kit's colour themes implement this interface
// and the program registers them at start-up; without them (core's own
// tests) a built-in registry of the ten theme keys, "light" current, answers.
//
// Main thread only.

#include "core/arrays.h"

class IkqThemeRegistry
{
public:
    virtual ~IkqThemeRegistry() = default;

    // True for a registered key, compared exactly.
    virtual bool is_valid_theme(const QString &key) const = 0;
    virtual QString cur_theme() const = 0;
    // Makes a registered key that differs from the current one current and
    // posts MSG_THEME_CHANGED; otherwise nothing.
    virtual void set_cur_theme(const QString &key) = 0;
    // The same without any message.
    virtual void set_theme_silently(const QString &key) = 0;
};

// The stand-in: the ten built-in keys, "light" current at first.
class TkqBuiltinThemeRegistry : public IkqThemeRegistry
{
public:
    bool is_valid_theme(const QString &key) const override;
    QString cur_theme() const override { return m_cur; }
    void set_cur_theme(const QString &key) override;
    void set_theme_silently(const QString &key) override;

private:
    QString m_cur = QStringLiteral("light");
};

// The registered registry, or the built-in one.
IkqThemeRegistry &theme_registry();
// Registers a registry; null brings back the built-in one.
void set_theme_registry(IkqThemeRegistry *registry);

// The keys of the ten built-in themes, in order.
const TkqStringArray &builtin_theme_keys();
