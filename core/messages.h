#pragma once
// The message hub: models and services announce changes to every registered
// window without knowing which windows exist.
//
// Observers are QObjects living on the main thread. Each delivery reaches
// them as a TkqMessageEvent through their event() handler, always on the main
// thread. A message without payload, or with two numbers, is posted: it
// arrives later, from the event loop. A message with a dictionary or a list
// is sent: every observer has handled it when post_message returns, and the
// payload is readable while it is being handled (from the event, or from the
// hub's userinfo/userlist). Receivers copy what they need and never keep a
// reference to the payload.

#include "core/arrays.h"

#include <QtCore/QEvent>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QVariantList>
#include <QtCore/QtGlobal>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>

class QObject;

class TkqMessageEvent : public QEvent
{
public:
    // The one event type of every hub message.
    static QEvent::Type event_type();

    TkqMessageEvent(int msg, qint32 wparam, qint32 lparam, const TkqDict *userinfo = nullptr,
                    const QVariantList *userlist = nullptr);

    int msg() const { return m_msg; }
    qint32 wparam() const { return m_wparam; }
    qint32 lparam() const { return m_lparam; }
    // The payload of a sent message; null for a posted one.
    const TkqDict *userinfo() const { return m_userinfo; }
    const QVariantList *userlist() const { return m_userlist; }

private:
    int m_msg;
    qint32 m_wparam;
    qint32 m_lparam;
    const TkqDict *m_userinfo;
    const QVariantList *m_userlist;
};

class TkqMessages : public std::enable_shared_from_this<TkqMessages>
{
public:
    // On the main thread. An object registered twice gets every message
    // twice; remove_observer drops one registration.
    void add_observer(QObject *observer);
    void remove_observer(QObject *observer);

    // Every variant delivers to the observers registered at the time of the
    // call, in registration order; registering or unregistering during a
    // delivery changes neither that delivery nor the loop. Callable from any
    // thread; a send from a worker blocks the worker until every observer
    // has handled the message on the main thread.
    void post_message(int msg);
    void post_message(int msg, qint32 wparam, qint32 lparam);
    void post_message(int msg, const TkqDict &userinfo);
    void post_message(int msg, const QVariantList &userlist);
    // Lets a dictionary be written in place: post_message(MSG, {{"guid", g}}).
    void post_message(int msg, std::initializer_list<std::pair<QString, QString>> userinfo)
    {
        post_message(msg, TkqDict(userinfo));
    }

    // The payload of the sent message being handled on the main thread;
    // null outside such a handler (also while a posted message is handled)
    // and on every other thread.
    const TkqDict *userinfo() const;
    const QVariantList *userlist() const;

    // Frees the hub; the next messages() makes a new one. Main thread only:
    // at shut-down and in tests.
    static void destroy_instance();

private:
    friend TkqMessages &messages();
    TkqMessages() = default;

    QList<QPointer<QObject>> observers_copy() const;
    void send(int msg, const TkqDict *userinfo, const QVariantList *userlist);
    void deliver(const QPointer<QObject> &observer, TkqMessageEvent &event);

    mutable std::mutex m_lock;
    QList<QPointer<QObject>> m_observers;
    // Main thread only: the payload of the delivery under way.
    const TkqDict *m_cur_userinfo = nullptr;
    const QVariantList *m_cur_userlist = nullptr;
};

// The one hub, created on first use.
TkqMessages &messages();

// The program's window messages. Numbers in between are not used. Messages
// marked "direct" go to one window outside the hub.
// The server rejected the sign-in token or the password was changed: dialogs
// close with Cancel, the main window signs out (it ignores repeats until the
// next sign-in).
inline constexpr int MSG_TOKEN_REJECTED = 1030;
// The account was deleted: dialogs close with Cancel, the main window signs
// out and erases local data.
inline constexpr int MSG_ACCOUNT_DELETED = 1031;
inline constexpr int MSG_USER_INFO_CHANGED = 1192;    // The signed-in user's data were saved.
inline constexpr int MSG_AVATAR_CHANGED = 1194;       // The avatar picture was loaded again.
inline constexpr int MSG_SHUTTING_DOWN = 1196;        // Shut-down has begun: pop-up windows close.
inline constexpr int MSG_SIGNED_IN = 1197;            // A sign-in completed.
inline constexpr int MSG_OPTION_EXPORT_FOOTER = 1198; // Setting export_footer changed.
inline constexpr int MSG_OPTION_READING_SPEED = 1199; // Setting reading_speed changed.
// Setting show_introduction or show_fav changed.
inline constexpr int MSG_OPTION_SHOW_INTRODUCTION = 1200;
// Setting export_ignore_empty_lines changed.
inline constexpr int MSG_OPTION_EXPORT_IGNORE_EMPTY_LINES = 1201;
// Setting export_multiple_to_single changed.
inline constexpr int MSG_OPTION_EXPORT_MULTIPLE_TO_SINGLE = 1202;
inline constexpr int MSG_OPTION_FONT_NAME = 1203;          // Setting font_name changed.
inline constexpr int MSG_OPTION_FONT_SIZE = 1204;          // Setting font_size or firstline_indent changed.
inline constexpr int MSG_OPTION_FONT_SIZE_HEADING1 = 1205; // Setting font_size_heading1 changed.
inline constexpr int MSG_OPTION_FONT_SIZE_HEADING2 = 1206; // Setting font_size_heading2 changed.
inline constexpr int MSG_OPTION_FONT_SIZE_HEADING3 = 1207; // Setting font_size_heading3 changed.
inline constexpr int MSG_OPTION_FONT_SIZE_TABLE = 1208;    // Setting font_size_table changed.
inline constexpr int MSG_OPTION_LINE_HEIGHT = 1209;        // Setting line_height changed.
inline constexpr int MSG_OPTION_PARA_SPACING = 1210;       // Setting para_spacing changed.
inline constexpr int MSG_OPTION_LINE_WIDTH = 1211;         // Setting line_width changed.
// Setting show_avatar_when_export changed.
inline constexpr int MSG_OPTION_SHOW_AVATAR_WHEN_EXPORT = 1212;
inline constexpr int MSG_OPTION_SHOW_MINDMAPBTN = 1213; // Setting show_mindmapbtn changed.
inline constexpr int MSG_OPTION_SHOW_TABLEBTN = 1214;   // Setting show_tablebtn changed.
inline constexpr int MSG_OPTION_SHOW_IMAGE_SIZE = 1215; // Setting show_image_size changed.
inline constexpr int MSG_OPTION_ADD_IMAGE_TYPE = 1216;  // Setting add_image_type changed.
// Setting select_tavlo_on_start changed.
inline constexpr int MSG_OPTION_SELECT_TAVLO_ON_START = 1217;
inline constexpr int MSG_OPTION_SHOW_MARKDOWN = 1218;   // Setting show_markdown changed.
inline constexpr int MSG_OPTION_TYPEWRITER_MODE = 1219; // Setting typewriter_mode changed.
// Posted, with or without numbers: wparam 1: keep the sheet list (reload only
// the folders); otherwise the sheet list is reloaded too. The folders were
// reloaded.
inline constexpr int MSG_GROUPS_CHANGED = 1220;
inline constexpr int MSG_THEME_CHANGED = 1221; // The current theme changed.
inline constexpr int MSG_THEME_APPLIED = 1222; // The theme mode or theme choice was applied.
// Sent with a dictionary: guid; refresh_editor (default "1"). A sheet changed;
// refresh the editor too unless refresh_editor is "0".
inline constexpr int MSG_SHEET_CHANGED = 1223;
// Sent with a dictionary: guid. Show one sheet again in editor and library.
inline constexpr int MSG_SHEET_REFRESH = 1224;
// Sent with a dictionary: guid. Show one sheet again in the library only.
inline constexpr int MSG_SHEET_REFRESH_LIBRARY = 1225;
// Sent with a dictionary: select (the sheets to select, as the sheet list
// gives it; default empty); for_search, focus_editor ("1" only when the editor
// should take the focus and the load is not for a search), keep_pos, animation
// (flags, default "0"). The sheet list was loaded again.
inline constexpr int MSG_SHEETS_RELOAD = 1226;
// Sent with a dictionary: visible_sel (flag: scroll the selected sheet into
// view). The sheet list was sorted again.
inline constexpr int MSG_SHEETS_RESORT = 1227;
inline constexpr int MSG_SELECTED_SHEETS_CHANGED = 1228; // The selection of sheets changed.
inline constexpr int MSG_DOWNLOAD_STARTED = 1229;        // A sync download began.
inline constexpr int MSG_DOWNLOAD_ENDED = 1230;          // A sync download ended.
inline constexpr int MSG_SHEET_SAVED = 1231;             // Sheet content was saved.
// Direct, posted, outside the hub; wparam 1 when the user started the check,
// else 0. A newer version exists; the main window reacts 10 ms later for a
// check the user started, 1500 ms later otherwise.
inline constexpr int MSG_UPDATE_AVAILABLE = 1232;
// Direct, posted, outside the hub; no payload. A check started by the user
// found no newer version.
inline constexpr int MSG_UPDATE_NONE = 1233;
// Direct, posted, outside the hub; no payload. A check started by the user
// failed.
inline constexpr int MSG_UPDATE_CHECK_FAILED = 1234;
inline constexpr int MSG_LANGUAGE_CHANGED = 1235;   // The interface language changed.
inline constexpr int MSG_EDIT_STATE_CHANGED = 1236; // Which edit commands are available changed.
// Direct, posted to the main window, outside the hub; no payload. Leave full-
// screen mode when in it, else enter it.
inline constexpr int MSG_TOGGLE_FULLSCREEN = 1237;
// Direct, sent to the main window, outside the hub; result: 1 in full-screen
// mode, else 0. Asks whether the main window is in full-screen mode.
inline constexpr int MSG_GET_FULLSCREEN = 1238;
// Direct, posted to itself, outside the hub; no payload. Opens in the main
// panel the sheet files handed to the program (command line or channel), then
// forgets them.
inline constexpr int MSG_OPEN_PENDING_FILES = 1239;
inline constexpr int MSG_CHECK_SERVER_MESSAGE = 1240; // Show a stored message from the server.
inline constexpr int MSG_SYNC_FAILED = 1241;          // A sync pass failed.
inline constexpr int MSG_SYNC_OK = 1242;              // A sync pass succeeded.
inline constexpr int MSG_SPACE_FULL = 1243;           // The cloud storage is full.
inline constexpr int MSG_SPACE_WARNING = 1244;        // The cloud storage is at least 80 % used.
// Sent with a dictionary: key. An attachment was downloaded.
inline constexpr int MSG_ATTACHMENT_READY = 1245;
// Sent with a dictionary: key. An attachment is missing or its upload failed.
inline constexpr int MSG_ATTACHMENT_MISSING = 1246;
// Sent with a dictionary: key; progress (decimal). Upload progress of an
// attachment.
inline constexpr int MSG_ATTACHMENT_UPLOADING = 1247;
// Sent with a dictionary: key. An attachment was uploaded.
inline constexpr int MSG_ATTACHMENT_UPLOADED = 1248;
// Saving a sheet file in a local folder failed.
inline constexpr int MSG_EXTERNAL_SHEET_SAVE_FAILED = 1249;
// Sent with a dictionary: file; copy. Another program changed a local sheet's
// file while the writer edited it: the file keeps that program's text, the
// writer's text went to the copy beside it.
inline constexpr int MSG_EXTERNAL_SHEET_KEPT_BESIDE = 1293;
// Sent with a dictionary: file; to; written. Another program renamed a local
// sheet's open file (to: its new name, which the sheet follows) or deleted
// it (to: ''; written: "1" when the writer's text was written to it again).
inline constexpr int MSG_EXTERNAL_SHEET_MOVED_AWAY = 1294;
inline constexpr int MSG_UPLOAD_LIMITED = 1250; // The upload limit was reached.
// Sent with a dictionary: key. An attachment upload failed for now and will be
// retried.
inline constexpr int MSG_ATTACHMENT_UPLOAD_TEMP_FAILED = 1251;
inline constexpr int MSG_IMAGE_TOO_BIG = 1252;  // An image is larger than 20 MB.
inline constexpr int MSG_UPLOAD_STARTED = 1253; // A sync upload began.
inline constexpr int MSG_UPLOAD_ENDED = 1254;   // A sync upload ended.
// Sent with a dictionary: guid. A sheet is too big to synchronise.
inline constexpr int MSG_SHEET_TOO_BIG = 1255;
// Sent with a dictionary: titles (one a line). Sheets another computer wrote
// into were kept out of an erase and put back.
inline constexpr int MSG_SHEETS_KEPT_FROM_ERASE = 1256;
// Sent with a dictionary: text. The open sheet was moved or erased on another
// computer; text says where its words are.
inline constexpr int MSG_OPEN_SHEET_TAKEN = 1257;
// Direct, posted, outside the hub; no payload. An automatic check finished
// without an update.
inline constexpr int MSG_UPDATE_CHECK_DONE = 1258;
inline constexpr int MSG_WHATS_NEW_ACCEPTED = 1260;     // The what's-new dialog was confirmed.
inline constexpr int MSG_LOCK_PASSWORD_CHANGED = 1261;  // The folder-lock password was saved.
inline constexpr int MSG_OPTION_PREFER_AI_MODEL = 1262; // Setting prefer_ai_model changed.
// Sent with a dictionary: key. The server does not know an AI request.
inline constexpr int MSG_AI_NOT_FOUND = 1264;
// Sent with a dictionary: key; cur_msg; messages; ai_type. The result of an AI
// request arrived.
inline constexpr int MSG_AI_RESULT = 1265;
// Sent with a dictionary: key. An AI request failed.
inline constexpr int MSG_AI_ERROR = 1266;
// Sent with a dictionary: key. An AI request was refused for its rate.
inline constexpr int MSG_AI_RATE_LIMITED = 1267;
inline constexpr int MSG_AI_PRESETS_CHANGED = 1268;       // The AI presets were saved.
inline constexpr int MSG_EXTERNAL_FOLDERS_CHANGED = 1269; // The list of local folders changed.
// The list of local folders was loaded for the first time.
inline constexpr int MSG_EXTERNAL_FOLDERS_LOADED = 1270;
inline constexpr int MSG_SHEETS_LOADING_STARTED = 1271; // Loading of the sheet list began.
inline constexpr int MSG_SHEETS_LOADING_ENDED = 1272;   // Loading of the sheet list ended.
inline constexpr int MSG_SPACE_SAVED = 1273;            // The account's storage figures were saved.
// Direct, posted to an image item's window, outside the hub; wparam: the
// loaded picture or none (the receiver takes it over and frees it); lparam:
// the load status. An image finished loading.
inline constexpr int MSG_IMAGE_LOADED = 1274;
// Direct, sent to the main window, outside the hub; result: the editor's right
// edge from the main panel, 0 without a main panel. Asks where the editor
// ends.
inline constexpr int MSG_GET_EDITOR_RIGHT = 1275;
// Sent with a dictionary: old_guid; new_guid. A sheet got a new id.
inline constexpr int MSG_SHEET_GUID_CHANGED = 1276;
// Posted, with or without numbers: wparam 1: only the tags changed; otherwise
// the sheet list is reloaded too. The tags were reloaded.
inline constexpr int MSG_TAGS_RELOADED = 1277;
inline constexpr int MSG_SHEET_TAGS_CHANGED = 1278;        // Tag links or the order of tags changed.
inline constexpr int MSG_OPTION_SHOW_TAGS = 1279;          // Setting show_tags changed.
inline constexpr int MSG_OPTION_SHOW_CREATION_DATE = 1280; // Setting show_creation_date changed.

// Outside the catalogue's numbers. Sent with a dictionary: error. A database
// write or read the user asked for failed and was undone; the error box
// shows the text.
inline constexpr int MSG_DATABASE_ERROR = 1300;
