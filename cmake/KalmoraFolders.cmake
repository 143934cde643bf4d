# kalmora_folder_library(<target> <folder> [QT] [EXCLUDE files...] [PUBLIC_DEPS libs...])
# Builds every .cpp directly in <folder> into one static library. A folder that has
# no source yet gives no target, so callers test with if(TARGET ...).
function(kalmora_folder_library target folder)
  cmake_parse_arguments(ARG "QT" "" "EXCLUDE;PUBLIC_DEPS;SUBFOLDERS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
  file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.h")
  # A folder split by theme: the sources of the named subfolders too.
  foreach(sub IN LISTS ARG_SUBFOLDERS)
    file(GLOB more_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/${sub}/*.cpp")
    file(GLOB more_headers CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/${sub}/*.h")
    list(APPEND sources ${more_sources})
    list(APPEND headers ${more_headers})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}")
    set(deps)
    foreach(d IN LISTS ARG_PUBLIC_DEPS)
      if(TARGET ${d})
        list(APPEND deps ${d})
      endif()
    endforeach()
    target_link_libraries(${target} INTERFACE ${deps})
    return()
  endif()
  add_library(${target} STATIC ${sources} ${headers})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
  set(deps)
  foreach(d IN LISTS ARG_PUBLIC_DEPS)
    if(TARGET ${d})
      list(APPEND deps ${d})
    endif()
  endforeach()
  target_link_libraries(${target} PUBLIC ${deps})
  if(ARG_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    kalmora_qt_precompiled_headers(${target} "${ARG_PUBLIC_DEPS}")
  else()
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  endif()
endfunction()

# Precompiled headers for a Qt library: the common Qt Core headers, and the Widgets ones when
# the library uses Widgets. Set KALMORA_PCH=OFF to build without them. They save little: with
# the sanitizers at -O1 a unit spends most of its time in code generation and only a second or
# so on these headers, and every unit of such a library hashes the library's header image,
# which differs between checkouts, so the shared ccache cannot serve those units from another
# worktree. They stay on while some sources still lean on them for a Qt include.
option(KALMORA_PCH "Precompiled headers for the Qt targets" ON)
function(kalmora_qt_precompiled_headers target deps)
  if(NOT KALMORA_PCH)
    return()
  endif()
  set(headers <QByteArray> <QList> <QObject> <QString> <QStringList> <functional> <map> <memory> <string> <vector>)
  if("Qt6::Widgets" IN_LIST deps OR "kalmora_dialogs" IN_LIST deps OR "kalmora_shell" IN_LIST deps)
    list(APPEND headers <QAction> <QDialog> <QLabel> <QMainWindow> <QMenu> <QWidget>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# kalmora_folder_tests(<folder> [QT] [EACH_TEST] [SHARDS n] LIBS libs...)
# One GoogleTest executable per test folder, made of every .cpp in tests/<folder>. EACH_TEST makes
# every test of it a ctest entry of its own ("<folder>.<Suite>.<Test>"), so that tests which mostly
# wait (on a child program, a deadline) run side by side. SHARDS splits the tests of a long
# folder into n ctest entries ("<folder>.1" ...), each running every n-th test: they share the
# cores, and none of them comes near its timeout on a loaded machine.
# ASAN adds options of AddressSanitizer for the folder's tests.
# The shared fakes in tests/support are header-only; every executable takes its leak check at
# the end of the tests (tests/support/LeakCheckAtTheEnd.cpp).
function(kalmora_folder_tests folder)
  cmake_parse_arguments(ARG "QT;EACH_TEST" "SHARDS;ASAN" "LIBS;SUBFOLDERS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp")
  foreach(sub IN LISTS ARG_SUBFOLDERS)
    file(GLOB more_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${folder}/${sub}/*.cpp")
    list(APPEND sources ${more_sources})
  endforeach()
  if(NOT sources)
    return()
  endif()
  set(target kalmora_tests_${folder})
  add_executable(${target} ${sources} "${CMAKE_SOURCE_DIR}/tests/support/LeakCheckAtTheEnd.cpp")
  set_source_files_properties("${CMAKE_SOURCE_DIR}/tests/support/LeakCheckAtTheEnd.cpp" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE KALMORA_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/${folder}/data"
                                               KALMORA_SOURCE_RESOURCES="${CMAKE_SOURCE_DIR}/resources")
  if(ARG_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  else()
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  endif()
  # The tests' own code without the sanitizer's alignment and null checks: they instrument every
  # member access of GoogleTest's macros and the fixtures, a third of a test unit's compile time
  # and half its size. The program's libraries keep them, and a null dereference in a test still
  # ends in AddressSanitizer's report.
  if(KALMORA_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=alignment,null)
  endif()
  # GCC 12's optimiser takes a text put before a temporary string (`"V" + std::to_string(i)`, the
  # tests' usual way of naming things) for an overlapping copy and warns (-Wrestrict) in Release
  # builds. The warning is false there; the program's and the benchmarks' code keeps it, and
  # their few such places are written as appends instead.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  set(asan_options "detect_leaks=1")
  if(ARG_ASAN)
    string(APPEND asan_options ":${ARG_ASAN}")
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp;ASAN_OPTIONS=${asan_options}")
  if(ARG_EACH_TEST)
    # The discovered tests take one value per property, so the environment comes through `env`,
    # which runs the listing and every test.
    include(GoogleTest)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "env;${environment}")
    gtest_discover_tests(${target} TEST_PREFIX "${folder}." DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  elseif(ARG_SHARDS)
    foreach(shard RANGE 1 ${ARG_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${folder}.${shard} COMMAND ${target})
      set_tests_properties(${folder}.${shard} PROPERTIES TIMEOUT 600
        ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
  else()
    add_test(NAME ${folder} COMMAND ${target})
    set_tests_properties(${folder} PROPERTIES TIMEOUT 600 ENVIRONMENT "${environment}")
  endif()
endfunction()
