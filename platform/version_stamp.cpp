/*
 * Puts the program's version into an ELF section of its own and reads such sections back from
 * other files. Reading checks the ELF identification, picks the 32-bit or 64-bit header layout,
 * finds the table of section names through the header and then searches for the section by name.
 * Offsets and sizes come from the file, so they are checked before use, and a failed check ends in
 * an empty text.
 */
#include "platform/version_stamp.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <elf.h>

#include <cstring>
#include <limits>

#ifndef NIVRA_VERSION_TEXT
#error "NIVRA_VERSION_TEXT must name the program's version"
#endif

// Linkers keep this object (and so the section) in every program that
// links the library: see the --undefined option in CMakeLists.txt.
extern "C" __attribute__((used, section(".nivra_version"))) const char nivra_version_stamp[] = NIVRA_VERSION_TEXT;

namespace {

// Has to match the section attribute of the constant above, or stamps are written but not found.
constexpr char section_name[] = ".nivra_version";
constexpr qint64 max_stamp_size = 256;
// Section name tables of real programs are a few kilobytes.
constexpr qint64 max_name_table_size = 1 << 20;

// Reads exactly size bytes at an offset. The offset is unsigned in the file but signed for seek,
// so large values are refused first; a short read, such as one past the end, counts as failure.
bool read_at(QFile &file, quint64 offset, qint64 size, QByteArray &out)
{
    if (offset > static_cast<quint64>(std::numeric_limits<qint64>::max()) || size < 0 ||
        !file.seek(static_cast<qint64>(offset)))
        return false;
    out = file.read(size);
    return out.size() == size;
}

// Works for both ELF classes, whose headers differ in field widths. The file's current position
// does not matter, since read_at seeks before it reads.
template <class Ehdr, class Shdr>
QString find_stamp(QFile &file)
{
    QByteArray bytes;
    if (!read_at(file, 0, sizeof(Ehdr), bytes))
        return QString();
    Ehdr header;
    std::memcpy(&header, bytes.constData(), sizeof header);
    // Entries of another size could not be read as Shdr, and an offset of 0 means that there is no
    // section table.
    if (header.e_shentsize != sizeof(Shdr) || header.e_shoff == 0)
        return QString();

    auto section_at = [&](quint64 index, Shdr &section) {
        QByteArray raw;
        if (!read_at(file, header.e_shoff + index * sizeof(Shdr), sizeof(Shdr), raw))
            return false;
        std::memcpy(&section, raw.constData(), sizeof section);
        return true;
    };

    // Very large counts and indexes live in the first section header.
    quint64 count = header.e_shnum;
    quint64 names_index = header.e_shstrndx;
    // The two escapes are independent: a count of 0 moves to sh_size, an index of SHN_XINDEX to
    // sh_link.
    if (count == 0 || names_index == SHN_XINDEX) {
        Shdr first;
        if (!section_at(0, first))
            return QString();
        if (count == 0)
            count = first.sh_size;
        if (names_index == SHN_XINDEX)
            names_index = first.sh_link;
    }
    // Limits the search to 65,536 sections and makes sure the name table is one of them.
    if (count > 0x10000 || names_index >= count)
        return QString();

    Shdr names_section;
    QByteArray names;
    // The size is compared while still unsigned, so the cast for read_at cannot turn it negative.
    if (!section_at(names_index, names_section) || names_section.sh_type == SHT_NOBITS ||
        names_section.sh_size > static_cast<quint64>(max_name_table_size) ||
        !read_at(file, names_section.sh_offset, static_cast<qint64>(names_section.sh_size), names))
        return QString();

    for (quint64 i = 0; i < count; ++i) {
        Shdr section;
        if (!section_at(i, section))
            return QString();
        if (section.sh_name >= static_cast<quint64>(names.size()) || section.sh_type == SHT_NOBITS)
            continue;
        // The limit is what remains of the table after the name's start. The terminator takes part
        // in the comparison, so a longer name with this beginning does not match.
        if (std::strncmp(names.constData() + section.sh_name,
                         section_name,
                         static_cast<size_t>(names.size()) - section.sh_name) != 0)
            continue;
        QByteArray stamp;
        const qint64 size = static_cast<qint64>(std::min<quint64>(section.sh_size, max_stamp_size));
        if (!read_at(file, section.sh_offset, size, stamp))
            return QString();
        const qsizetype end = stamp.indexOf('\0');
        if (end >= 0)
            stamp.truncate(end);
        for (const char c : stamp) {
            // Bytes from 0x80 up fail one of the two tests whether char is signed or not.
            if (c < 0x20 || c > 0x7e)
                return QString();
        }
        return QString::fromLatin1(stamp);
    }
    return QString();
}

} // namespace

QString own_version_stamp()
{
    return QString::fromLatin1(nivra_version_stamp);
}

QString read_version_stamp(const QString &file_name)
{
    QFile file(file_name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray ident = file.read(EI_NIDENT);
    if (ident.size() != EI_NIDENT || std::memcmp(ident.constData(), ELFMAG, SELFMAG) != 0)
        return QString();
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr char own_order = ELFDATA2LSB;
#else
    constexpr char own_order = ELFDATA2MSB;
#endif
    // Headers are copied without swapping bytes, so a file in the other byte order cannot be read
    // here.
    if (ident[EI_DATA] != own_order)
        return QString();
    if (ident[EI_CLASS] == ELFCLASS64)
        return find_stamp<Elf64_Ehdr, Elf64_Shdr>(file);
    if (ident[EI_CLASS] == ELFCLASS32)
        return find_stamp<Elf32_Ehdr, Elf32_Shdr>(file);
    return QString();
}

QString file_build_number(const QString &file_name)
{
    const QStringList parts = read_version_stamp(file_name).split(u'.');
    if (parts.size() != 4)
        return QString();
    bool ok = false;
    const qulonglong build = parts[3].toULongLong(&ok);
    // Keeps 16 bits: a build of 65541 comes out as "5".
    return ok ? QString::number(build & 0xFFFF) : QString();
}
