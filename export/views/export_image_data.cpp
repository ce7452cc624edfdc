#include "export/views/export_image_data.h"

#include "core/lang_res.h"
#include "core/paths.h"
#include "export/export_html.h"
#include "library/database.h"
#include "library/group.h"
#include "library/groups.h"
#include "library/sheet.h"
#include "library/sheets.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QUrl>

namespace export_image_data_impl {

QString ascii_json(const QByteArray &utf8)
{
    const QString text = QString::fromUtf8(utf8);
    QString out;
    out.reserve(text.size() + 16);
    for (QChar ch : text) {
        const ushort u = ch.unicode();
        if (u < 32 || u > 127)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += ch;
    }
    return out;
}

// QJsonDocument takes an object or an array as its root, so other values need a detour.
QByteArray compact(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar: wrapped in an array and unwrapped.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts off the two brackets: the string a is written as ["a"], 5 bytes, and mid(1, 3) leaves
    // "a" with its quotes and escapes.
    return text.mid(1, text.size() - 2);
}

// Accepts surrounding blanks, so " 7 " gives 7, while an empty text, "-1" and "2.5" are refused.
// On refusal value stays as it was, so callers must test the result before using it.
bool non_negative_int(const QString &text, int &value)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < 0)
        return false;
    value = n;
    return true;
}

// Gives a JSON value as the plain text kept in the settings. Null and undefined become an empty
// text, objects and arrays their compact JSON.
QString value_text(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) {
        const double d = v.toDouble();
        // A whole number is printed without a fraction or exponent, so 16.0 gives "16", which
        // non_negative_int can read again; 1.5 takes the next line and gives "1.5".
        if (d == static_cast<double>(static_cast<qint64>(d)))
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 15);
    }
    if (v.isNull() || v.isUndefined())
        return QString();
    return QString::fromUtf8(compact(v));
}

QString title_or_unnamed(const QString &content)
{
    const QString title = TkqSheet::get_title_of_sheet_content(content);
    return title.isEmpty() ? lang_res().get(QStringLiteral("no_title")) : title;
}

QJsonObject article(const QString &content, const QString &title, const QString &guid)
{
    QJsonObject a;
    a.insert(QStringLiteral("type"), QStringLiteral("article"));
    a.insert(QStringLiteral("html"), export_image_article_html(content));
    a.insert(QStringLiteral("title"), title);
    // The guid is left out when the article does not stand for one stored sheet: a text passed in,
    // or several sheets merged.
    if (!guid.isEmpty())
        a.insert(QStringLiteral("guid"), guid);
    return a;
}

// The options of one folder export, handed by reference down the recursion of folder_object.
struct FolderWalk {
    bool merge = false;
    bool subfolders = false;
    bool has_subfolders = false;
};

// Builds the JSON of one folder and, through recursion, of the folders below it. The caller must
// have checked the lock of the folder itself, as only the children are checked here.
QJsonObject folder_object(const QString &guid, FolderWalk &walk, QString &first_title)
{
    QString title;
    if (const TkqGroup *group = groups().get_group_by_guid(guid))
        title = group->title();
    if (title.isEmpty())
        title = lang_res().get(QStringLiteral("default_group_name"));
    // Runs before the children are visited, so the outermost folder met first gives the document
    // its title and later ones leave it alone.
    if (first_title.isEmpty())
        first_title = title;
    TkqSheetList list;
    db().load_sheets_of_group(guid, TkqGroups::get_group_sort_type(guid), true, list);
    TkqStringArray sheet_guids;
    for (const TkqSheetPtr &sheet : list)
        sheet_guids << sheet->guid();
    QJsonArray articles;
    // Merging joins the sheets of this one folder under the folder's title; subfolders keep
    // articles of their own. A folder without sheets gets an empty article list in both modes.
    if (walk.merge && !sheet_guids.isEmpty()) {
        articles.append(article(sheets().get_sheets_content(sheet_guids), title, QString()));
    } else {
        for (const QString &sheet_guid : sheet_guids) {
            // Sheets are fetched one by one so that each text keeps its own title and guid.
            const QString content = sheets().get_sheets_content({sheet_guid});
            articles.append(article(content, title_or_unnamed(content), sheet_guid));
        }
    }
    TkqStringArray child_guids;
    db().get_all_direct_children_group_guids(guid, child_guids);
    QJsonArray children;
    if (walk.subfolders) {
        for (const QString &child : std::as_const(child_guids)) {
            // Skipping here also leaves out everything below the locked folder, since the
            // recursion never enters it.
            if (groups().group_real_locked(child))
                continue;
            children.append(folder_object(child, walk, first_title));
        }
    }
    QJsonObject folder;
    folder.insert(QStringLiteral("type"), QStringLiteral("folder"));
    folder.insert(QStringLiteral("title"), title);
    folder.insert(QStringLiteral("guid"), guid);
    folder.insert(QStringLiteral("articles"), articles);
    // Written even when subfolders are not wanted or there are none; the page then gets an empty
    // array.
    folder.insert(QStringLiteral("children"), children);
    return folder;
}

// Replaces every occurrence of `from` by `to` for both quote characters, the
// double-quoted form first.
void replace_quoted(QString &text, const QString &from, const QString &to)
{
    // The quote is part of the search, so only a path at the start of a quoted text changes:
    // "/assets/a.js" becomes "assets/a.js", while "x/assets/a.js" stays.
    for (QChar quote : {QLatin1Char('"'), QLatin1Char('\'')}) {
        text.replace(quote + from, quote + to);
    }
}

// Runs inside the page. It replaces the postMessage objects with send(), which carries a message
// in the address of a short-lived hidden iframe. Save messages are cut into pieces of 96000
// characters: 200000 characters make 3 pieces, 0 to 2, whose id, index, total and data are the
// arguments of TkqExportImageChunks::add. The finished message is held until no save is pending,
// so it does not overtake the pictures. fetch answers a data.json request from
// window.nivraExportImageData. The __nivraBridge flag makes a second run do nothing.
const char *const kBridgeScript = R"JS((function(){
if(window.__nivraBridge)return;window.__nivraBridge=true;
var base='nivra://export-image/';var CHUNK=96000;var pendingSaves=0;var heldFinish=null;
function frame(url){var f=document.createElement('iframe');f.setAttribute('data-nivra-bridge','1');
f.style.display='none';var done=false;var drop=function(){if(done)return;done=true;if(f.parentNode)f.parentNode.removeChild(f);};
f.src=url;(document.body||document.documentElement).appendChild(f);
setTimeout(function(){f.onload=drop;f.onerror=drop;},0);setTimeout(drop,1500);}
function small(m){frame('nivra://export-image/message?data='+encodeURIComponent(JSON.stringify(m)));}
function flushFinish(){if(heldFinish&&pendingSaves===0){var m=heldFinish;heldFinish=null;setTimeout(function(){
if(pendingSaves===0)small(m);else heldFinish=m;},300);}}
var later=(function(){if(typeof MessageChannel!=='function')return function(f){setTimeout(f,0);};
var q=[];var ch=new MessageChannel();ch.port1.onmessage=function(){var f=q.shift();if(f)f();};
return function(f){q.push(f);ch.port2.postMessage(0);};})();
function save(m){var s=JSON.stringify(m);var total=Math.max(1,Math.ceil(s.length/CHUNK));
var id=Date.now()+'_'+String(Math.floor(Math.random()*1e9));pendingSaves++;var i=0;
var next=function(){if(i>=total){setTimeout(function(){pendingSaves--;flushFinish();},300);return;}
frame(base+'chunk?id='+encodeURIComponent(id)+'&index='+i+'&total='+total+'&data='+encodeURIComponent(s.substr(i*CHUNK,CHUNK)));
i++;later(next);};next();}
function send(m){try{if(!m||typeof m!=='object')return;
if(m.action==='nivra-export-image-save')save(m);
else if(m.action==='nivra-export-image-finished'){heldFinish=m;flushFinish();}
else small(m);}catch(e){try{small({action:'log',message:String(e&&e.message||e)});}catch(e2){}}}
window.chrome=window.chrome||{};window.chrome.webview={postMessage:send};
window.webkit=window.webkit||{};window.webkit.messageHandlers=window.webkit.messageHandlers||{};
window.webkit.messageHandlers.nivra={postMessage:send};
var ownFetch=window.fetch?window.fetch.bind(window):null;
window.fetch=function(input,init){var url=typeof input==='string'?input:(input&&input.url)||'';
if((url==='data.json'||/\/data\.json$/.test(url)||url.indexOf('data.json')>=0)&&window.nivraExportImageData!==undefined){
var d=window.nivraExportImageData;return Promise.resolve({ok:true,status:200,json:function(){return Promise.resolve(d);},
text:function(){return Promise.resolve(JSON.stringify(d));}});}
if(!ownFetch)return Promise.reject(new Error('fetch not available'));return ownFetch(input,init);};
})();)JS";

} // namespace export_image_data_impl

// ---- data.json ----

QString export_image_json_text(const std::vector<std::pair<QString, QJsonValue>> &members)
{
    using namespace export_image_data_impl;
    // The outer object is put together by hand because QJsonObject sorts its keys, which would
    // lose the caller's order. Duplicate keys are not merged, so callers pass each key once.
    QByteArray text = "{";
    bool first = true;
    for (const auto &[key, value] : members) {
        if (!first)
            text += ',';
        first = false;
        // The key goes through compact as well, which gives it quotes and escapes.
        text += compact(QJsonValue(key));
        text += ':';
        text += compact(value);
    }
    text += '}';
    return ascii_json(text);
}

QString export_image_json_text(const QJsonObject &object)
{
    // Here the members come in QJsonObject's own key order; use the other overload where the order
    // matters.
    return export_image_data_impl::ascii_json(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Matches the bare code or the code followed by a hyphen: "zh-CN" gives zh and "DE" gives de. A
// longer word that merely starts with the letters, such as "deutsch", falls to en.
QString export_image_lang(const QString &lang_text)
{
    const QString lang = lang_text.trimmed().toLower();
    for (const char *code : {"zh", "ja", "de", "es"}) {
        const QString c = QString::fromLatin1(code);
        if (lang == c || lang.startsWith(c + QLatin1Char('-')))
            return c;
    }
    return QStringLiteral("en");
}

// Only two keys are translated, the empty one to light and deep_sea to blue; any other reaches the
// page unchanged.
QString export_image_theme(const QString &theme_key)
{
    if (theme_key.isEmpty())
        return QStringLiteral("light");
    if (theme_key == QLatin1String("deep_sea"))
        return QStringLiteral("blue");
    return theme_key;
}

QString export_image_avatar(const QString &file_name)
{
    if (file_name.isEmpty())
        return QString();
    QFile file(file_name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    // readAll returns empty bytes both for an empty file and for a failed read; the error state
    // tells them apart.
    if (bytes.isEmpty() && file.error() != QFileDevice::NoError)
        return QString();
    // The image type in the URL comes from the file's extension, not from its content: a .png file
    // gives data:image/png, a file without extension data:image/jpeg.
    QString ext = QFileInfo(file_name).suffix().toLower();
    if (ext.isEmpty())
        ext = QStringLiteral("jpeg");
    return QStringLiteral("data:image/") + ext + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

std::optional<QJsonObject> export_image_state(const std::function<QString(const QString &key)> &load_info)
{
    using namespace export_image_data_impl;
    const QString stored = load_info(QStringLiteral("export_image_state_json")).trimmed();
    if (!stored.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8());
        // Text that is broken or holds something other than an object is passed over, and the
        // three separate keys below are tried instead.
        if (doc.isObject())
            return doc.object();
    }
    QJsonObject state;
    const QString mode = load_info(QStringLiteral("export_image_mode")).trimmed().toLower();
    if (mode == QLatin1String("full") || mode == QLatin1String("cards"))
        state.insert(QStringLiteral("mode"), mode);
    // One variable serves both templates, since non_negative_int sets it whenever it returns true.
    int n = 0;
    if (non_negative_int(load_info(QStringLiteral("export_image_full_template")), n))
        state.insert(QStringLiteral("full_template"), n);
    if (non_negative_int(load_info(QStringLiteral("export_image_cards_template")), n))
        state.insert(QStringLiteral("cards_template"), n);
    // No value rather than an empty object, so that export_image_data_json leaves the member out
    // altogether.
    if (state.isEmpty())
        return std::nullopt;
    return state;
}

QJsonArray export_image_fonts(const TkqExportFontSource &source, const QString &work_folder)
{
    QJsonArray fonts;
    QStringList taken;
    // Adds one font unless the list is full, a name is blank or the family is already in. With
    // listed true the family must also be shipped or installed; the writing font is entered with
    // listed false and skips that test.
    const auto take = [&](const QString &name, const QString &font_name, bool listed) {
        if (fonts.size() >= kExportImageMaxFonts)
            return;
        // Families are compared trimmed and in lower case, so a writing font "lora" keeps the
        // later "Lora" from appearing twice.
        const QString key = font_name.trimmed().toLower();
        if (name.trimmed().isEmpty() || key.isEmpty() || taken.contains(key))
            return;
        const QString shipped = listed && source.shipped_file ? source.shipped_file(font_name) : QString();
        // A missing installed function counts as not installed, so without it only shipped
        // families pass.
        if (listed && shipped.isEmpty() && !(source.installed && source.installed(font_name)))
            return;
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), name);
        entry.insert(QStringLiteral("font_name"), font_name);
        if (!shipped.isEmpty()) {
            QString ext = QFileInfo(shipped).suffix();
            ext = ext.isEmpty() ? QStringLiteral(".ttf") : QLatin1Char('.') + ext;
            // Numbered by the position the entry will have in the array, which keeps the names
            // distinct. With the writing font at 0, the first shipped family becomes
            // export_font_1.ttf if its file ends in .ttf.
            const QString file = QStringLiteral("export_font_") + QString::number(fonts.size()) + ext;
            // Joined without a separator, so work_folder must end with "/".
            const QString folder = work_folder + QStringLiteral("export-fonts/");
            // The address is relative to the page and is added only after the copy has succeeded;
            // otherwise the entry goes in with its names alone.
            if (QDir().mkpath(folder) && source.copy && source.copy(shipped, folder + file))
                entry.insert(QStringLiteral("font_url"), QStringLiteral("export-fonts/") + file);
        }
        // Recorded only for fonts really added, so a refused family does not block a later entry
        // of the same name.
        taken << key;
        fonts.append(entry);
    };
    // The writing font goes first, so it takes one of the five places before the fixed families,
    // which follow in order of preference.
    take(source.default_caption, source.default_font, false);
    for (const char *family :
         {"Lora", "Synonym", "Open Sans", "Nunito", "Merriweather", "Oxygen", "Inter", "Calibri", "Source Code Pro"}) {
        const QString f = QString::fromLatin1(family);
        take(f, f, true);
    }
    return fonts;
}

QString export_image_article_html(const QString &content)
{
    TkqExportHTMLString writer;
    QString html;
    writer.export_to_string(content, html);
    return html;
}

TkqExportImageArticles export_image_articles(TExportImageSource source, const QString &content,
                                             const TkqStringArray &guids, bool multiple_to_single, bool with_subgroups)
{
    using namespace export_image_data_impl;
    TkqExportImageArticles out;
    switch (source) {
    // Works on the content alone; guids and both flags play no part.
    case TExportImageSource::eisContent:
        out.doc_title = title_or_unnamed(content);
        out.articles.append(article(content, out.doc_title, QString()));
        break;
    case TExportImageSource::eisSheets:
        // A single sheet takes the other branch even when merging is on, so it keeps its guid.
        if (guids.size() > 1 && multiple_to_single) {
            const QString joined = sheets().get_sheets_content(guids);
            out.doc_title = title_or_unnamed(joined);
            out.articles.append(article(joined, out.doc_title, QString()));
        } else {
            for (const QString &guid : guids) {
                const QString text = sheets().get_sheets_content({guid});
                const QString title = title_or_unnamed(text);
                // The first sheet names the document; title_or_unnamed supplies a text for
                // untitled sheets too.
                if (out.doc_title.isEmpty())
                    out.doc_title = title;
                out.articles.append(article(text, title, guid));
            }
        }
        break;
    case TExportImageSource::eisGroups: {
        TkqStringArray list = guids;
        // remove_children changes the list it is given, hence the copy of the const argument.
        groups().remove_children(list);
        FolderWalk walk{multiple_to_single, with_subgroups, false};
        for (const QString &guid : std::as_const(list)) {
            // folder_object checks only the children it descends into, so the chosen folders need
            // this test of their own.
            if (groups().group_real_locked(guid))
                continue;
            TkqStringArray kids;
            db().get_all_direct_children_group_guids(guid, kids);
            // Counts direct children whether or not with_subgroups is set, so the flag says that
            // subfolders exist, not that they were exported.
            out.has_subfolders = out.has_subfolders || !kids.isEmpty();
            out.articles.append(folder_object(guid, walk, out.doc_title));
        }
        break;
    }
    }
    return out;
}

QString export_image_data_json(const TkqExportImageSettings &s, const QJsonArray &articles)
{
    // These members are written even when false or empty. Only the remembered state and the fonts,
    // added below, are left out when there is nothing to send.
    std::vector<std::pair<QString, QJsonValue>> members{
        {QStringLiteral("export_multiple_to_single"), s.multiple_to_single},
        {QStringLiteral("client_platform"), QStringLiteral("linux")},
        {QStringLiteral("articles"), articles},
        {QStringLiteral("username"), s.username},
        {QStringLiteral("show_avatar_when_export"), s.show_avatar},
        {QStringLiteral("lang"), s.lang},
        {QStringLiteral("user_avatar"), s.avatar},
        {QStringLiteral("footer_text"), s.footer},
        {QStringLiteral("theme"), s.theme},
        {QStringLiteral("sync_client_font"), true},
    };
    if (s.state)
        members.emplace_back(QStringLiteral("export_image_state"), *s.state);
    if (!s.fonts.isEmpty())
        members.emplace_back(QStringLiteral("export_fonts"), s.fonts);
    return export_image_json_text(members);
}

// The JSON is inserted as a bare script expression, so it must be complete and valid. The bridge's
// fetch looks for this same global name; change both together.
QString export_image_data_js(const QString &data_json)
{
    return QStringLiteral("window.nivraExportImageData=") + data_json + QLatin1Char(';');
}

// Example: mode "Cards", cardsTemplate 2 and an unknown member x give the json
// {"mode":"Cards","cardsTemplate":"2"}, mode "cards", cards_template 2 and full_template -1.
TkqExportImageStateUpdate export_image_state_update(const QJsonObject &message)
{
    using namespace export_image_data_impl;
    // The settings that are kept, in the order they are stored; other members of the message are
    // ignored. A new page setting is lost unless its name is added here.
    static const char *const kMembers[] = {"mode",
                                           "fullTemplate",
                                           "fullFont",
                                           "fullFontSize",
                                           "fullWidth",
                                           "fullForceNoPagination",
                                           "cardsTemplate",
                                           "cardsColor",
                                           "cardsPlatform",
                                           "cardsPagenum",
                                           "cardsShowCover",
                                           "cardsTitleFont",
                                           "cardsTitleSize",
                                           "cardsBodyFont",
                                           "cardsBodySize",
                                           "cardsCoverFont",
                                           "cardsCoverSize"};
    TkqExportImageStateUpdate update;
    std::vector<std::pair<QString, QJsonValue>> members;
    for (const char *name : kMembers) {
        const QString key = QString::fromLatin1(name);
        // Values are stored as text whatever their JSON type, so a font size of 16 becomes "16".
        if (message.contains(key))
            members.emplace_back(key, value_text(message.value(key)));
    }
    // Without a known setting the update keeps its defaults, and the empty json tells the caller
    // that there is nothing to store.
    if (members.empty())
        return update;
    update.json = export_image_json_text(members);
    // Trimmed and lowered for the separate field only; the json above keeps the text as it was
    // sent.
    const QString mode = value_text(message.value(QStringLiteral("mode"))).trimmed().toLower();
    if (mode == QLatin1String("full") || mode == QLatin1String("cards"))
        update.mode = mode;
    int n = 0;
    if (message.contains(QStringLiteral("fullTemplate")) &&
        non_negative_int(value_text(message.value(QStringLiteral("fullTemplate"))), n))
        update.full_template = n;
    if (message.contains(QStringLiteral("cardsTemplate")) &&
        non_negative_int(value_text(message.value(QStringLiteral("cardsTemplate"))), n))
        update.cards_template = n;
    return update;
}

// ---- the page ----

QString export_image_bridge_script()
{
    return QString::fromUtf8(export_image_data_impl::kBridgeScript);
}

QString patch_export_image_html(const QString &html)
{
    using namespace export_image_data_impl;
    QString text = html;
    // A path starting with "/" would point at the root of the file system once the page is loaded
    // from a file.
    for (const char *attr : {"src", "href", "data-src"}) {
        const QString a = QString::fromLatin1(attr) + QLatin1Char('=');
        for (QChar q : {QLatin1Char('"'), QLatin1Char('\'')})
            text.replace(a + q + QStringLiteral("/assets/"), a + q + QStringLiteral("assets/"));
    }
    // Follows the loop above, which has already turned "/assets/" into "assets/". Running the
    // patch again changes nothing, because "./assets/" matches neither search.
    for (QChar q : {QLatin1Char('"'), QLatin1Char('\'')})
        text.replace(QStringLiteral("data-src=") + q + QStringLiteral("assets/"),
                     QStringLiteral("data-src=") + q + QStringLiteral("./assets/"));

    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList kept;
    for (QString line : lines) {
        // Drops the whole line, so anything else on it goes as well. Browsers refuse to load
        // module scripts from file addresses, which leaves the nomodule scripts to do the work.
        if (line.contains(QLatin1String("type=\"module\"")) || line.contains(QLatin1String("rel=\"modulepreload\"")))
            continue;
        // A browser that knows modules skips scripts marked nomodule, so the mark has to go. The
        // forms with a blank come first: <script nomodule src= becomes <script src= without a
        // double space.
        line.remove(QStringLiteral(" nomodule"));
        line.remove(QStringLiteral("nomodule "));
        line.remove(QStringLiteral("nomodule"));
        kept << line;
    }
    text = kept.join(QLatin1Char('\n'));

    const QString head = QStringLiteral("<head>");
    const QString crlf = QStringLiteral("\r\n");
    // Testing first keeps a page that is patched again from getting a second tag.
    if (!text.contains(QLatin1String("data.js"))) {
        const QString line = QStringLiteral("<script src=\"data.js\"></script>");
        const qsizetype at = text.indexOf(head);
        if (at >= 0)
            text.insert(at + head.size(), crlf + line);
        else
            text.prepend(line + crlf);
    }
    // Looks for an address that kBridgeScript itself contains, in its function small. It must stay
    // there in one piece: if it were put together from base, the test would never match and each
    // patching would add another block.
    if (!text.contains(QLatin1String("nivra://export-image/message"))) {
        const QString block = QStringLiteral("<script>") + crlf + export_image_bridge_script() + crlf +
                              QStringLiteral("</script>") + crlf;
        const qsizetype at = text.indexOf(head);
        // Inserted directly after the head tag like data.js, but later, so the bridge ends up in
        // front of it and runs before the page's own scripts. Without a head tag both go to the
        // start of the text.
        if (at >= 0)
            text.insert(at + head.size(), crlf + block);
        else
            text.prepend(block);
    }
    return text;
}

QString patch_export_image_script(const QString &script)
{
    using namespace export_image_data_impl;
    QString text = script;
    for (QChar q : {QLatin1Char('"'), QLatin1Char('\'')})
        text.replace(QStringLiteral("fetch(") + q + QStringLiteral("/data.json") + q,
                     QStringLiteral("fetch(") + q + QStringLiteral("data.json") + q);
    // Quotes are matched on both sides, so only the exact text "/data.json" changes; a longer path
    // that ends the same way stays.
    for (QChar q : {QLatin1Char('"'), QLatin1Char('\'')})
        text.replace(q + QStringLiteral("/data.json") + q, q + QStringLiteral("data.json") + q);
    replace_quoted(text, QStringLiteral("/assets/"), QStringLiteral("assets/"));
    return text;
}

namespace export_image_data_impl {

// Reads a file as UTF-8, passes it through patch and writes it back under the same name.
bool rewrite_utf8(const QString &file_name, const std::function<QString(const QString &)> &patch)
{
    QFile in(file_name);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(in.readAll());
    in.close();
    // QSaveFile writes to a temporary file and replaces the old one on commit, so a failure leaves
    // the existing file whole. commit also reports a failed write, which is why the result of
    // write is not tested.
    QSaveFile out(file_name);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(patch(text).toUtf8());
    return out.commit();
}

} // namespace export_image_data_impl

bool patch_export_image_folder(const QString &folder)
{
    using namespace export_image_data_impl;
    // The folder must end with "/", as the name is appended directly.
    const QString index = folder + QStringLiteral("index.html");
    // A missing index.html does not count as a failure; one that exists but cannot be rewritten
    // stops the work before the scripts are touched.
    if (QFileInfo::exists(index) && !rewrite_utf8(index, patch_export_image_html))
        return false;
    const QDir assets(folder + QStringLiteral("assets"));
    if (assets.exists()) {
        // Covers the scripts directly in assets, not those in deeper folders. Their results do not
        // affect the return value.
        for (const QString &name : assets.entryList({QStringLiteral("*.js")}, QDir::Files))
            rewrite_utf8(assets.filePath(name), patch_export_image_script);
    }
    return true;
}

// ---- the bridge ----

QString export_image_query_value(const QString &url, const QString &name)
{
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    if (q < 0)
        return QString();
    const QStringList pairs = url.mid(q + 1).split(QLatin1Char('&'));
    for (const QString &pair : pairs) {
        // Splits at the first "=", so a value may contain more of them. A member without "=" is
        // passed over.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (pair.left(eq).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Undoes the bridge's encodeURIComponent. A "+" stays a plus, which is right here because
        // that function writes a blank as %20.
        return QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
    }
    return QString();
}

// Pieces may come in any order. No value means either that the message is still incomplete or that
// the piece was dropped; the caller cannot tell which.
std::optional<QString> TkqExportImageChunks::add(const QString &id, int index, int total, const QString &data)
{
    // An id already completed is refused, so a repeated piece cannot start the same message again
    // and deliver it twice.
    if (id.isEmpty() || index < 0 || total <= 0 || index >= total || m_completed.count(id))
        return std::nullopt;
    // A chunk may not be empty: an empty entry marks a missing one.
    if (data.isEmpty())
        return std::nullopt;
    auto it = m_parts.find(id);
    if (it == m_parts.end()) {
        // The limits apply when an id is first seen. An unfinished message holds its place until
        // it completes, grows past the cap or clear is called.
        if (static_cast<int>(m_parts.size()) >= kMaxPendingIds || total > kMaxChunks)
            return std::nullopt;
        it = m_parts.emplace(id, Pending{}).first;
        it->second.total = total;
        // All slots are created empty at once, so the check for missing pieces needs no separate
        // record.
        it->second.parts.resize(static_cast<size_t>(total));
    }
    Pending &p = it->second;
    // The total of the first piece fixes the number of slots. A later piece may claim a larger
    // total and pass the first test, so its index is checked against the real size before it is
    // used.
    if (index >= p.total)
        return std::nullopt;
    QString &slot = p.parts[static_cast<size_t>(index)];
    // A repeated piece replaces the earlier one, and the count moves by the difference: 12
    // characters over 10 add 2.
    p.chars += data.size() - slot.size();
    slot = data;
    if (p.chars > kMaxMessageChars) {
        // Frees the whole message; it, p and slot are invalid from here on.
        m_parts.erase(it);
        return std::nullopt;
    }
    for (const QString &part : p.parts) {
        if (part.isEmpty())
            return std::nullopt;
    }
    QString whole;
    whole.reserve(p.chars);
    for (const QString &part : p.parts)
        whole += part;
    // Comes after the joining, because erasing the entry destroys the parts.
    m_parts.erase(it);
    m_completed.insert(id);
    m_completed_order.push_back(id);
    // Keeps the latest 4096 ids: the set answers the lookup, the vector remembers the age. The set
    // is cleared first, since it needs the front element that the next line removes.
    if (static_cast<int>(m_completed_order.size()) > kMaxCompletedIds) {
        m_completed.erase(m_completed_order.front());
        m_completed_order.erase(m_completed_order.begin());
    }
    return whole;
}

// Forgets the completed ids too, so an id used before is accepted again afterwards.
void TkqExportImageChunks::clear()
{
    m_parts.clear();
    m_completed.clear();
    m_completed_order.clear();
}

// ---- targets ----

QString export_image_default_name(const QString &title)
{
    QString name = sanitize_file_name(title);
    const QString suffix = QFileInfo(name).suffix();
    // Removes the text after the last dot and the dot itself, hence the + 1: "photo.png" ends up
    // as photo.jpeg. The cut is made for any suffix, not just for picture types.
    if (!suffix.isEmpty())
        name.chop(suffix.size() + 1);
    name = name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Nivra_Export");
    return name + QStringLiteral(".jpeg");
}

QString export_image_multiple_target(const QString &folder, const QString &file_name)
{
    QString name = file_name;
    // Brings both kinds of separator to one, so that a path written with backslashes is split and
    // checked in the same way.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList parts;
    for (const QString &part : name.split(QLatin1Char('/'))) {
        // Dropping these parts keeps the result under the folder: "../pics/a.png" leaves pics and
        // a.png and ends as pics/a.jpeg below it. The subfolder is not created here;
        // export_image_write_picture does that.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        QString safe = sanitize_file_name(part).trimmed();
        // A name of dots alone would still climb or vanish.
        if (safe.isEmpty() || safe.count(QLatin1Char('.')) == safe.size())
            continue;
        parts << safe;
    }
    if (parts.isEmpty())
        parts << QStringLiteral("Nivra_Export.jpeg");
    else
        parts.last() = export_image_default_name(parts.last());
    return unique_file_name(include_trailing_backslash(folder) + parts.join(QLatin1Char('/')),
                            QStringLiteral(" ("),
                            QStringLiteral(")"));
}

QString export_image_single_target(const QString &chosen, int save_count)
{
    const QFileInfo info(chosen);
    // completeBaseName cuts only the last suffix, so "a.b.png" gives the stem a.b.
    const QString stem = include_trailing_backslash(info.path()) + info.completeBaseName();
    if (save_count <= 0)
        return stem + QStringLiteral(".jpeg");
    // A save_count of 1 gives _2, the second picture; the unnumbered name is the first.
    return unique_file_name(stem + QLatin1Char('_') + QString::number(save_count + 1) + QStringLiteral(".jpeg"),
                            QStringLiteral(" ("),
                            QStringLiteral(")"));
}

bool export_image_write_picture(const QString &target, const QString &base64)
{
    QString text = base64;
    // A data URL has its content after the first comma. Without a comma the text becomes empty and
    // is refused below.
    if (text.startsWith(QLatin1String("data:"))) {
        const qsizetype comma = text.indexOf(QLatin1Char(','));
        text = comma >= 0 ? text.mid(comma + 1) : QString();
    }
    // Strict decoding: one character outside the base64 alphabet fails the whole picture instead
    // of being skipped, so no damaged file is written.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return false;
    // Needed for names with subfolders from export_image_multiple_target, as opening the file does
    // not create its folder.
    if (!ensure_directory(parent_folder(target)))
        return false;
    // An existing picture stays in place until commit, so a failed write does not destroy it.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(decoded.decoded);
    return file.commit() && QFileInfo::exists(target);
}
