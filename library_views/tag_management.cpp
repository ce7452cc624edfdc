#include "library_views/tag_management.h"

namespace {
TkqTagManagementOpener g_tag_management_opener;
} // namespace

void show_tag_management(QWidget *parent_form)
{
    if (g_tag_management_opener)
        g_tag_management_opener(parent_form);
}

void set_tag_management_opener(TkqTagManagementOpener opener)
{
    g_tag_management_opener = std::move(opener);
}
