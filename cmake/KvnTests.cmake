# Test helpers. Windows tests run under Wine: each test group gets its own
# prefix (with a persistent wineserver, an Xvfb display and a desktop) made
# by a CTest fixture and stopped afterwards, so "ctest -j" never shares state
# between groups by accident.
include(GoogleTest)

set(KVN_WINE_PREFIX_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/wine-prefix.sh")
set(KVN_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")

if(WIN32)
  # Holds each group's desktop open from setup to cleanup (see its source).
  add_executable(kvn_desktop_keeper WIN32 "${CMAKE_CURRENT_LIST_DIR}/wine-desktop-keeper.cpp")
  target_link_libraries(kvn_desktop_keeper PRIVATE shell32)
endif()

# The prefix every group's set-up copies, made once per build tree (by the
# first test run that needs it) and kept: making one takes most of a set-up.
set(KVN_WINE_TEMPLATE "${CMAKE_BINARY_DIR}/wine/template")

# kvn_wine_group(<group>): the fixture that owns the prefix of <group>.
function(kvn_wine_group group)
  get_property(template_defined GLOBAL PROPERTY KVN_WINE_TEMPLATE_DEFINED)
  if(NOT template_defined)
    add_test(NAME wine.template COMMAND sh "${KVN_WINE_PREFIX_SCRIPT}" template "${KVN_WINE_TEMPLATE}")
    set_tests_properties(wine.template PROPERTIES FIXTURES_SETUP wine_template TIMEOUT 120)
    set_property(GLOBAL PROPERTY KVN_WINE_TEMPLATE_DEFINED TRUE)
  endif()
  set(dir "${CMAKE_BINARY_DIR}/wine/${group}")
  add_test(NAME "wine.${group}.setup"
           COMMAND sh "${KVN_WINE_PREFIX_SCRIPT}" setup "${dir}" $<TARGET_FILE:kvn_desktop_keeper>)
  add_test(NAME "wine.${group}.cleanup" COMMAND sh "${KVN_WINE_PREFIX_SCRIPT}" cleanup "${dir}")
  set_tests_properties("wine.${group}.setup" PROPERTIES FIXTURES_SETUP "wine_${group}" TIMEOUT 120
    FIXTURES_REQUIRED wine_template ENVIRONMENT "KVN_WINE_TEMPLATE=${KVN_WINE_TEMPLATE}")
  set_tests_properties("wine.${group}.cleanup" PROPERTIES FIXTURES_CLEANUP "wine_${group}")
endfunction()

# kvn_wine_environment(<var> <group>): the environment a test of <group> runs in.
function(kvn_wine_environment out group)
  set(dir "${CMAKE_BINARY_DIR}/wine/${group}")
  set(${out} "WINEPREFIX=${dir}/prefix;HOME=${dir}/home;KVN_TEST_SCRATCH=${dir}/scratch" PARENT_SCOPE)
endfunction()

# kvn_wine_test_properties(<var> <group>): the property lines every test of
# <group> is given (fixture, environment, time limit), for a generated script.
function(kvn_wine_test_properties out group)
  kvn_wine_environment(env ${group})
  set(${out}
    "    FIXTURES_REQUIRED [==[wine_${group}]==]\n    ENVIRONMENT [==[${env}]==]\n    TIMEOUT 240\n"
    PARENT_SCOPE)
endfunction()

# kvn_add_wine_gtest_entry(<name> <target> <filter> <group> [SKIP_IS_FAILURE]
#                          [FIXTURES <fixture>...] [ENVIRONMENT <setting>...]):
# one CTest test that runs the cases of <target> matching the GoogleTest
# <filter> under Wine in the prefix of <group>, with more fixtures and
# settings where the entry needs them. A case that skips itself shows as
# skipped, or fails the entry with SKIP_IS_FAILURE (an entry whose settings
# exist so that its cases run). A failed case is seen by the exit status
# alone: the word FAILED stays in the output of a first attempt that
# wine-run.sh starts once more.
function(kvn_add_wine_gtest_entry name target filter group)
  cmake_parse_arguments(PARSE_ARGV 4 arg "SKIP_IS_FAILURE" "" "FIXTURES;ENVIRONMENT")
  kvn_wine_environment(env ${group})
  list(APPEND env ${arg_ENVIRONMENT})
  set(fixtures "wine_${group}" ${arg_FIXTURES})
  add_test(NAME "${name}" COMMAND ${target} "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES FIXTURES_REQUIRED "${fixtures}" ENVIRONMENT "${env}" TIMEOUT 240)
  if(arg_SKIP_IS_FAILURE)
    set_tests_properties("${name}" PROPERTIES FAIL_REGULAR_EXPRESSION "Running 0 tests|SKIPPED")
  else()
    set_tests_properties("${name}" PROPERTIES
      FAIL_REGULAR_EXPRESSION "Running 0 tests" SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
endfunction()

# kvn_add_wine_gtest(<target> <group> [RESOURCE_LOCK <name>] [EXCLUDE <pattern>...]):
# every case of the target, each row of a parameterized table included, as its
# own CTest test, run under Wine in the prefix of <group>. The build lists the
# cases by running the program (in a prefix of its own, see wine-run.sh).
# RESOURCE_LOCK runs the cases one at a time (cases that share fixed registry
# keys). EXCLUDE takes GoogleTest filter patterns of cases that other entries
# run. A case that skips itself shows as skipped.
function(kvn_add_wine_gtest target group)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "RESOURCE_LOCK" "EXCLUDE")
  set(filter "*")
  if(arg_EXCLUDE)
    list(JOIN arg_EXCLUDE ":" excluded)
    set(filter "*-${excluded}")
  endif()
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
    "${KVN_WINE_RUN}" --listing-prefix "${CMAKE_BINARY_DIR}/wine/listing")
  # The first listing makes the build's prefix, possibly while others wait their turn.
  gtest_discover_tests(${target} TEST_PREFIX "${target}." TEST_FILTER "${filter}" NO_PRETTY_VALUES
    TEST_LIST ${target}_tests DISCOVERY_TIMEOUT 600)
  # The group's settings hold lists, which gtest_discover_tests' PROPERTIES
  # cannot carry: they are set when CTest reads the list of cases.
  kvn_wine_test_properties(properties ${group})
  set(lock "")
  if(arg_RESOURCE_LOCK)
    set(lock "    RESOURCE_LOCK [==[${arg_RESOURCE_LOCK}]==]\n")
  endif()
  set(settings "${CMAKE_CURRENT_BINARY_DIR}/${target}_wine_settings.cmake")
  file(WRITE "${settings}"
    "if(DEFINED ${target}_tests)\n"
    "  set_tests_properties(\${${target}_tests} PROPERTIES\n"
    "${properties}"
    "${lock}"
    "  )\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${settings}")
endfunction()

# kvn_add_wine_gtest_suites(<target> <group>): as kvn_add_wine_gtest, but one
# CTest test per suite (every row of a table in that suite included). For
# programs of pure logic, whose cases take well under a second each: a Wine
# process start costs more than such a case, and a suite per process saves a
# minute of every round at two jobs. A case that skips itself marks its
# suite's entry as skipped; a hang shows the case in GoogleTest's output.
function(kvn_add_wine_gtest_suites target group)
  set(listing "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.txt")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND sh -c "sh \"$0\" --listing-prefix \"$1\" \"$2\" --gtest_list_tests > \"$3.new\" && mv \"$3.new\" \"$3\""
            "${KVN_WINE_RUN}" "${CMAKE_BINARY_DIR}/wine/listing" $<TARGET_FILE:${target}> "${listing}"
    BYPRODUCTS "${listing}"
    VERBATIM)
  kvn_wine_test_properties(properties ${group})
  set(settings "${CMAKE_CURRENT_BINARY_DIR}/${target}_wine_suites.cmake")
  # Written with the program's path left open, which file(GENERATE) fills in.
  file(WRITE "${settings}.in"
    "if(EXISTS [==[${listing}]==])\n"
    "  file(STRINGS [==[${listing}]==] lines)\n"
    "  foreach(line IN LISTS lines)\n"
    "    if(line MATCHES [==[^([^ #]+)\\.]==])\n"
    "      set(name \"${target}.\${CMAKE_MATCH_1}\")\n"
    "      add_test(\"\${name}\" [==[${KVN_WINE_RUN}]==] [==[$<TARGET_FILE:${target}>]==]\n"
    "               \"--gtest_filter=\${CMAKE_MATCH_1}.*\" --gtest_also_run_disabled_tests)\n"
    "      set_tests_properties(\"\${name}\" PROPERTIES\n"
    "        WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "        SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]\n"
    "${properties}"
    "      )\n"
    "    endif()\n"
    "  endforeach()\n"
    "else()\n"
    "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
    "endif()\n")
  file(GENERATE OUTPUT "${settings}" INPUT "${settings}.in")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${settings}")
endfunction()

# kvn_add_host_gtest(<target>): native tests, discovered from the binary; a
# parameterized row is named by its case name alone, never by its bytes.
function(kvn_add_host_gtest target)
  gtest_discover_tests(${target} TEST_PREFIX "${target}." NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)
endfunction()
