# Helpers shared by every subsystem folder.
#
#   nivra_library(<name> [DIR <folder>] [LIBS <deps...>])
#     one static library from every .cpp/.h directly in the folder
#   nivra_tests(<library> [LIBS <deps...>])
#     one test executable from <folder>/tests/*.cpp, registered with CTest
#     in Asia/Shanghai, and in UTC for the tests that can see dates (stored
#     local date-times depend on the zone), each run split into shards
#   nivra_bench(<library> [LIBS <deps...>])
#     one Google Benchmark executable from <folder>/bench/*.cpp, built by
#     `make bench` (the target `benchmarks`), never by the default build
#   nivra_benchmark(<executable>)
#     a benchmark executable made otherwise, handed to `make bench` alike
#   nivra_use_pch(<target>), nivra_test_target(<executable>)
#     the shared precompiled header for a target made otherwise; the tests'
#     options, precompiled header and batches for a test executable so made

# Unity batches include sources into one another, which GCC reads as
# anonymous types used from a header.
set(NIVRA_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-subobject-linkage)

# The standard, Qt and test framework headers most sources use, compiled
# once for the whole build: every library, tool and benchmark reuses
# nivra_pch (nivra_use_pch), every test executable nivra_test_pch
# (nivra_test_target). GCC takes a precompiled header only where each macro
# defined when it was made is defined alike, so both are made with Qt Core's
# definitions only; the other modules' definitions, which vary by target,
# are never looked at by these headers.
set(NIVRA_PCH_HEADERS
  <algorithm> <functional> <map> <memory> <mutex> <optional> <set> <string> <vector>
  <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash> <QtCore/QSet>
  <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QObject> <QtCore/QPointer> <QtCore/QVariant>
  <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QUrl> <QtCore/QTimer>
  <QtGui/QColor> <QtGui/QFont> <QtGui/QImage> <QtGui/QPainter> <QtGui/QKeyEvent> <QtGui/QMouseEvent>
  <QtWidgets/QWidget> <QtWidgets/QApplication> <QtWidgets/QMenu> <QtWidgets/QLabel>)

# What in a test source says it can see the time zone: dates and times of
# Qt, the C library and this program, file times, "today".
set(NIVRA_ZONE_WORDS "QDateTime|QDate[^A-Za-z_]|QTime[^A-Za-z_r]|QTimeZone|LocalTime|localtime|lastModified|[Ff]ileTime|birthTime|[Tt]oday|system_clock|mktime|strftime|TDateTime|datetime|date_time|service_time|SecsSinceEpoch|\"TZ\"")

# Test sources are compiled without optimisation: their own code is not
# where a test's time goes, and optimising it was a quarter of their cost.
# The code under test keeps the build's level.
set(NIVRA_TEST_COMPILE_OPTIONS ${NIVRA_WARNINGS} -O0)
# The tests that need a real X display run under their own private X server.
find_program(NIVRA_XVFB_RUN xvfb-run)

function(nivra_make_pch name)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS;OPTIONS" ${ARGN})
  add_library(${name} STATIC ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(${name} PRIVATE Qt6::Core ${ARG_LIBS})
  target_include_directories(${name} PRIVATE
    $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(${name} PRIVATE ${ARG_OPTIONS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
endfunction()

# AUTOMOC compiles a target's moc output in a unit of its own,
# <target>_autogen/mocs_compilation.cpp, except the moc_<name>.cpp a source
# includes itself. Given the precompiled header, even an empty unit costs
# several CPU-seconds: the header's pending template instantiations are done
# at the end of every unit. So a source whose header declares a Q_OBJECT,
# Q_GADGET or Q_NAMESPACE includes its moc_<name>.cpp at its end, the moc
# code compiles in that source's batch, and the moc unit, left empty, goes
# without the header. A target's sources are all known only at the end of
# its folder, hence the deferred call.
function(nivra_moc_unit_without_pch target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(src_dir ${target} SOURCE_DIR)
  set(headers "")
  set(included_mocs "")
  foreach(src ${srcs})
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${src_dir})
    if(src MATCHES "\\.h$")
      get_source_file_property(skip ${src} SKIP_AUTOMOC)
      if(NOT skip)
        list(APPEND headers ${src})
      endif()
    elseif(src MATCHES "\\.cpp$")
      # AUTOMOC also reads the header beside a source, listed or not.
      string(REGEX REPLACE "\\.cpp$" ".h" header ${src})
      if(EXISTS ${header})
        list(APPEND headers ${header})
      endif()
      if(EXISTS ${src})
        file(STRINGS ${src} moc_includes REGEX "^#include \"moc_[A-Za-z0-9_]+\\.cpp\"")
        list(APPEND included_mocs ${moc_includes})
      endif()
    endif()
  endforeach()
  foreach(header ${headers})
    # A header generated by the build cannot be read yet: keep the header.
    if(NOT EXISTS ${header})
      return()
    endif()
    file(STRINGS ${header} moc_lines REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
    cmake_path(GET header STEM name)
    if(moc_lines AND NOT "#include \"moc_${name}.cpp\"" IN_LIST included_mocs)
      return()
    endif()
  endforeach()
  get_target_property(bin_dir ${target} BINARY_DIR)
  set_source_files_properties(${bin_dir}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

function(nivra_pch_for target pch)
  target_precompile_headers(${target} REUSE_FROM ${pch})
  # DEFER reads variables when it runs, so the name is written in now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL nivra_moc_unit_without_pch ${target})")
endfunction()

function(nivra_use_pch target)
  # The fuzz build instruments some libraries only: one shared header, made
  # without the instrumentation, cannot serve them.
  if(NOT NIVRA_FUZZ)
    nivra_pch_for(${target} nivra_pch)
  endif()
endfunction()

# A test executable made otherwise than by nivra_tests: the tests' options,
# precompiled header and batches.
function(nivra_test_target target)
  target_compile_options(${target} PRIVATE ${NIVRA_TEST_COMPILE_OPTIONS})
  nivra_pch_for(${target} nivra_test_pch)
  nivra_unity(${target})
endfunction()

nivra_make_pch(nivra_pch HEADERS ${NIVRA_PCH_HEADERS})
if(NIVRA_BUILD_TESTS)
  nivra_make_pch(nivra_test_pch HEADERS ${NIVRA_PCH_HEADERS} <gtest/gtest.h>
                 LIBS GTest::gtest OPTIONS ${NIVRA_TEST_COMPILE_OPTIONS})
endif()

# Several sources per translation unit: parsing the Qt and library headers
# once per batch rather than once per file is most of a clean build's cost;
# sixteen to a batch cost a sixth less than eight, tests a quarter less, and
# thirty-two a fifth less than sixteen again: each unit also pays a fixed
# cost for taking the precompiled header.
# File-local names must therefore be unique within a folder.
option(NIVRA_UNITY "Compile sources in batches" ON)
set(NIVRA_UNITY_BATCH 32)
function(nivra_unity target)
  if(NIVRA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${NIVRA_UNITY_BATCH})
  endif()
endfunction()

function(nivra_library name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${NIVRA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  nivra_use_pch(${name})
  nivra_unity(${name})
endfunction()

function(nivra_tests lib)
  if(NOT NIVRA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  if(NOT srcs)
    return()
  endif()
  set(exe ${lib}_tests)
  add_executable(${exe} ${srcs})
  target_link_libraries(${exe} PRIVATE ${lib} nivra_testing ${ARG_LIBS})
  nivra_test_target(${exe})
  # Every test runs in Asia/Shanghai, where local time and UTC differ. The
  # suites of files that can see dates, or include a header that can, run
  # in UTC as well.
  set(zone_words "${NIVRA_ZONE_WORDS}")
  foreach(src ${srcs})
    if(src MATCHES "\\.h$")
      file(READ ${src} text)
      if(text MATCHES "${NIVRA_ZONE_WORDS}")
        get_filename_component(header ${src} NAME)
        string(APPEND zone_words "|/${header}\"")
      endif()
    endif()
  endforeach()
  set(utc_filter "")
  foreach(src ${srcs})
    file(READ ${src} text)
    if(src MATCHES "\\.h$" OR NOT text MATCHES "${zone_words}")
      continue()
    endif()
    string(REGEX MATCHALL "TEST(_F|_P)?\\(([A-Za-z0-9_]+)," suites "${text}")
    foreach(suite ${suites})
      string(REGEX REPLACE "^TEST(_F|_P)?\\(|,$" "" suite "${suite}")
      list(APPEND utc_filter "${suite}.*" "*/${suite}.*")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES utc_filter)
  list(JOIN utc_filter ":" utc_filter)
  # Each run is split into shards that CTest runs side by side: many tests
  # wait on disk syncs rather than the processor.
  set(shards 4)
  math(EXPR last_shard "${shards} - 1")
  foreach(tz Asia/Shanghai UTC)
    string(REPLACE "/" "_" tzname ${tz})
    set(filter "")
    if(tz STREQUAL "UTC")
      if(NOT utc_filter)
        continue()
      endif()
      set(filter ";GTEST_FILTER=${utc_filter}")
    endif()
    foreach(shard RANGE ${last_shard})
      set(name ${exe}.${tzname}.${shard})
      add_test(NAME ${name} COMMAND ${exe})
      set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "TZ=${tz};QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}${filter}"
        TIMEOUT 900)
    endforeach()
  endforeach()
endfunction()

# Qt WebEngine frees some objects of its own with the size of another type,
# both ends inside its library, where no suppression file reaches: under
# AddressSanitizer the tests this folder has so far skip that one check.
function(nivra_tests_free_web_engine_objects)
  if(NIVRA_SANITIZE STREQUAL "address")
    get_property(tests DIRECTORY PROPERTY TESTS)
    if(tests)
      set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                   "ASAN_OPTIONS=string_append::new_delete_type_mismatch=0")
    endif()
  endif()
endfunction()

# The benchmarks stay out of the default build, which `make test` runs;
# `make bench` builds this target and runs every executable in the list it
# writes (scripts/run-benchmarks.sh).
if(NIVRA_BUILD_BENCH)
  add_custom_target(benchmarks)
  set_property(GLOBAL PROPERTY NIVRA_BENCHMARKS "")
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL nivra_write_benchmark_list)
endif()
function(nivra_benchmark exe)
  set_target_properties(${exe} PROPERTIES EXCLUDE_FROM_ALL ON)
  add_dependencies(benchmarks ${exe})
  set_property(GLOBAL APPEND PROPERTY NIVRA_BENCHMARKS "$<TARGET_FILE:${exe}>")
endfunction()
function(nivra_write_benchmark_list)
  get_property(files GLOBAL PROPERTY NIVRA_BENCHMARKS)
  list(JOIN files "\n" lines)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/benchmarks.txt CONTENT "${lines}\n")
endfunction()

function(nivra_bench lib)
  if(NOT NIVRA_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${lib}_bench ${srcs})
  target_link_libraries(${lib}_bench PRIVATE ${lib} benchmark::benchmark_main ${ARG_LIBS})
  nivra_use_pch(${lib}_bench)
  nivra_benchmark(${lib}_bench)
endfunction()

option(NIVRA_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

# libFuzzer targets from <folder>/fuzz/*_fuzz.cpp, linked against lib. Only
# with -DNIVRA_FUZZ=ON and clang; never built in CI. The libraries named in
# INSTRUMENT are compiled for coverage and checked by the sanitizers, and
# whatever links them gets the sanitizers' run-time libraries.
function(nivra_fuzz_instrument target)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link ${sanitizers})
  target_link_options(${target} INTERFACE ${sanitizers})
endfunction()

function(nivra_fuzz lib)
  cmake_parse_arguments(ARG "" "" "INSTRUMENT" ${ARGN})
  if(NOT NIVRA_FUZZ)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "NIVRA_FUZZ needs clang; no fuzz targets are built for ${lib}")
    return()
  endif()
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  foreach(instrumented ${ARG_INSTRUMENT})
    # A library added by a later folder gets its options once every folder is read.
    if(TARGET ${instrumented})
      nivra_fuzz_instrument(${instrumented})
    else()
      # DEFER reads variables when it runs, so the name is written in now.
      cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL nivra_fuzz_instrument ${instrumented})")
    endif()
  endforeach()
  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(src ${fuzz_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${sanitizers})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${lib})
  endforeach()
endfunction()
