#pragma once
// The outer shell of the program body (nivra-app, which the front nivra
// executes once it holds the instance lock, app/startup_front.h):
// everything before run_program and after it. It makes the application
// object, opens the library database, prepares the private work folder and
// the browser engine, runs the body and then takes the engine and the work
// folder down again.

#include "app/startup_scan.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QWebEngineProfile;

// The body's whole run; the exit code: 0 on every orderly end (also a
// second start that handed over, when the body was started by itself), 1
// when the start failed with a message.
int nivra_program_main(int argc, char **argv);

// ---- Before the application object ----

// Makes the browser engine quiet, and turns its sandbox off when running as
// root (the sandbox refuses to start there); both only where the
// environment says nothing else.
void prepare_web_engine_environment();

// ---- Drawing ----

// Whether OpenGL's renderer, by the name OpenGL gives it, draws on the
// processor (Mesa's llvmpipe and softpipe, a machine without a graphics
// card or a virtual one).
bool opengl_renderer_draws_on_processor(const QByteArray &renderer);
// Where OpenGL draws on the processor, the browser's pages and every other
// scene-graph view draw with the scene graph's own software renderer: with
// OpenGL, a window holding a browser composes each repaint (a caret blink, a
// typed key, a frame of the sign-in page's logo) as a texture of the whole
// window, which on the processor keeps a core busy while one types or looks
// at the sign-in page. Before the first browser or scene-graph view; true
// when it chose the software renderer.
bool choose_scene_graph_renderer();

// ---- The work folder ----

// "work" in the program's private folder of the user's runtime folder,
// with a trailing "/"; "" when that folder cannot be made private.
QString program_work_folder();
// Removes the folder with everything in it, never through a link: a link
// inside is removed itself, and a link in the folder's place is removed
// without touching what it names. True when nothing of that name is left.
bool remove_tree_without_links(const QString &folder);
// Removes what a crashed run left in the work folder and makes it afresh,
// mode 0700. The folder with a trailing "/", or "" when it cannot be made.
QString reset_work_folder(const QString &folder);

// ---- The browser engine ----

// The engine's helper program as the engine will look for it; "" when it is
// missing (the engine would end the process on its first use).
QString web_engine_helper_path();
// The program's own profile (pages without a profile of their own): cache
// and storage in the work folder, the HTTP cache cleared when it is made,
// session cookies kept. Made on first use while the body runs, so the
// engine starts with the first page that needs it; null before the body
// runs and after the shell freed it.
QWebEngineProfile *program_web_profile();

// ---- Failure messages ----

// The text of the start's failure message in the language given ("en",
// "zh"): the library at data_folder did not open for reason.
QString database_failure_text(const QString &language, const QString &data_folder, const QString &reason);
// The text shown when the engine's helper program is missing.
QString web_engine_failure_text(const QString &language);
// The text shown when the lock folder at folder is not the user's alone.
QString lock_folder_failure_text(const QString &language, const QString &folder);
