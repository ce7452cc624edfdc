// Builds the sample library into the data folder that NIVRA_DATA_DIR names
// ("build"), or checks that the library there is the sample library
// ("check"). Exits 0 when it worked.
#include "core/options.h"
#include "library/attachments.h"
#include "library/database.h"
#include "testing/sample_library_builder.h"

#include <QtGui/QGuiApplication>

#include <cstdio>
#include <cstdlib>

// Runs one of two modes against the data folder and turns the outcome into an exit code: 0 for no
// problems, 1 for at least one, 2 for a wrong call, which is refused before the options are
// loaded. Both modes feed the same problem list, build with at most one entry and check with as
// many as it finds, and the options, attachments and database are released before that list is
// printed.
int main(int argc, char **argv)
{
    // Pictures are drawn and read without any window.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The platform is chosen while this object is constructed, so the variable must already be
    // set; the 0 above leaves a value from the caller alone.
    QGuiApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (qEnvironmentVariableIsEmpty("NIVRA_DATA_DIR") || (mode != "build" && mode != "check")) {
        std::fprintf(stderr, "usage: NIVRA_DATA_DIR=<data folder> sample_library build|check\n");
        return 2;
    }
    init_option();
    QStringList problems;
    if (mode == "build") {
        const QString error = sample_library::build();
        if (!error.isEmpty())
            problems << error;
    } else {
        problems = sample_library::check();
    }
    finalize_attachments();
    free_option();
    free_db();
    for (const QString &problem : problems)
        std::fprintf(stderr, "sample_library %s: %s\n", qPrintable(mode), qPrintable(problem));
    if (problems.isEmpty()) {
        const sample_library::Summary s = sample_library::expected_summary();
        std::printf("sample library %s: %d folders (%d in the Trash), %d sheets (%d outside the Trash), %d images, "
                    "%d tags, %d tag relations, %d history rows, %d local folders with %d sheets\n",
                    mode == "build" ? "built" : "checked",
                    s.folders,
                    s.trashed_folders,
                    s.sheets,
                    s.sheets_outside_trash,
                    s.images,
                    s.tags,
                    s.tag_relations,
                    s.history_rows,
                    s.local_folders,
                    s.local_sheets);
    }
    return problems.isEmpty() ? 0 : 1;
}
