#pragma once
// What the picture export window writes for its page and reads back from it,
// kept free of the window so that every rule can be checked without a
// browser: the data file, the patching of the unpacked page, the bridge's
// query values and chunks, and the names of the pictures written.

#include "core/arrays.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

// What an export covers: a text passed in, sheets by guid, folders by guid.
enum class TExportImageSource { eisContent, eisSheets, eisGroups };

// ---- data.json ----

// The compact JSON of the object with every character outside printable
// ASCII written as \uXXXX (so the file is plain ASCII), members in the order
// given.
QString export_image_json_text(const std::vector<std::pair<QString, QJsonValue>> &members);
QString export_image_json_text(const QJsonObject &object);
// The page language from the UI language's "lang" text: zh, ja, de, es or en.
QString export_image_lang(const QString &lang_text);
// The theme key for the page.
QString export_image_theme(const QString &theme_key);
// The avatar file as a data URL; '' when it is missing or unreadable.
QString export_image_avatar(const QString &file_name);
// The page's remembered settings from the info store (the stored object, or
// one built from the older three keys); nothing when none is stored.
std::optional<QJsonObject> export_image_state(const std::function<QString(const QString &key)> &load_info);

// Where fonts come from; each function replaceable in tests.
struct TkqExportFontSource {
    QString default_caption; // the "Default" text
    QString default_font;    // the writing font's name
    // The shipped file (full path) of a family; '' when none is shipped.
    std::function<QString(const QString &family)> shipped_file;
    // Whether the family is installed on the system.
    std::function<bool(const QString &family)> installed;
    // Copies a file; false on failure.
    std::function<bool(const QString &from, const QString &to)> copy;
};
inline constexpr int kExportImageMaxFonts = 5;
// The fonts offered to the page (at most five); shipped files are copied
// into work_folder + "export-fonts/".
QJsonArray export_image_fonts(const TkqExportFontSource &source, const QString &work_folder);

// The library's side of the data: the articles and the first title met.
struct TkqExportImageArticles {
    QJsonArray articles;
    QString doc_title;
    // Some exported folder has child folders.
    bool has_subfolders = false;
};
// HTML of one sheet text (the writer's one document string).
QString export_image_article_html(const QString &content);
TkqExportImageArticles export_image_articles(TExportImageSource source, const QString &content,
                                             const TkqStringArray &guids, bool multiple_to_single, bool with_subgroups);

// The settings sent with every data file.
struct TkqExportImageSettings {
    bool multiple_to_single = false;
    QString username;
    bool show_avatar = false;
    QString lang;
    QString avatar;
    QString footer;
    QString theme;
    std::optional<QJsonObject> state;
    QJsonArray fonts;
};
// data.json's text (members in their fixed order) and data.js's.
QString export_image_data_json(const TkqExportImageSettings &settings, const QJsonArray &articles);
QString export_image_data_js(const QString &data_json);

// ---- the page's remembered settings ----
struct TkqExportImageStateUpdate {
    // The object to store as text; '' when the message held no setting.
    QString json;
    QString mode;           // '' unless full or cards
    int full_template = -1; // -1 unless an integer of 0 or more
    int cards_template = -1;
};
TkqExportImageStateUpdate export_image_state_update(const QJsonObject &message);

// ---- the page ----
// The bridge script the host puts into the page.
QString export_image_bridge_script();
// index.html prepared for loading from a file: asset paths made relative,
// module lines dropped, data.js and the bridge put into the head once.
QString patch_export_image_html(const QString &html);
// An asset script with its data.json fetch and /assets/ paths made relative.
QString patch_export_image_script(const QString &script);
// Patches index.html and the assets' scripts in the folder; false when
// index.html cannot be read or written.
bool patch_export_image_folder(const QString &folder);

// ---- the bridge ----
// The first value of the named query member (names without regard to
// case), percent-decoded; '' when absent.
QString export_image_query_value(const QString &url, const QString &name);

// Reassembles chunked messages. Bounded: a message longer than the cap, or
// more ids pending than allowed, are dropped.
class TkqExportImageChunks
{
public:
    static constexpr qsizetype kMaxMessageChars = 96 * 1024 * 1024;
    static constexpr int kMaxChunks = 16384;
    static constexpr int kMaxPendingIds = 16;
    static constexpr int kMaxCompletedIds = 4096;

    // The whole message when this chunk completes it.
    std::optional<QString> add(const QString &id, int index, int total, const QString &data);
    void clear();
    int pending() const { return static_cast<int>(m_parts.size()); }

private:
    struct Pending {
        std::vector<QString> parts;
        int total = 0;
        qsizetype chars = 0;
    };
    std::map<QString, Pending> m_parts;
    std::set<QString> m_completed;
    std::vector<QString> m_completed_order;
};

// ---- targets ----
// The default file name for a title: sanitised, without extension, + ".jpeg";
// "Nivra_Export.jpeg" when nothing is left.
QString export_image_default_name(const QString &title);
// Multiple output: the page's fileName made safe under the folder (which ends
// with "/"), and unique.
QString export_image_multiple_target(const QString &folder, const QString &file_name);
// Single output: the chosen file as .jpeg for the first picture (its
// overwrite was asked); name_2.jpeg, name_3.jpeg… after, each made unique
// rather than overwriting a file nobody chose.
QString export_image_single_target(const QString &chosen, int save_count);
// Writes the picture (base64, optionally as a data URL) to the file,
// creating its folder; false when nothing was written.
bool export_image_write_picture(const QString &target, const QString &base64);
