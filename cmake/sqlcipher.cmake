# The keyed SQLite engine: SQLCipher 4.14.0 on SQLite 3.51.3, built as one
# static library from the upstream amalgamation that scripts/install-deps.sh
# fetches into .cache/ (pinned npm package and integrity value).
#
#   sqlcipher   <sqlite3.h> with the keyed entry points; OpenSSL for the crypto

set(NIVRA_SQLCIPHER_DIR ${PROJECT_SOURCE_DIR}/.cache/sqlcipher-6.0.0)
if(NOT EXISTS ${NIVRA_SQLCIPHER_DIR}/sqlite3.c OR NOT EXISTS ${NIVRA_SQLCIPHER_DIR}/sqlite3.h)
  message(FATAL_ERROR
    "The SQLCipher amalgamation is missing from ${NIVRA_SQLCIPHER_DIR}.\n"
    "Run scripts/install-deps.sh (make build and make test run it), which fetches it "
    "from the npm registry.")
endif()

add_library(sqlcipher STATIC ${NIVRA_SQLCIPHER_DIR}/sqlite3.c)
# Its header must win over the system SQLite's /usr/include/sqlite3.h.
target_include_directories(sqlcipher BEFORE PUBLIC ${NIVRA_SQLCIPHER_DIR})
# The keyed entry points are declared only with SQLITE_HAS_CODEC.
target_compile_definitions(sqlcipher PUBLIC SQLITE_HAS_CODEC)
target_compile_definitions(sqlcipher PRIVATE
  SQLCIPHER_CRYPTO_OPENSSL
  HAVE_STDINT_H=1
  # Without these two the codec is never registered.
  SQLITE_EXTRA_INIT=sqlcipher_extra_init
  SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown
  # Failed opens are reported to the caller, not written to stderr.
  SQLCIPHER_OMIT_DEFAULT_LOGGING
  SQLITE_TEMP_STORE=2
  SQLITE_THREADSAFE=1
  SQLITE_ENABLE_FTS5
  # What the earlier engine had.
  SQLITE_ENABLE_FTS3
  SQLITE_ENABLE_RTREE
  SQLITE_SECURE_DELETE
  SQLITE_ENABLE_COLUMN_METADATA
  SQLITE_ENABLE_UNLOCK_NOTIFY
  SQLITE_ENABLE_UPDATE_DELETE_LIMIT
  SQLITE_SOUNDEX
  SQLITE_MAX_SCHEMA_RETRY=25
  HAVE_USLEEP=1
  # Nothing loads extensions; databases from outside must not be able to.
  SQLITE_OMIT_LOAD_EXTENSION)
# Upstream code: optimised even in debug builds, and none of our warnings.
# The tests' build compiles it at its own light level: half the cost of -O2,
# and the database tests take no longer (their time goes to disk syncs). The
# flags do not depend on the checkout, so ccache compiles it once for every
# work tree.
set(NIVRA_SQLCIPHER_OPT -O2)
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND NOT NIVRA_SANITIZE)
  set(NIVRA_SQLCIPHER_OPT -O1)
endif()
target_compile_options(sqlcipher PRIVATE -w ${NIVRA_SQLCIPHER_OPT} -g0)
set_target_properties(sqlcipher PROPERTIES C_STANDARD 11 C_EXTENSIONS ON AUTOMOC OFF
  OUTPUT_NAME nivra_sqlcipher)
target_link_libraries(sqlcipher PRIVATE OpenSSL::Crypto Threads::Threads m)
