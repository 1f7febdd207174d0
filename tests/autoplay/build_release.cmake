cmake_minimum_required(VERSION 3.20)
# Configures and builds the release game (the preset ./play uses); quick when it is up to date.
#   -DSOURCE=repository
execute_process(COMMAND ${CMAKE_COMMAND} --preset release WORKING_DIRECTORY ${SOURCE}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "the release preset could not be configured (${rc}):\n${err}")
endif()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
if(cores GREATER 4)
  set(cores 4)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${SOURCE}/build/release --target ambervoss -j ${cores}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "the release game could not be built (${rc}):\n${out}\n${err}")
endif()
