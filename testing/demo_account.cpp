/*
 * Fills a fake cloud with an account and a starting library. The account comes first, because the
 * token of its first client authorizes the folder requests. Folders travel over HTTP to the
 * cloud's own address, so the fake must already be answering there, while sheets are put straight
 * into the cloud object as a record and a stored document. Each step reports failure through its
 * return value and an optional error text, and the first failure ends the work without undoing
 * what was already made.
 */
#include "testing/demo_account.h"

#include "core/packed_text.h"
#include "sync/content_packing.h"
#include "testing/fake_cloud.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QUrl>

#include <httplib.h>

namespace {

// One fixed time for every folder and sheet made here, so that two new libraries carry the same
// stamps.
const char *const demo_created = "2026-01-05 09:00:00";

DemoGuideSheet demo_sheet(const char *guid, const char *text)
{
    const QString whole = QString::fromUtf8(text);
    // The title is derived from the text, so the two cannot drift apart: "# Welcome to Nivra"
    // gives "Welcome to Nivra". The heading line also stays in the sheet's text.
    QString title = whole.section(u'\n', 0, 0);
    while (title.startsWith(u'#'))
        title.remove(0, 1);
    return {QString::fromLatin1(guid), title.trimmed(), whole};
}

// One folder record through the fake's own API, as the service would have
// made it for a new account.
bool demo_post_folder(httplib::Client &client, const std::string &token, const std::string &id, const std::string &name,
                      const std::string &rank, QString *error, const std::string &icon = "")
{
    // Each value is sent as text, numbers and flags included, since this is a form body and not
    // JSON.
    const httplib::Params form{{"local_id", id},
                               {"name", name},
                               {"icon", icon},
                               {"primary_directory_local_id", ""},
                               {"sort", rank},
                               {"sort_type", "0"},
                               {"is_locked", "0"},
                               {"created_at", demo_created},
                               {"updated_at", demo_created}};
    const httplib::Headers headers{{"Authorization", "Bearer " + token}};
    const auto result = client.Post("/api/v1/directory", headers, form);
    // Only status 200 counts as made. The result is empty when no response arrived, so it is
    // tested before its status is read.
    if (result && result->status == 200)
        return true;
    // The reason names the folder and then the status, as in "folder 2: 500", or the transport
    // error when there was no response. Callers may pass null when they do not want it.
    if (error)
        *error = QStringLiteral("folder %1: %2")
                     .arg(QString::fromStdString(id),
                          result ? QString::number(result->status)
                                 : QString::fromStdString(httplib::to_string(result.error())));
    return false;
}

} // namespace

const std::vector<DemoGuideSheet> &demo_guide_sheets()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order of the entries matters: fill_new_library turns each position into the
    // sheet's rank.
    static const std::vector<DemoGuideSheet> sheets = {
        demo_sheet("introduction-welcome",
                   "# Welcome to Nivra\n"
                   "Nivra keeps your writing in **sheets**: one sheet is one document, and it saves itself while "
                   "you type.\n"
                   "## Where things are\n"
                   "- The library on the left lists your folders; the sheets of the folder you pick are listed "
                   "beside it.\n"
                   "- New sheets go to the folder you pick, or to the **Inbox** when you pick none. This guide "
                   "folder takes no new sheets: Ctrl+N here writes to the Inbox too.\n"
                   "- A sheet you throw away waits in the **Trash** until you empty it.\n"
                   "- This folder holds the guide. The settings can hide it. What you change in the guide "
                   "sheets stays on this computer: the guide is never synced.\n"
                   "## First steps\n"
                   "1. Press Ctrl+N for a new sheet and start typing: its first line is its title.\n"
                   "2. Press Shift+Ctrl+N to make a folder of your own.\n"
                   "3. Press Shift+Ctrl+F to search every sheet at once.\n"
                   "> While you are signed in, your own sheets and folders are kept on this computer and in your "
                   "cloud account, so every computer you sign in on shows the same sheets.\n"),
        demo_sheet("introduction-writing",
                   "# Writing in a sheet\n"
                   "A sheet is plain text with a few marks, which the editor shows as formatting. Type the marks, "
                   "or use the Markup menu and its keys.\n"
                   "## Headings\n"
                   "A line that begins with one to six `#` signs and a blank is a heading, from the largest to the "
                   "smallest (Shift+Alt+1 to Shift+Alt+6).\n"
                   "## Inside a line\n"
                   "- **Bold** between two pairs of stars (Ctrl+B).\n"
                   "- *Italic* between single stars (Ctrl+I).\n"
                   "- ::Highlighted:: between double colons (Shift+Ctrl+M).\n"
                   "- ~~Deleted~~ between double tildes (Ctrl+D).\n"
                   "- `Code` between back quotes (Shift+Ctrl+C).\n"
                   "## Blocks\n"
                   "- A line that begins with a dash and a blank is a list item (Shift+Ctrl+7); a number and a dot "
                   "number it (Shift+Ctrl+8). Tab moves an item in, Shift+Tab out.\n"
                   "- A line that begins with `>` is a quote (Ctrl+Q).\n"
                   "- Three dashes alone on a line draw a divider, like this one:\n"
                   "---\n"
                   "Ctrl+L takes the marks off the selected text.\n"),
        demo_sheet("introduction-keys",
                   "# Keys worth knowing\n"
                   "- Ctrl+Up and Ctrl+Down: the previous and the next sheet of the list.\n"
                   "- Ctrl+F: find in the sheet; Ctrl+H: find and replace.\n"
                   "- Shift+Ctrl+W: the sheet in a window of its own.\n"
                   "- Shift+Ctrl+H: the sheet's earlier versions.\n"
                   "- Shift+Ctrl+I: the sheet's information.\n"
                   "- Ctrl+1: hide or show the library; Ctrl+2: the AI chat.\n"
                   "- Ctrl+6: statistics; Ctrl+7: typewriter mode.\n"
                   "- Ctrl+Del: the sheet to the Trash.\n"
                   "- Ctrl+Alt+comma: the settings.\n"),
        demo_sheet("introduction-demo",
                   "# About this demo\n"
                   "This copy of Nivra talks to a small stand-in of the cloud service that runs on this computer "
                   "only, started by `make run`.\n"
                   "- What you write in your own sheets is synced to that stand-in, never to a real service. "
                   "Changes to these guide sheets stay on this computer.\n"
                   "- The stand-in keeps what it holds: the next `make run` opens your library as you left it. "
                   "`make run-fresh` starts again from nothing.\n"
                   "- Codes the stand-in would send by e-mail (for a new address or a forgotten password) are "
                   "printed in the terminal that runs `make run`.\n"
                   "%% The program's own data folder is not touched: the demo keeps its library and the stand-in's "
                   "state under build-run/demo/.\n"),
    };
    return sheets;
}

bool put_library_sheet(FakeCloud &cloud, const QString &user_id, const QString &guid, const QString &folder, int rank,
                       const QString &text, QString *error)
{
    // The text is converted first and then packed for this user. An empty result is treated as
    // failure, and since nothing has reached the cloud yet, a failed sheet leaves neither a record
    // nor a document behind.
    const QString zip = pack_content(pack_text(text).trimmed(), user_id);
    if (zip.isEmpty()) {
        if (error)
            *error = QStringLiteral("packing %1 failed").arg(guid);
        return false;
    }
    // The digest is taken over the packed string that goes into zip_content, not over the readable
    // text. A change to the packing therefore changes it as well.
    const std::string md5 = QCryptographicHash::hash(zip.toUtf8(), QCryptographicHash::Md5).toHex().toStdString();
    // These fields serve twice, as the sheet's record and as the base of its document. Apart from
    // content_usn they are strings: rank 3 is stored as "3", and tag_local_ids holds the two
    // characters "[]", not an array.
    const nlohmann::json meta = {{"local_id", guid.toStdString()},
                                 {"directory_local_id", folder.toStdString()},
                                 {"sort", std::to_string(rank)},
                                 {"fav", "0"},
                                 {"pin", "0"},
                                 {"tag_local_ids", "[]"},
                                 {"created_at", demo_created},
                                 {"modified_at", demo_created},
                                 {"content_usn", 1},
                                 {"v2", "1"}};
    cloud.put_sheet(user_id, meta);
    // Works on a copy, so the packed text and its digest go into the document only and the record
    // stays small.
    nlohmann::json document = meta;
    document["zip_content"] = zip.toStdString();
    document["zip_md5"] = md5;
    // The name joins user and sheet, as in "demo-user-introduction-keys.json", which keeps the
    // same guide sheet of two accounts apart. The fields sit one level down, under "data".
    cloud.put_object(user_id.toStdString() + "-" + guid.toStdString() + ".json",
                     nlohmann::json{{"data", document}}.dump());
    return true;
}

bool fill_new_library(FakeCloud &cloud, const QString &user_id, const QString &token, QString *error)
{
    const QUrl origin(cloud.origin());
    httplib::Client client(origin.host().toStdString(), origin.port());
    // The limits turn a fake that does not answer into an error instead of an endless wait.
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const std::string bearer = token.toStdString();
    // The Inbox, the Trash and the guide, which only the service makes.
    if (!demo_post_folder(client, bearer, "0", "Inbox", "0", error) ||
        !demo_post_folder(client, bearer, "1", "Trash", "0", error) ||
        !demo_post_folder(client, bearer, "2", "Guide", "1", error, "iocn-Introduce"))
        return false;

    // The sheets go into folder "2", which was made just above, with the ranks 0 to 3 in the order
    // of the guide list.
    int rank = 0;
    for (const DemoGuideSheet &sheet : demo_guide_sheets()) {
        if (!put_library_sheet(cloud, user_id, sheet.guid, QStringLiteral("2"), rank++, sheet.text, error))
            return false;
    }
    return true;
}

DemoAccount demo_account()
{
    return {QStringLiteral("demo-user"), "demo@example.com", "nivra-demo"};
}

bool add_demo_account(FakeCloud &cloud, DemoAccount &account, QString *error)
{
    // Set before anything can fail, so the caller has the sign-in data even when this returns
    // false.
    account = demo_account();
    // The returned account must hold at least one client, because the first one's token is used
    // below without a check.
    const FakeCloud::Account made = cloud.add_account(account.user_id);
    cloud.set_email_login(account.user_id, account.email, account.password);
    cloud.set_user_field(account.user_id, "name", "Demo");
    return fill_new_library(cloud, account.user_id, made.clients.front().token, error);
}
