#pragma once
// Turns fuzzer bytes into the text under test. The first byte picks how the
// rest is read: as UTF-8, or as raw UTF-16 units (which reaches lone
// surrogates and every control character).

#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

inline QString fuzz_text(const uint8_t *data, size_t size, uint8_t &mode)
{
    mode = size > 0 ? data[0] : 0;
    if (size > 0) {
        ++data;
        --size;
    }
    if (mode & 1) {
        QString text(qsizetype(size / 2), Qt::Uninitialized);
        std::memcpy(text.data(), data, (size / 2) * 2);
        return text;
    }
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A broken invariant is a finding: stop so that the fuzzer keeps the input.
inline void fuzz_check(bool condition)
{
    if (!condition)
        std::abort();
}
