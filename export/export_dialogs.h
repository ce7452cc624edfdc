#pragma once
// The windows that export to pictures and publish to a blog live above this
// folder (they need widgets and a web page); they register their openers
// here so that the sheet list, the folder tree and the editor window reach
// them. Until one is registered its command does nothing and the opener
// answers as a cancelled dialog would.

#include "core/arrays.h"
#include "library/publishing_account.h"

#include <QtCore/QStringList>

#include <functional>
#include <optional>

class QWidget;

// The picture export window for sheets or for folders, shown modally over
// the parent (null: no parent). True when it ended with OK.
using TkqImageExportOpener = std::function<bool(const TkqStringArray &guids, QWidget *parent)>;

// The publishing account chooser's outcome: an account chosen (a copy the
// caller owns) or the wish to add one; neither when cancelled.
struct TkqPublishingChoice {
    std::optional<TkqPublishingAccount> account;
    bool go_add_account = false;
};
using TkqPublishingChooser = std::function<TkqPublishingChoice(QWidget *parent)>;

// The blog post dialog's outcome; accepted false when cancelled.
struct TkqWordPressPostChoice {
    bool accepted = false;
    QString blog_title;
    bool draft = false;
    QStringList publish_categories;
    QString featured_image_file;
};
using TkqWordPressPostDialog =
    std::function<TkqWordPressPostChoice(const TkqStringArray &sheet_guids, const TkqPublishingAccount &account,
                                         QWidget *parent)>;

// The end of an export to one file the user named: when written, the file is
// shown in the file manager and a box says the export is done (where no file
// manager answers, the box is all the user sees); otherwise a box names the
// sheet (name, else the file's name without its extension).
void report_file_export(bool written, const QString &file_name, const QString &name, QWidget *parent);

// Registering an empty function removes the opener.
void register_sheets_image_export_opener(TkqImageExportOpener opener);
void register_groups_image_export_opener(TkqImageExportOpener opener);
void register_publishing_chooser(TkqPublishingChooser chooser);
void register_wordpress_post_dialog(TkqWordPressPostDialog dialog);

bool has_sheets_image_export_opener();
bool open_sheets_image_export(const TkqStringArray &sheet_guids, QWidget *parent);
bool open_groups_image_export(const TkqStringArray &group_guids, QWidget *parent);
bool has_publishing_chooser();
TkqPublishingChoice choose_publishing_account(QWidget *parent);
TkqWordPressPostChoice show_wordpress_post_dialog(const TkqStringArray &sheet_guids,
                                                  const TkqPublishingAccount &account, QWidget *parent);
