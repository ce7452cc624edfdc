/*
 * Fills an empty library with a fixed set of folders, tags, pictures, sheets and local files, and
 * compares a library with that same set. The static definition tables are the single source: build
 * writes them out, expected_summary counts them, and check reads the library back and lists the
 * differences. Pictures have to be stored before the sheets, because a sheet text holds the
 * picture's key, and folders go to the Trash only after their sheets exist. Changing a definition
 * therefore changes both what is built and what is expected.
 */
#include "testing/sample_library_builder.h"

#include "core/date_time.h"
#include "core/json_utils.h"
#include "core/packed_text.h"
#include "core/paths.h"
#include "library/attachments.h"
#include "library/database.h"
#include "library/external_folders.h"
#include "library/external_sheet.h"
#include "library/nivra_file.h"
#include "library/group.h"
#include "library/markdown_utils.h"
#include "library/sheet_text.h"
#include "library/table.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtCore/QSet>

#include <memory>
#include <set>
#include <vector>

namespace sample_library {
namespace {

// These two are folder guids as the database uses them; the two below are the names the
// definitions and the compared paths use for the same folders.
const QString kInbox = QStringLiteral("0");
const QString kTrash = QStringLiteral("1");
const QString kInboxPath = QStringLiteral("Inbox");
const QString kTrashPath = QStringLiteral("Trash");

struct FolderDef {
    // Also the key by which SheetDef::folder and build find the folder, so a title must not
    // contain a slash itself.
    QString path; // titles joined by "/"
    bool trashed; // moved into the Trash once built (with everything in it)
};

// Parents come before their children.
const std::vector<FolderDef> &folder_defs()
{
    // Only the top of a trashed branch carries the flag. "Abandoned ideas" is marked false, yet it
    // goes along with "Old drafts", so two folders end up in the Trash.
    static const std::vector<FolderDef> defs = {
        {"Projects", false},
        {"Projects/Novel", false},
        {"Projects/Novel/Chapters", false},
        {"Projects/Research", false},
        {"Journal", false},
        {"Recipes", false},
        {"Old drafts", true},
        {"Old drafts/Abandoned ideas", false},
    };
    return defs;
}

// The local folder: files by path below it, each with its text on disk and
// the sheet text it reads as ("" for a sheet file: the same text).
struct LocalFileDef {
    // Relative to kLocalRoot, with the subfolder in front; that subfolder must be listed in
    // local_folder_defs, or the file has no directory to be written into.
    QString path;
    QString disk_text;
    QString sheet_text;
};

// Ends in a slash because subfolders and file paths are appended to it directly, as in "Local
// notes/" + "Archive/" .
const QString kLocalRoot = QStringLiteral("Local notes/");

const std::vector<LocalFileDef> &local_file_defs()
{
    // The walk note covers the conversion on reading: blank lines vanish and the picture link
    // becomes an image object, whose changing key is written here as *. The .txt file is there to
    // be left out of the listing.
    static const std::vector<LocalFileDef> defs = {
        {"Harbour walk.md",
         "# Harbour walk\n\nThe fog lifted by ten.\n\n- gulls\n- rope\n\n![](<pics/harbour view.png>)\n",
         "# Harbour walk\nThe fog lifted by ten.\n- gulls\n- rope\n![img:*?harbour view.png?12x8?small]"},
        {"Plans.nivra", "## Plans\n1. Paint the boat\n2. **Sail**", ""},
        {"Archive/2019.md", "Old notes from *2019*.\n", "Old notes from *2019*."},
        {"Archive/ignored.txt", "not a sheet", QString()},
    };
    return defs;
}

// Local folders below the root, the root included, in key order.
const QStringList &local_folder_defs()
{
    // Each entry but the root ends in a slash, like the folder keys it is compared with. The order
    // matters too, since check_local_folder compares the lists position by position.
    static const QStringList defs = {"", "Archive/", "pics/"};
    return defs;
}

bool is_local_sheet(const LocalFileDef &def)
{
    // The suffix test is case-sensitive. Three of the four definitions pass, which gives the
    // expected count of local sheets.
    return def.path.endsWith(QLatin1String(".md")) || def.path.endsWith(QLatin1String(".nivra"));
}

struct TagDef {
    QString title, color;
};

const std::vector<TagDef> &tag_defs()
{
    // Sheets refer to tags by title, so titles must be unique. The order counts as well: check
    // compares the loaded tags with this list in sequence.
    static const std::vector<TagDef> defs = {
        {"draft", "#FF3B30"}, {"idea", "#FFCC00"}, {"reference", "#34C759"}, {"journal", "#007AFF"}};
    return defs;
}

// The pictures, imported through the attachment store. Sheet texts name
// them by a slot that becomes the image object once the key is known.
struct ImageDef {
    // Must differ between pictures, because check looks up the stored attachment by this name and
    // expects exactly one row.
    QString file_name;
    int w, h;
    const char *format;
};

const std::vector<ImageDef> &image_defs()
{
    // The position in this list is the number used in image_slot, so inserting a picture in front
    // would shift the slots that the sheet texts already use.
    static const std::vector<ImageDef> defs = {{"harbour-at-dusk.jpg", 640, 400, "JPEG"},
                                               {"fresnel-lens.png", 320, 320, "PNG"}};
    return defs;
}

// Goes into the image markup of both pictures; build and check share it through with_images, so
// their texts agree.
const QString kImageSize = QStringLiteral("medium");

QString image_slot(int index)
{
    // Index 1 gives "{{image 1}}", a marker that no other sample text contains, so replacing it
    // cannot touch ordinary words.
    return QStringLiteral("{{image %1}}").arg(index);
}

// The text with its image slots filled by the objects of the given keys.
QString with_images(QString text, const QStringList &keys)
{
    for (int i = 0; i < int(image_defs().size()); ++i) {
        const ImageDef &def = image_defs()[i];
        // value() yields an empty key when the list is too short, so a picture absent from the
        // store makes the sheet text differ in check instead of reading past the end.
        text.replace(image_slot(i), image_markup(keys.value(i), def.file_name, def.w, def.h, kImageSize));
    }
    return text;
}

// A picture with some structure (a gradient sky, a dark sea, a light), so
// encoders and previews have real work.
QImage sample_picture(const ImageDef &def)
{
    QImage image(def.w, def.h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The gradient spans the full height while only the upper two thirds are painted with it, so
    // at the horizon the colour is about two thirds of the way to orange.
    QLinearGradient sky(0, 0, 0, def.h);
    sky.setColorAt(0, QColor(40, 60, 120));
    sky.setColorAt(1, QColor(240, 150, 80));
    painter.fillRect(0, 0, def.w, def.h * 2 / 3, sky);
    // Takes the height that is left instead of a third, so rounding leaves no gap: for 400 rows
    // the sky gets 266 and the sea 134.
    painter.fillRect(0, def.h * 2 / 3, def.w, def.h - def.h * 2 / 3, QColor(20, 40, 60));
    painter.setBrush(QColor(255, 240, 180));
    painter.drawEllipse(QPoint(def.w / 2, def.h / 3), def.w / 12, def.w / 12);
    return image;
}

// One sheet as it should look when build is done. The last two flags may be left out, which is why
// they have defaults.
struct SheetDef {
    QString folder; // a folder path, or "Inbox"
    // The final text, possibly with image slots still in it; it has to pass through with_images
    // before it is stored or compared.
    QString content;
    // Earlier texts, oldest first: each was saved and then replaced, and is
    // kept as a history snapshot.
    QStringList history;
    // Titles from tag_defs. A title that is not there would find no guid in build.
    QStringList tags;
    bool fav = false;
    bool pin = false;
};

QString lines(std::initializer_list<const char *> parts)
{
    // Parts are decoded as UTF-8 and joined by single newlines with none at the end, so callers
    // that add more text must supply the newline themselves.
    QStringList out;
    for (const char *part : parts)
        out << QString::fromUtf8(part);
    return out.join(QLatin1Char('\n'));
}

QString tides_table()
{
    TkqTable table;
    // Four rows of three columns, matching the twelve cells below; the first row holds the column
    // titles.
    table.set_size(4, 3);
    table.set_has_row_header(true);
    const QStringList cells = {"Day",
                               "High water",
                               "Low water",
                               "Monday",
                               "06:12",
                               "12:31",
                               "Tuesday",
                               "06:58",
                               "13:15",
                               "Wednesday",
                               "07:41\n**spring tide**",
                               "13:59"};
    for (int i = 0; i < cells.size(); ++i)
        table.set_cell(i / 3, i % 3, cells[i]);
    // The prefix opens the object and the bracket closes it, so the whole table stands on one line
    // of the sheet even though one of its cells holds a line break.
    return TABLE_PREFIX + table.get_table_text() + QLatin1Char(']');
}

// The context is written as fixed JSON text: dictionaries do not keep their
// key order from one process to the next, and the check runs in another.
QString ai_object(QLatin1String prefix, const QString &key, const QString &question)
{
    QString context = QStringLiteral("[{\"role\":\"user\",\"content\":");
    // The question is added by the JSON helper instead of being pasted in, so that quotes or
    // backslashes in it would not break the surrounding text.
    append_json_string(context, question);
    context += QStringLiteral("}]");
    // Prefix, key, question mark, packed context and closing bracket form the object. The key is a
    // fixed string so that build and check produce the same text.
    return prefix + key + QLatin1Char('?') + pack_text(context) + QLatin1Char(']');
}

// Every line kind of the dialect, every inline mark and every object.
QString showcase_text()
{
    // The parsing part of check depends on this sheet. Only here do headings go down to level six,
    // so dropping the "Minor notes" line would leave five levels and make the check fail. The
    // objects after the list are an image, a link, a footnote, a table and two AI objects, six in
    // all.
    return lines({
               "# The lighthouse keeper",
               "## Outline",
               "### Act one",
               "#### Scene list",
               "##### Notes",
               "###### Minor notes",
               "",
               "Plain text with **bold**, __strong__, *italic*, _slanted_, `code`, ++a comment++, ~~deleted~~, "
               "::highlighted:: and an escaped \\*star\\*.",
               "Sources: https://example.com/lighthouse?id=7 and keeper@example.org.",
               "---",
               "***",
               "> The sea does not forgive, but it **forgets**.",
               "%% Check the tide tables before chapter two.",
               "%% ::python::",
               "`` def beam(angle):",
               "``     return angle % 360",
               "- Characters",
               "\t- Mara, the keeper",
               "\t\t+ her brother Ilan",
               "* Places",
               "\u2022 The rock",
               "1. Arrival",
               "2. The storm",
               "\t1. The lamp fails",
           }) +
           "\n" + image_slot(0) + "\n" +
           link_markup("Harbour archive", "https://archive.example.org/harbour", "Old charts") +
           "\nThe lamp was lit every night" + footnote_markup("From the keeper's log, 1911.\nSecond line.") + ".\n" +
           tides_table() + "\n" + ai_object(AI_THINKING_PREFIX, "req-0001", "Suggest a title for chapter four") + "\n" +
           ai_object(AI_CONFIRM_PREFIX, "req-0002", "Shorten the outline") + "\n" +
           QString::fromUtf8(
               "\xe7\x81\xaf\xe5\xa1\x94\xe5\xae\x88\xe6\x8a\xa4\xe8\x80\x85 and the sea \xf0\x9f\x8c\x8a.");
}

QString chapter_one(int version)
{
    // Versions are cumulative: 0 has these two lines, 1 has three, 2 has four and 3 has six. Each
    // save of the chapter therefore only adds text at the end.
    QStringList paragraphs = {"# Chapter 1: Arrival",
                              "Mara came to the rock on the last boat of the autumn, with one trunk and a letter "
                              "from the harbour master."};
    if (version >= 1)
        paragraphs << "The keeper before her had left the logbook open on the table, the final entry unfinished, "
                      "the ink dried in the middle of a word.";
    if (version >= 2)
        paragraphs << "That night she climbed the hundred and twelve steps, trimmed the wick and watched the beam "
                      "sweep the black water until dawn.";
    if (version >= 3)
        paragraphs << "> *Light is a promise you make to strangers.*"
                   << "In the morning the boat was gone, and with it the last voice she would hear for months.";
    return paragraphs.join(QLatin1Char('\n'));
}

const std::vector<SheetDef> &sheet_defs()
{
    // The list is built once, on the first call, and then shared. Its order is significant,
    // because build derives the rank and the creation day of a sheet from its position.
    static const std::vector<SheetDef> defs = [] {
        std::vector<SheetDef> d;
        d.push_back({kInboxPath, "Buy lamp oil\nCall the harbour master about the **winter schedule**.", {}, {}});
        d.push_back({kInboxPath, "Idea: a story told by the lighthouse itself", {}, {"idea"}});
        // The single earlier text is stored first and then replaced by the showcase, so this sheet
        // ends with one history snapshot.
        d.push_back({"Projects/Novel",
                     showcase_text(),
                     {"# The lighthouse keeper\nA first sketch of the outline, nothing more than a title and a "
                      "promise to write."},
                     {"draft"},
                     true,
                     false});
        // Versions 0 to 2 are history and 3 is the final text, which makes three saves after
        // creation and three snapshots, the longest history in the sample.
        d.push_back({"Projects/Novel/Chapters",
                     chapter_one(3),
                     {chapter_one(0), chapter_one(1), chapter_one(2)},
                     {"draft"},
                     false,
                     true});
        d.push_back({"Projects/Novel/Chapters",
                     lines({"# Chapter 2: The storm",
                            "The barometer fell all afternoon. By six the rain came sideways and the tower hummed "
                            "like a struck glass.",
                            "> Keep the light burning, whatever happens.",
                            "She did not sleep."}),
                     {},
                     {"draft"}});
        d.push_back({"Projects/Novel/Chapters",
                     lines({"# \xe7\xac\xac\xe4\xb8\x89\xe7\xab\xa0 \xe7\x81\xaf\xe5\xa1\x94",
                            "\xe6\xb5\xb7\xe9\xb8\x9f\xe5\x9c\xa8\xe5\xa1\x94\xe9\xa1\xb6\xe7\x9b\x98\xe6\x97\x8b"
                            "\xef\xbc\x8c\xe7\x8e\x9b\xe6\x8b\x89\xe6\x89\x93\xe5\xbc\x80\xe4\xba\x86\xe6\x97\xa5"
                            "\xe5\xbf\x97\xe3\x80\x82"}),
                     {},
                     {}});
        // Uses the second picture, while the showcase uses the first, so both stored pictures are
        // referred to by a sheet.
        d.push_back({"Projects/Research",
                     "# Lighthouse history\n" + image_slot(1) + "\nThe first lens of this kind was installed in 1823" +
                         footnote_markup("Dates differ between sources.") + ".\nSee " +
                         link_markup("the lens article", "https://example.com/lens", "") +
                         " and https://example.org/lights for photographs.",
                     {},
                     {"reference"}});
        d.push_back({"Projects/Research",
                     "# Tides\nThe table below is the week of the storm.\n" + tides_table(),
                     {},
                     {"reference"},
                     true,
                     false});
        d.push_back({"Journal",
                     lines({"## 2026-03-01",
                            "Wrote 1,200 words. The storm chapter finally moves.",
                            "- walk to the harbour",
                            "- reread chapter one"}),
                     {},
                     {"journal"}});
        d.push_back({"Journal",
                     lines({"## 2026-03-02", "Slow day.", "1. fix the ending of chapter two", "2. answer letters"}),
                     {"## 2026-03-02\nSlow day, and the start of a long list of things that never got done."},
                     {"journal"}});
        d.push_back({"Recipes",
                     lines({"# Fish soup",
                            "1. Fry the onions",
                            "2. Add the fish and the stock",
                            "3. Simmer for **twenty** minutes",
                            "%% Grandmother used more pepper."}),
                     {},
                     {}});
        d.push_back({"Old drafts", "# Discarded opening\nIt was a dark and stormy night on the rock.", {}, {"draft"}});
        // Contains the word that check searches for, but lies in the Trash, so the search must not
        // return it.
        d.push_back({"Old drafts/Abandoned ideas",
                     "A lighthouse on the moon, guiding ships of a later century.",
                     {},
                     {"idea"}});
        return d;
    }();
    return defs;
}

// Dates of the sample: the library was written over spring 2026.
constexpr int64_t kFirstCreated = 1772323200; // 2026-03-01 00:00 UTC
// In seconds. build adds one day before each sheet, so the first sheet is dated 2 March and the
// thirteenth 14 March.
constexpr int64_t kDay = 86400;

// Folder guid -> its path, for the live folders; the Trash's children are
// found under "Trash/".
QHash<QString, QString> folder_paths(QStringList &problems)
{
    // Owns the groups for the length of this function; by_guid only borrows pointers from it, so
    // the returned map holds strings alone.
    std::vector<std::unique_ptr<TkqGroup>> groups;
    db().load_groups(groups);
    QHash<QString, const TkqGroup *> by_guid;
    for (const auto &group : groups)
        by_guid.insert(group->guid(), group.get());
    // Inbox and Trash are entered by hand, so both have a path whether or not load_groups returns
    // them.
    QHash<QString, QString> paths{{kInbox, kInboxPath}, {kTrash, kTrashPath}};
    for (const auto &group : groups) {
        QStringList titles;
        QSet<QString> walked;
        const TkqGroup *node = group.get();
        QString parent;
        // Climbs from the folder to its topmost ancestor, putting each title in front. The walked
        // set ends the climb if folders form a loop, which would otherwise never finish.
        while (node && !walked.contains(node->guid())) {
            walked.insert(node->guid());
            titles.prepend(node->title());
            parent = node->parent_guid();
            node = by_guid.value(parent);
        }
        // After the climb, parent is the guid that led no further: empty for a top-level folder,
        // the Trash for a trashed branch, and anything else is reported. "Abandoned ideas" climbs
        // through "Old drafts" to "1" and becomes "Trash/Old drafts/Abandoned ideas".
        if (parent == kTrash)
            titles.prepend(kTrashPath);
        else if (!parent.isEmpty())
            problems << "folder " + group->title() + " hangs under a missing parent " + parent;
        paths.insert(group->guid(), titles.join(QLatin1Char('/')));
    }
    return paths;
}

// Where the folder of a definition lies once built.
QString built_path(const QString &path)
{
    // The slash in the prefix test keeps a folder such as "Old drafts 2" from being taken for a
    // child of "Old drafts".
    for (const FolderDef &def : folder_defs())
        if (def.trashed && (path == def.path || path.startsWith(def.path + QLatin1Char('/'))))
            return kTrashPath + QLatin1Char('/') + path;
    return path;
}

bool in_trash(const QString &path)
{
    // Works on definition paths, not on stored ones, so it gives the expected place without
    // reading the library.
    return built_path(path).startsWith(kTrashPath + QLatin1Char('/'));
}

} // namespace

// Counts the definitions and never opens the library, so main can print it and check can measure
// against it. With the present tables it gives 8 folders, 2 of them in the Trash, 13 sheets, 11
// outside it, 10 tag relations and 5 history rows.
Summary expected_summary()
{
    Summary s;
    s.folders = int(folder_defs().size());
    for (const FolderDef &def : folder_defs())
        s.trashed_folders += in_trash(def.path) ? 1 : 0;
    s.tags = int(tag_defs().size());
    s.images = int(image_defs().size());
    for (const SheetDef &def : sheet_defs()) {
        ++s.sheets;
        s.sheets_outside_trash += in_trash(def.folder) ? 0 : 1;
        s.tag_relations += int(def.tags.size());
        s.history_rows += int(def.history.size());
    }
    s.local_folders = int(local_folder_defs().size());
    for (const LocalFileDef &def : local_file_defs())
        s.local_sheets += is_local_sheet(def) ? 1 : 0;
    return s;
}

// Returns an empty string on success and otherwise the first error. Nothing is rolled back on
// failure: what was created up to then stays in the data folder, and a new attempt needs an empty
// library again.
QString build()
{
    TkqDB &database = db();
    if (!database.working())
        return "the database does not open";
    std::vector<std::unique_ptr<TkqGroup>> existing;
    // The second true makes the count include sheets in the Trash, so a library whose sheets are
    // all trashed is refused too.
    if (database.load_groups(existing) > 0 || database.get_sheets_count(true, true) > 0 ||
        !database.load_tags().isEmpty())
        return "the library is not empty";

    // Maps definition paths to guids. The Inbox is put in first because it already has a guid and
    // is not among the folder definitions.
    QHash<QString, QString> folders{{kInboxPath, kInbox}};
    int rank = 1000;
    for (const FolderDef &def : folder_defs()) {
        // For "Projects/Novel/Chapters" the parent path is "Projects/Novel" and the title
        // "Chapters". Without a slash the index is -1, so mid(0) takes the whole path as title and
        // the parent stays empty.
        const qsizetype slash = def.path.lastIndexOf(QLatin1Char('/'));
        const QString parent = slash < 0 ? QString() : folders.value(def.path.left(slash));
        const QString title = def.path.mid(slash + 1);
        // Ranks fall by ten per folder, from 990 for the first to 920 for the eighth. Parents must
        // already be in the map, which the order of the definitions ensures.
        folders.insert(def.path, database.new_group(title, QStringLiteral("icon-01"), parent, rank -= 10, 0));
    }

    QHash<QString, QString> tags;
    for (const TagDef &def : tag_defs()) {
        const QString guid = database.new_tag(def.title, def.color);
        if (guid.isEmpty())
            return "tag " + def.title + " was not created";
        tags.insert(def.title, guid);
    }

    if (!attachments().enabled())
        return "the attachment store does not work";
    // Removed with its files when build returns, so it has to outlive the imports below.
    QTemporaryDir sources;
    if (!sources.isValid())
        return "no temporary folder for the pictures";
    QStringList image_keys;
    for (const ImageDef &def : image_defs()) {
        const QString file = sources.filePath(def.file_name);
        if (!sample_picture(def).save(file, def.format))
            return "cannot write " + file;
        QString key, name;
        int w = 0, h = 0;
        // The name and size reported back must equal the definition, because with_images writes
        // the defined values into the sheet texts and check expects the same ones.
        if (!attachments().add_image(file, false, true, key, name, w, h) || name != def.file_name || w != def.w ||
            h != def.h)
            return "the attachment store did not take " + def.file_name;
        image_keys << key;
    }

    int64_t created = kFirstCreated;
    int sheet_rank = 0;
    for (const SheetDef &def : sheet_defs()) {
        created += kDay;
        const QString content = with_images(def.content, image_keys);
        // A sheet with a history starts out as its oldest text; without one it gets the final text
        // at once and is not saved again.
        const QString first = def.history.isEmpty() ? content : def.history.first();
        const QString guid =
            database.new_sheet_with_group(folders.value(def.folder), ++sheet_rank, first, def.fav, created, created);
        if (guid.isEmpty())
            return "a sheet of " + def.folder + " was not created";
        // Each later text is saved a week after the one before it.
        QStringList later = def.history.mid(1);
        if (!def.history.isEmpty())
            later << content;
        int64_t saved = created;
        // For chapter one this saves versions 1, 2 and 3 over version 0. Created on 5 March, it is
        // saved on 12, 19 and 26 March.
        for (const QString &text : later) {
            saved += 7 * kDay;
            bool written = false;
            database.update_sheet_content(guid, text, unix_to_datetime(saved), 0, 0, written);
            // An update that leaves the text as it was would give no new snapshot to count on, so
            // each step has to report that it was written.
            if (!written)
                return "a sheet of " + def.folder + " was not saved";
        }
        if (def.pin)
            database.update_sheet_pin(guid, true);
        for (const QString &tag : def.tags)
            database.add_tag_to_sheet(tags.value(tag), guid);
    }

    // Runs after the sheets are in place, so that they are created in live folders and go to the
    // Trash with them. Subfolders are not moved on their own; they keep their parent.
    for (const FolderDef &def : folder_defs()) {
        if (!def.trashed)
            continue;
        const qsizetype slash = def.path.lastIndexOf(QLatin1Char('/'));
        const QString parent = slash < 0 ? QString() : folders.value(def.path.left(slash));
        database.update_group_parent(folders.value(def.path), kTrash, 0, parent, 0);
    }

    // The local folder, mounted as the user and the scan would.
    const QString root = app_data_folder() + kLocalRoot;
    for (const QString &sub : local_folder_defs())
        if (!ensure_directory(root + sub))
            return "cannot make the local folder " + root + sub;
    // The size has to stay 12 by 8, since the expected text of the walk note contains "12x8".
    QImage view(12, 8, QImage::Format_RGB32);
    view.fill(QColor(40, 90, 140));
    if (!view.save(root + "pics/harbour view.png", "PNG"))
        return "cannot write the local folder's picture";
    for (const LocalFileDef &def : local_file_defs()) {
        // Sheet files go through their own writer, while the other files are written as plain
        // UTF-8 bytes, just as another program would leave them.
        if (def.path.endsWith(QLatin1String(".nivra"))) {
            if (!TkqNivraFile::create_sheet_file(def.disk_text, root + def.path))
                return "cannot write " + def.path;
            continue;
        }
        QFile file(root + def.path);
        if (!file.open(QIODevice::WriteOnly) || file.write(def.disk_text.toUtf8()) < 0)
            return "cannot write " + def.path;
    }
    // The files are on disk before the folders are registered. All three flags are true for the
    // root alone, and the subfolders get false.
    for (const QString &sub : local_folder_defs())
        if (!database.new_external_folder(root + sub, sub.isEmpty(), sub.isEmpty(), sub.isEmpty()))
            return "the local folder " + sub + " was not mounted";
    return QString();
}

namespace {

// The local folder as the library sees it.
void check_local_folder(QStringList &problems)
{
    // Passed through external_folder_key so that the root has the form of the stored keys; the
    // comparisons below are on whole strings.
    const QString root = external_folder_key(app_data_folder() + kLocalRoot);
    TkqExternalFolderList folders;
    db().load_external_folders(folders);
    QStringList have, want;
    for (const auto &folder : folders)
        have << folder->key() + (folder->root() ? " root" : "");
    for (const QString &sub : local_folder_defs())
        want << root + sub + (sub.isEmpty() ? " root" : "");
    // Compares order as well as content, and the " root" suffix also catches a subfolder marked as
    // root or a root that is not.
    if (have != want)
        problems << "local folders differ: " + have.join(", ");

    int sheets = 0;
    // Each folder is listed separately and should give only its own files: two sheets in the root,
    // one in Archive and none in pics. A listing that also went into subfolders would push the
    // total above three.
    for (const QString &sub : local_folder_defs()) {
        TkqSheetList list;
        TkqExternalSheet::list_folder_sheets(root + sub, list, {});
        sheets += int(list.size());
        for (const TkqSheetPtr &sheet : list) {
            // The guid has four characters in front of the file path; the rest must match the root
            // plus a defined path.
            const QString path = sheet->guid().mid(4);
            const auto def = std::find_if(local_file_defs().cbegin(),
                                          local_file_defs().cend(),
                                          [&](const LocalFileDef &d) { return root + d.path == path; });
            // Catches both a file that has no definition and one that is defined but must not be
            // listed, such as the .txt file.
            if (def == local_file_defs().cend() || !is_local_sheet(*def)) {
                problems << "the local folder lists " + path;
                continue;
            }
            QString want_text = def->sheet_text.isEmpty() ? def->disk_text : def->sheet_text;
            QString text = sheet->content();
            // Pictures get a new key each time a file is read.
            const QRegularExpression key(QStringLiteral("!\\[img:[0-9a-f]{32}\\.png\\?"));
            // Only the key and its extension are replaced by *, so the name, the 12x8 size and the
            // display size are still compared.
            text.replace(key, QStringLiteral("![img:*?"));
            if (text != want_text)
                problems << "the local sheet " + def->path + " reads as: " + text;
        }
    }
    // The loop above only sees files that were listed, so this total is what reveals a sheet that
    // was left out.
    if (sheets != expected_summary().local_sheets)
        problems << QString("%1 local sheets, expected %2").arg(sheets).arg(expected_summary().local_sheets);
}

} // namespace

// Collects differences instead of stopping at the first, so one run shows them all. Only a
// database that does not open ends it early, and an empty list means the library matches.
QStringList check()
{
    QStringList problems;
    TkqDB &database = db();
    if (!database.working())
        return {"the database does not open"};
    const Summary want = expected_summary();

    // Folders.
    const QHash<QString, QString> paths = folder_paths(problems);
    // The reverse of the path map, needed further down to find the folder that a sheet definition
    // belongs to.
    QHash<QString, QString> guid_of_path;
    for (auto it = paths.cbegin(); it != paths.cend(); ++it)
        guid_of_path.insert(it.value(), it.key());
    std::set<QString> want_paths, have_paths;
    for (const FolderDef &def : folder_defs())
        want_paths.insert(built_path(def.path));
    // Inbox and Trash are left out because folder_paths adds them by itself and they have no
    // definition.
    for (auto it = paths.cbegin(); it != paths.cend(); ++it)
        if (it.key() != kInbox && it.key() != kTrash)
            have_paths.insert(it.value());
    if (want_paths != have_paths)
        problems << "the folder tree differs: " + QStringList(have_paths.begin(), have_paths.end()).join(", ");
    TkqStringArray trashed;
    database.get_all_trashed_group_guids(trashed);
    // Counted by the database's own query, separately from the path comparison above, and it must
    // include the subfolder that went along with its parent.
    if (trashed.size() != want.trashed_folders)
        problems << QString("%1 folders in the Trash, expected %2").arg(trashed.size()).arg(want.trashed_folders);

    // Counts.
    if (database.get_sheets_count(true, true) != want.sheets)
        problems << QString("%1 sheets, expected %2").arg(database.get_sheets_count(true, true)).arg(want.sheets);
    if (database.get_sheets_count(true, false) != want.sheets_outside_trash)
        problems << QString("%1 sheets outside the Trash, expected %2")
                        .arg(database.get_sheets_count(true, false))
                        .arg(want.sheets_outside_trash);

    // Tags.
    QHash<QString, QString> tag_titles;
    const TkqDictArray tags = database.load_tags();
    for (const auto &tag : tags)
        tag_titles.insert(tag->value("guid"), tag->value("title"));
    QStringList want_tags, have_tags;
    for (const TagDef &def : tag_defs())
        want_tags << def.title + " " + def.color;
    for (const auto &tag : tags)
        have_tags << tag->value("title") + " " + tag->value("color");
    if (want_tags != have_tags)
        problems << "tags differ: " + have_tags.join(", ");

    // Images: each stored once, under the name it was added with, with its
    // pixels in the store.
    QStringList image_keys;
    for (const ImageDef &def : image_defs()) {
        const TkqResults rows = db_query(database.connection(),
                                         QStringLiteral("SELECT key FROM attachments WHERE original_filename = ?"),
                                         {def.file_name});
        // With no row this is an empty string instead of an access past the end. It is appended
        // before the row count is tested, so the keys stay aligned with the slot numbers even when
        // a picture is missing.
        const QString key = rows.value(0).value(0);
        image_keys << key;
        if (rows.size() != 1) {
            problems << QString("%1 attachments named %2, expected one").arg(rows.size()).arg(def.file_name);
            continue;
        }
        const QString file = attachments().get_attachment_filename(key, false);
        if (file.isEmpty() || QImageReader(file).size() != QSize(def.w, def.h))
            problems << "the stored file of " + def.file_name + " is missing or not its picture";
    }
    // The loop above finds missing and doubled pictures; the total finds attachments under any
    // other name.
    if (db_query(database.connection(), QStringLiteral("SELECT count(*) FROM attachments")).value(0).value(0) !=
        QString::number(want.images))
        problems << "the attachment store holds other files";

    // Sheets, folder by folder: texts, tags, flags and history.
    int relations = 0, history_rows = 0;
    // A stored sheet can satisfy one definition only, so two definitions with equal text in one
    // folder would need two sheets.
    QSet<QString> matched;
    QStringList stored_texts;
    for (const SheetDef &def : sheet_defs()) {
        const QString where = built_path(def.folder);
        TkqSheetList sheets;
        database.load_sheets_of_group(guid_of_path.value(where), 0, false, sheets);
        TkqSheetPtr found;
        // Sheets are recognised by their full text, since guids differ from one build to the next.
        // A changed text is therefore reported as a missing sheet.
        for (const TkqSheetPtr &sheet : sheets)
            if (!matched.contains(sheet->guid()) && sheet->content() == with_images(def.content, image_keys))
                found = sheet;
        const QString name = where + ": " + def.content.section(QLatin1Char('\n'), 0, 0);
        if (!found) {
            problems << "missing or changed sheet " + name;
            continue;
        }
        matched.insert(found->guid());
        // Keeps the text as it came from the database, so the parsing checks below run on stored
        // data and not on the definitions.
        stored_texts << found->content();
        QStringList sheet_tags;
        for (const QString &guid : database.get_tag_guids_of_sheet(found->guid()))
            sheet_tags << tag_titles.value(guid);
        relations += int(sheet_tags.size());
        if (sheet_tags != def.tags)
            problems << "tags of " + name + ": " + sheet_tags.join(", ");
        // The flags are read through a separate load of the single sheet, not from the folder
        // listing.
        const TkqSheetPtr single = database.get_single_sheet(found->guid());
        if (!single || single->fav() != def.fav || single->pin() != def.pin)
            problems << "favourite or pin of " + name;
        QList<PTkqSheetHistory> snapshots;
        database.get_sheet_history(found->guid(), snapshots, false);
        history_rows += int(snapshots.size());
        QStringList have_history;
        // Prepending turns the newest-first order of the snapshots into the oldest-first order of
        // the definitions.
        for (const PTkqSheetHistory &snapshot : snapshots)
            have_history.prepend(snapshot->content);
        if (have_history != def.history)
            problems << QString("history of %1: %2 snapshots, expected %3")
                            .arg(name)
                            .arg(snapshots.size())
                            .arg(def.history.size());
    }
    // Both totals cover matched sheets only, so one missing sheet with a tag is reported twice, by
    // name above and by number here.
    if (relations != want.tag_relations)
        problems << QString("%1 tag relations, expected %2").arg(relations).arg(want.tag_relations);
    if (history_rows != want.history_rows)
        problems << QString("%1 history rows, expected %2").arg(history_rows).arg(want.history_rows);

    // Search: every sheet outside the Trash that mentions the word.
    const QString word = QStringLiteral("lighthouse");
    int want_found = 0;
    // Upper and lower case count as equal, which brings in "Lighthouse history". The expected
    // number is three: the idea in the Inbox, the showcase and the history sheet.
    for (const SheetDef &def : sheet_defs())
        want_found += !in_trash(def.folder) && def.content.contains(word, Qt::CaseInsensitive) ? 1 : 0;
    TkqSheetList found;
    database.load_all_sheets(false, false, false, nullptr, found, word, QString());
    // An expected count of zero is a failure too, since a search that finds nothing would then
    // pass without proving anything.
    if (found.size() != want_found || want_found == 0)
        problems << QString("search for %1 found %2 sheets, expected %3").arg(word).arg(found.size()).arg(want_found);

    // Parsing: the stored texts hold every line kind and every object.
    QSet<int> kinds, objects;
    QSet<int> heading_levels;
    for (const QString &text : stored_texts) {
        for (const QString &line : split_sheet_lines(text)) {
            const TkqLineInfo info = classify_line(line);
            kinds.insert(int(info.kind));
            if (info.kind == TkqLineKind::heading)
                heading_levels.insert(info.level);
            // Styles of -100 and below stand for objects, and higher values are ordinary marks
            // that are not collected. Code lines are scanned with their own flag.
            for (const TkqStyleRange &range : scan_line(line, info.content_start, info.kind == TkqLineKind::code))
                if (range.style <= -100)
                    objects.insert(range.style);
        }
    }
    // Takes plain as the last kind, with values running from 0 without gaps; a kind added after it
    // would make this count wrong.
    if (kinds.size() != int(TkqLineKind::plain) + 1)
        problems << QString("%1 line kinds read, expected every one").arg(kinds.size());
    if (heading_levels.size() != 6)
        problems << "not every heading level is read";
    check_local_folder(problems);
    // Asks for each of the six object kinds by number, so the message names the one that was not
    // read.
    for (int kind = -100; kind >= -105; --kind)
        if (!objects.contains(kind))
            problems << QString("no object of kind %1 is read").arg(kind);
    return problems;
}

} // namespace sample_library
