#include "library/sheet.h"

bool is_guide_sheet_guid(const QString &guid)
{
    if (guid.startsWith(QLatin1String("introduction-")))
        return true;
    for (const char *known : GUIDE_SHEET_GUIDS) {
        if (guid == QLatin1String(known))
            return true;
    }
    return false;
}

TkqSheet::TkqSheet(const QString &guid, const QString &group, const QString &original_group, int rank,
                   int original_rank, int pos, int scroll_pos, int version, TDateTime update_time,
                   TDateTime create_time, bool used_ai, bool fav, bool pin)
    : m_guid(guid), m_group(group), m_original_group(original_group), m_rank(rank), m_original_rank(original_rank),
      m_pos(pos), m_scroll_pos(scroll_pos), m_update_time(update_time), m_create_time(create_time),
      m_version(version), m_used_ai(used_ai), m_fav(fav), m_pin(pin)
{
}

void TkqSheet::set_content(const QString &value)
{
    m_content = value;
    m_empty = value.isEmpty();
}
