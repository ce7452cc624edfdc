#pragma once
// Restores the application palette that a test changes.

#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

class PaletteGuard
{
public:
    PaletteGuard() : m_saved(QGuiApplication::palette()) {}
    ~PaletteGuard() { QGuiApplication::setPalette(m_saved); }
    PaletteGuard(const PaletteGuard &) = delete;
    PaletteGuard &operator=(const PaletteGuard &) = delete;

private:
    QPalette m_saved;
};
