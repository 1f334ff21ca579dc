# Run by ctest before the tests (tests/CMakeLists.txt names it): one ctest test
# per GoogleTest case of every program in norvadel_programs. The programs list
# their cases themselves, all of them side by side and only after a build, so
# that ctest's start costs one Wine process per program at once rather than one
# after the other.
set(stale)
foreach(program IN LISTS norvadel_programs)
  set(listing ${norvadel_listed}/${program}.txt)
  if(EXISTS "${${program}_exe}" AND (NOT EXISTS "${listing}" OR NOT "${listing}" IS_NEWER_THAN "${${program}_exe}"))
    list(APPEND stale "${listing}" "${${program}_exe}")
  endif()
endforeach()
if(stale)
  execute_process(COMMAND bash ${norvadel_source}/tests/support/list-tests.sh ${norvadel_list_run} -- ${stale})
endif()

foreach(program IN LISTS norvadel_programs)
  set(listing ${norvadel_listed}/${program}.txt)
  if(NOT EXISTS "${${program}_exe}")
    add_test(${program}_NOT_BUILT ${program}_NOT_BUILT)
    continue()
  endif()
  if(NOT EXISTS "${listing}")
    # The program could not list its cases: a test that fails with what it said.
    add_test(${program}_NOT_LISTED sh -c "cat \"$0\"; exit 1" "${listing}.err")
    continue()
  endif()
  file(READ "${listing}" output)
  string(REPLACE ";" "," output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(suite)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)\\.")  # "Suite." (a typed suite adds "  # TypeParam = ...")
      set(suite "${CMAKE_MATCH_1}")
    elseif(suite AND line MATCHES "^  ([^ #]+)")  # "  Case" (a value-parameterized one adds "  # GetParam() = ...")
      set(name "${suite}.${CMAKE_MATCH_1}")
      add_test("${name}" ${${program}_run} "--gtest_filter=${name}" --gtest_also_run_disabled_tests)
      set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${${program}_dir}"
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" ${${program}_properties})
    endif()
  endforeach()
endforeach()
