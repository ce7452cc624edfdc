// Opens (creating when missing) the library database in the data folder that
// NIVRA_DATA_DIR names, and exits 0 when it works. Tests, benchmarks and
// acceptance checks share the libraries it builds.
#include "library/database.h"

#include <QtCore/QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("NIVRA_DATA_DIR")) {
        std::fprintf(stderr, "sample_library: set NIVRA_DATA_DIR to the data folder to use\n");
        return 2;
    }
    const bool working = db().working();
    std::printf("%s: %s\n", qPrintable(TkqDB::database_file_path()), working ? "working" : "not working");
    free_db();
    return working ? 0 : 1;
}
