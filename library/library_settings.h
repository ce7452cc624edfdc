#pragma once
// The settings the folder tree and the sheet list read. Any thread.

bool setting_show_fav();
bool setting_show_introduction();
bool setting_select_tavlo_on_start();
