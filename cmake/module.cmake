# av_module(NAME name SOURCES ... DEPS ... PRIVATE_DEPS ...)
# One library per folder (static, or shared when AV_SHARED_LIBS is on); includes are written from the repository root
# ("platform/scene/scene.h", "core/root_manager.h").
function(av_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${M_NAME} ${AV_LIB_TYPE} ${M_SOURCES})
  target_include_directories(${M_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${M_NAME} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# av_test(NAME name SOURCES ... DEPS ... [SHARDS n]): a GoogleTest executable registered with CTest
# as n tests ("name" alone, or "name.0" to "name.<n-1>"), each running every n-th case in one process
# (GoogleTest's own sharding). Cases of one program share the process's asset cache, so the content
# the game makes at start (icons, sounds, templates) is made once per shard rather than once per case;
# several shards keep the program's cases spread over the cores. Run one case with
# `build/debug/tests/<folder>/<name> --gtest_filter=Suite.Case`.
function(av_test)
  cmake_parse_arguments(T "" "NAME;SHARDS" "SOURCES;DEPS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE AV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  av_register_gtest(${T_NAME} ${T_NAME} "${T_SHARDS}")
endfunction()

# av_register_gtest(test-name target shards): registers a GoogleTest program's shards with CTest.
function(av_register_gtest name target shards)
  if(NOT shards)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    if(shards EQUAL 1)
      set(test ${name})
    else()
      set(test ${name}.${i})
    endif()
    add_test(NAME ${test} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "AV_SOURCE_DIR=${CMAKE_SOURCE_DIR};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()
