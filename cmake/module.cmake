# av_module(NAME name SOURCES ... DEPS ... PRIVATE_DEPS ...)
# One library per folder (static, or shared when AV_SHARED_LIBS is on); includes are written from the repository root
# ("platform/scene/scene.h", "core/root_manager.h").
function(av_module)
  cmake_parse_arguments(M "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${M_NAME} ${AV_LIB_TYPE} ${M_SOURCES})
  target_include_directories(${M_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${M_NAME} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# av_test(NAME name SOURCES ... DEPS ...): a GoogleTest executable registered with CTest.
function(av_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE AV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "AV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
