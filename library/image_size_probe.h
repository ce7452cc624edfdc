#pragma once
// The tokenizer's per-thread switch that keeps it from opening attachment
// files to learn the size of an image that carries none. Threads that turn
// many texts into plain text (the local service's search, its annotation
// reader) set it, so a text never costs a file read per picture.
//
// The tokenizer reads sizes from the image object alone today; code that
// ever adds a file probe to it must honour the switch.

inline thread_local bool skip_image_size_probe = false;

// Sets the switch for its own life and restores the earlier value.
class TkqSkipImageSizeProbe
{
public:
    TkqSkipImageSizeProbe() : m_previous(skip_image_size_probe) { skip_image_size_probe = true; }
    ~TkqSkipImageSizeProbe() { skip_image_size_probe = m_previous; }
    TkqSkipImageSizeProbe(const TkqSkipImageSizeProbe &) = delete;
    TkqSkipImageSizeProbe &operator=(const TkqSkipImageSizeProbe &) = delete;

private:
    bool m_previous;
};
