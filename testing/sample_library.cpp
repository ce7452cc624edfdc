// Builds the sample library into the data folder that NIVRA_DATA_DIR names
// ("build"), or checks that the library there is the sample library
// ("check"). Exits 0 when it worked.
#include "library/database.h"
#include "testing/sample_library_builder.h"

#include <QtCore/QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (qEnvironmentVariableIsEmpty("NIVRA_DATA_DIR") || (mode != "build" && mode != "check")) {
        std::fprintf(stderr, "usage: NIVRA_DATA_DIR=<data folder> sample_library build|check\n");
        return 2;
    }
    QStringList problems;
    if (mode == "build") {
        const QString error = sample_library::build();
        if (!error.isEmpty())
            problems << error;
    } else {
        problems = sample_library::check();
    }
    free_db();
    for (const QString &problem : problems)
        std::fprintf(stderr, "sample_library %s: %s\n", qPrintable(mode), qPrintable(problem));
    if (problems.isEmpty()) {
        const sample_library::Summary s = sample_library::expected_summary();
        std::printf("sample library %s: %d folders (%d in the Trash), %d sheets (%d outside the Trash), %d tags, "
                    "%d tag relations, %d history rows\n",
                    mode == "build" ? "built" : "checked", s.folders, s.trashed_folders, s.sheets,
                    s.sheets_outside_trash, s.tags, s.tag_relations, s.history_rows);
    }
    return problems.isEmpty() ? 0 : 1;
}
