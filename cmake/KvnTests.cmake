# Test helpers. Windows tests run under Wine: each test group gets its own
# prefix (with a persistent wineserver and an Xvfb display) made by a CTest
# fixture and stopped afterwards, so "ctest -j" never shares state between
# groups by accident.
include(GoogleTest)

set(KVN_WINE_PREFIX_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/wine-prefix.sh")

# kvn_wine_group(<group>): the fixture that owns the prefix of <group>.
function(kvn_wine_group group)
  set(dir "${CMAKE_BINARY_DIR}/wine/${group}")
  add_test(NAME "wine.${group}.setup" COMMAND sh "${KVN_WINE_PREFIX_SCRIPT}" setup "${dir}")
  add_test(NAME "wine.${group}.cleanup" COMMAND sh "${KVN_WINE_PREFIX_SCRIPT}" cleanup "${dir}")
  set_tests_properties("wine.${group}.setup" PROPERTIES FIXTURES_SETUP "wine_${group}" TIMEOUT 120)
  set_tests_properties("wine.${group}.cleanup" PROPERTIES FIXTURES_CLEANUP "wine_${group}")
endfunction()

# kvn_wine_environment(<var> <group>): the environment a test of <group> runs in.
function(kvn_wine_environment out group)
  set(dir "${CMAKE_BINARY_DIR}/wine/${group}")
  set(${out} "WINEPREFIX=${dir}/prefix;HOME=${dir}/home;KVN_TEST_SCRATCH=${dir}/scratch" PARENT_SCOPE)
endfunction()

# kvn_add_wine_gtest(<target> <group>): every TEST of the target's sources as
# one CTest test, run under Wine in the prefix of <group>.
function(kvn_add_wine_gtest target group)
  gtest_add_tests(TARGET ${target} TEST_PREFIX "${target}." TEST_LIST added)
  kvn_wine_environment(env ${group})
  # gtest_add_tests, unlike the discovery of native tests, leaves a skipped
  # test looking passed.
  set_tests_properties(${added} PROPERTIES
    FIXTURES_REQUIRED "wine_${group}"
    ENVIRONMENT "${env}"
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
    TIMEOUT 240)
endfunction()

# kvn_add_host_gtest(<target>): native tests, discovered from the binary.
function(kvn_add_host_gtest target)
  gtest_discover_tests(${target} TEST_PREFIX "${target}." DISCOVERY_TIMEOUT 60)
endfunction()
