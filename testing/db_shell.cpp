// db_shell FILE: a small inspection shell on the program's own database
// engine, for tests and for looking into a library by hand. Reads SQL from
// standard input (the first statement may be PRAGMA key = '...'), prints
// each result row's columns joined by "|", one row a line (NULL as an empty
// column), and exits with 1 and the engine's message on the first error.
// The file must exist; it is never created (files it attaches may be).

#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: db_shell FILE < statements.sql\n";
        return 2;
    }
    if (FILE *probe = std::fopen(argv[1], "rb"))
        std::fclose(probe);
    else {
        std::cerr << "db_shell: cannot read " << argv[1] << "\n";
        return 1;
    }
    sqlite3 *db = nullptr;
    // With CREATE, ATTACH and the cipher migration can write their files.
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        std::cerr << "db_shell: " << (db ? sqlite3_errmsg(db) : "out of memory") << "\n";
        sqlite3_close_v2(db);
        return 1;
    }
    // A running program may hold the write lock for a moment.
    sqlite3_busy_timeout(db, 10000);
    const std::string sql((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const char *next = sql.c_str();
    int status = 0;
    while (*next && status == 0) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(db, next, -1, &stmt, &tail) != SQLITE_OK) {
            status = 1;
            break;
        }
        next = tail;
        if (!stmt) // white space or a comment
            continue;
        const int columns = sqlite3_column_count(stmt);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::string line;
            for (int c = 0; c < columns; ++c) {
                if (c)
                    line += '|';
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                if (text)
                    line.append(text, static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
            }
            std::cout << line << '\n';
        }
        if (rc != SQLITE_DONE)
            status = 1;
        sqlite3_finalize(stmt);
    }
    if (status)
        std::cerr << "db_shell: " << sqlite3_errmsg(db) << "\n";
    std::cout.flush();
    sqlite3_close_v2(db);
    return status;
}
