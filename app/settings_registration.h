#pragma once
// Makes the settings dialog the one the settings' show_settings_form opens.
// Start-up calls it once; tests that open the dialog call it too.

void register_settings_form();
