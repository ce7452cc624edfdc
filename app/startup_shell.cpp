#include "app/startup_shell.h"

#include "app/main_form.h"
#include "app/startup.h"
#include "app/startup_front.h"
#include "core/arrays.h"
#include "core/lang_res.h"
#include "core/paths.h"
#include "library/database.h"
#include "library/database_open_error.h"
#include "platform/instance_lock.h"
#include "ui/main_form.h"
#include "ui/panels.h"
#include "ui/web/web_page.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLibraryInfo>
#include <QtCore/QLocale>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtQuick/QQuickWindow>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QPointer<QWebEngineProfile> g_program_profile;
// Set while the body runs: the profile may be made, with its files here.
bool g_profile_allowed = false;
QString g_profile_work_folder;

// ---- Removing a tree through descriptors: no path is looked up twice, so
// a link swapped in half-way is never followed. ----

bool shell_remove_entry_at(int parent_fd, const char *name)
{
    const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Not a folder (a file, a socket, a link): the entry itself goes.
        if (::unlinkat(parent_fd, name, 0) == 0 || errno == ENOENT)
            return true;
        return false;
    }
    struct stat st {};
    // Only our own folders are opened up to empty them.
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid())
        ::fchmod(fd, S_IRWXU);
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent *entry = ::readdir(dir)) {
        const char *child = entry->d_name;
        if (std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0)
            continue;
        ok = shell_remove_entry_at(::dirfd(dir), child) && ok;
    }
    ::closedir(dir);
    return (::unlinkat(parent_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
}

// ---- Start-up moments for the benchmark ----

qint64 shell_now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void shell_moment(const char *what)
{
    std::fprintf(stderr, "nivra: %s %lld\n", what, static_cast<long long>(shell_now_ms()));
    std::fflush(stderr);
}

// Writes "window shown" and "library shown" once each, with the steady
// clock's milliseconds, which every process of the machine shares.
class TkqStartupMoments : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!m_window_shown && dynamic_cast<TMainForm *>(widget)) {
            m_window_shown = true;
            shell_moment("window shown");
        }
        if (!m_library_shown) {
            auto *form = dynamic_cast<TMainForm *>(::main_form());
            if (form && form->main_panel_ops() && form->main_panel_ops()->as_panel() == widget) {
                m_library_shown = true;
                shell_moment("library shown");
            }
        }
        return false;
    }

private:
    bool m_window_shown = false;
    bool m_library_shown = false;
};

// ---- Failure messages ----

// The settings cannot be read yet (or at all, without the database): the
// system's language decides.
QString shell_language()
{
    return QLocale::system().language() == QLocale::Chinese ? QStringLiteral("zh") : QStringLiteral("en");
}

QString shell_text(const QString &language, const char *key)
{
    TkqDict dict;
    if (language == QLatin1String("zh"))
        fill_chinese_texts(dict);
    else
        fill_english_texts(dict);
    QString text = dict.value(QString::fromLatin1(key));
    if (text.isEmpty()) {
        TkqDict english;
        fill_english_texts(english);
        text = english.value(QString::fromLatin1(key));
    }
    return text;
}

// Fills each "%s" in turn.
QString shell_fill(QString text, const QStringList &values)
{
    qsizetype from = 0;
    for (const QString &value : values) {
        const qsizetype at = text.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

// On standard error too: a start from a terminal or a script sees why. A
// platform without a screen shows no box nobody could close.
void shell_show_failure(const QString &text)
{
    std::fprintf(stderr, "nivra: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Nivra"), text, QMessageBox::Ok);
    const QString ok = shell_text(shell_language(), "btn_ok");
    if (!ok.isEmpty())
        box.button(QMessageBox::Ok)->setText(ok);
    box.exec();
}

QWebEngineProfile *shell_make_program_profile(const QString &work)
{
    auto *profile = new QWebEngineProfile(QStringLiteral("nivra"));
    if (!work.isEmpty()) {
        profile->setCachePath(work + QStringLiteral("cache"));
        profile->setPersistentStoragePath(work + QStringLiteral("storage"));
        profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    } else {
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    }
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    profile->clearHttpCache();
    return profile;
}

// From the application object to its end.
int shell_run_application(int &argc, char **argv, const TkqStartupArgs &args)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    register_web_schemes();
    QApplication app(argc, argv);
    choose_scene_graph_renderer();
    const bool moments_wanted = qEnvironmentVariableIntValue("NIVRA_STARTUP_TIMES") == 1;
    if (moments_wanted)
        shell_moment("application made");

    // A second start never gets here: the database's repairs, migrations
    // and encryption never run beside a running instance.
    if (!db().working()) {
        const QString reason = database_open_error();
        free_db();
        shell_show_failure(database_failure_text(shell_language(),
                                                 QDir::toNativeSeparators(app_data_folder()),
                                                 reason.isEmpty() ? QStringLiteral("-") : reason));
        return 1;
    }

    if (moments_wanted)
        shell_moment("library opened");
    // What a run that ended early left of its unpacked files.
    remove_tree_without_links(disk_work_folder());
    const QString work = reset_work_folder(program_work_folder());
    if (work.isEmpty())
        std::fprintf(stderr, "nivra: no private work folder; the web engine keeps its cache in memory\n");
    if (web_engine_helper_path().isEmpty()) {
        free_db();
        if (!work.isEmpty())
            remove_tree_without_links(work);
        shell_show_failure(web_engine_failure_text(shell_language()));
        return 1;
    }
    // The engine itself starts with the first page that needs it: starting
    // it here would hold the window back by half a second.
    g_profile_work_folder = work;
    g_profile_allowed = true;

    std::unique_ptr<TkqStartupMoments> moments;
    if (moments_wanted) {
        moments = std::make_unique<TkqStartupMoments>();
        app.installEventFilter(moments.get());
    }

    const int code = run_program(args);

    moments.reset();
    g_profile_allowed = false;
    delete g_program_profile.data();
    free_db();
    return code;
}

} // namespace

void prepare_web_engine_environment()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level"))
        flags = (flags.isEmpty() ? QByteArray() : flags + ' ') + "--log-level=3";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // Qt's own report of the engine's start (its context and init
    // parameters); QT_LOGGING_RULES still overrides this.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

bool opengl_renderer_draws_on_processor(const QByteArray &renderer)
{
    const QByteArray name = renderer.toLower();
    return name.contains("llvmpipe") || name.contains("softpipe") || name.contains("software rasterizer");
}

bool choose_scene_graph_renderer()
{
    // Asked of a context of its own: the answer holds for every window of
    // the display.
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return false;
    const auto *renderer = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const bool on_processor = opengl_renderer_draws_on_processor(QByteArray(renderer ? renderer : ""));
    context.doneCurrent();
    if (on_processor)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return on_processor;
}

QString program_work_folder()
{
    const QString base = temp_work_folder();
    return base.isEmpty() ? QString() : base + QStringLiteral("work/");
}

bool remove_tree_without_links(const QString &folder)
{
    QString path = folder;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QByteArray parent = QFile::encodeName(info.path());
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    const int parent_fd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0)
        return errno == ENOENT;
    const bool ok = shell_remove_entry_at(parent_fd, name.constData());
    ::close(parent_fd);
    return ok;
}

QString reset_work_folder(const QString &folder)
{
    if (folder.isEmpty() || !remove_tree_without_links(folder))
        return QString();
    QString path = folder;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), S_IRWXU) != 0)
        return QString();
    struct stat st {};
    // Made by us just now; anything else in its place is refused.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QString();
    return path + u'/';
}

QString web_engine_helper_path()
{
    // The engine's own search: only the environment's path when it names
    // one, else Qt's helper folder, then the program's folder.
    const QString name = QStringLiteral("QtWebEngineProcess");
    QStringList candidates;
    const QString from_env = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!from_env.isEmpty()) {
        candidates << from_env;
    } else {
        candidates << QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + u'/' + name;
        if (QCoreApplication::instance())
            candidates << QCoreApplication::applicationDirPath() + u'/' + name;
    }
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return QString();
}

QWebEngineProfile *program_web_profile()
{
    if (!g_program_profile && g_profile_allowed && QCoreApplication::instance())
        g_program_profile = shell_make_program_profile(g_profile_work_folder);
    return g_program_profile.data();
}

QString database_failure_text(const QString &language, const QString &data_folder, const QString &reason)
{
    return shell_fill(shell_text(language, "startup_database_failed"), {data_folder, reason});
}

QString lock_folder_failure_text(const QString &language, const QString &folder)
{
    return shell_fill(shell_text(language, "startup_lock_folder_refused"), {folder});
}

QString web_engine_failure_text(const QString &language)
{
    return shell_text(language, "startup_web_engine_failed");
}

int nivra_program_main(int argc, char **argv)
{
    // Started by the front, the lock is already ours and the hand-over
    // done; started by itself, the body does both first.
    if (!adopt_front_lock()) {
        switch (front_hand_over_and_lock(argc, argv)) {
        case TkqFrontLock::taken:
            break;
        case TkqFrontLock::held:
            return 0;
        case TkqFrontLock::refused: {
            // As for a library that does not open: said, and nothing made.
            QApplication app(argc, argv);
            shell_show_failure(
                lock_folder_failure_text(shell_language(), QDir::toNativeSeparators(instance_lock_folder())));
            return 1;
        }
        }
    }
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    const TkqStartupArgs args = scan_command_line(arguments, QDir::currentPath());

    prepare_web_engine_environment();
    const QString work = program_work_folder();
    const int code = shell_run_application(argc, argv, args);
    // Last, once the engine and everything else that wrote there is gone.
    if (!work.isEmpty())
        remove_tree_without_links(work);
    return code;
}
