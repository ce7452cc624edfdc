// db_shell FILE: a small inspection shell on the program's own database
// engine, for tests and for looking into a library by hand. Reads SQL from
// standard input (the first statement may be PRAGMA key = '...'), prints
// each result row's columns joined by "|", one row a line (NULL as an empty
// column), and exits with 1 and the engine's message on the first error.
// The file must exist; it is never created (files it attaches may be).
//
// db_shell --serve FILE: one connection for many requests, for a reader
// that looks often (the journeys): each request is a line with the length
// in bytes of the SQL that follows it; each answer a line "STATUS LENGTH"
// (0, or 1 on an error) followed by that many bytes: the rows as above, or
// the engine's message. A request's statements stop at its first error,
// and a transaction it left open is rolled back, so that no answer holds a
// read that later ones would see stale. Ends when standard input closes.

#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

namespace {

// Runs every statement of sql, appending the rows to out; false with the
// engine's message in out's place on the first error.
bool run_statements(sqlite3 *db, const std::string &sql, std::string &out, bool stream)
{
    const char *next = sql.c_str();
    bool ok = true;
    while (*next && ok) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(db, next, -1, &stmt, &tail) != SQLITE_OK) {
            ok = false;
            break;
        }
        next = tail;
        if (!stmt) // white space or a comment
            continue;
        const int columns = sqlite3_column_count(stmt);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                if (c)
                    out += '|';
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                if (text)
                    out.append(text, static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
            }
            out += '\n';
            if (stream) {
                std::cout << out;
                out.clear();
            }
        }
        if (rc != SQLITE_DONE)
            ok = false;
        sqlite3_finalize(stmt);
    }
    return ok;
}

int serve(sqlite3 *db)
{
    std::string length;
    while (std::getline(std::cin, length)) {
        std::string sql;
        try {
            sql.resize(std::stoul(length));
        } catch (const std::exception &) {
            std::cerr << "db_shell: a request begins with its length, not \"" << length << "\"\n";
            return 2;
        }
        if (!std::cin.read(sql.data(), static_cast<std::streamsize>(sql.size())))
            return 2;
        std::string out;
        const bool ok = run_statements(db, sql, out, false);
        if (!ok)
            out = sqlite3_errmsg(db);
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        std::cout << (ok ? 0 : 1) << ' ' << out.size() << '\n' << out;
        std::cout.flush();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool serving = argc == 3 && std::string(argv[1]) == "--serve";
    if (argc != 2 && !serving) {
        std::cerr << "usage: db_shell FILE < statements.sql\n"
                     "       db_shell --serve FILE   (length-prefixed requests)\n";
        return 2;
    }
    const char *path = argv[argc - 1];
    if (FILE *probe = std::fopen(path, "rb"))
        std::fclose(probe);
    else {
        std::cerr << "db_shell: cannot read " << path << "\n";
        return 1;
    }
    sqlite3 *db = nullptr;
    // With CREATE, ATTACH and the cipher migration can write their files.
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        std::cerr << "db_shell: " << (db ? sqlite3_errmsg(db) : "out of memory") << "\n";
        sqlite3_close_v2(db);
        return 1;
    }
    // A running program may hold the write lock for a moment.
    sqlite3_busy_timeout(db, 10000);
    int status = 0;
    if (serving) {
        status = serve(db);
    } else {
        const std::string sql((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        std::string out;
        if (!run_statements(db, sql, out, true)) {
            status = 1;
            std::cerr << "db_shell: " << sqlite3_errmsg(db) << "\n";
        }
    }
    std::cout.flush();
    sqlite3_close_v2(db);
    return status;
}
