# Runs the game headless through one or more launches sharing a fresh data directory, and fails
# unless every launch exits with its expected code. Each launch's scenario asserts on the state dump
# with "expect" steps; the last dump is kept in DATA/dump.json for a look after a failure.
#   -DGAME=path -DCONTENT=dir -DDATA=dir -DLAUNCHES="script1.json;script2.json" [-DEXTRA="--seconds;10"]
#   [-DEXPECT_CODE=0]
if(NOT DEFINED EXPECT_CODE)
  set(EXPECT_CODE 0)
endif()
file(REMOVE_RECURSE ${DATA})
file(MAKE_DIRECTORY ${DATA})
set(n 0)
foreach(script IN LISTS LAUNCHES)
  math(EXPR n "${n} + 1")
  set(args --headless --content ${CONTENT} --data-dir ${DATA} --seed 1 --dump-state ${DATA}/dump.json ${EXTRA})
  if(NOT script STREQUAL "none")
    list(APPEND args --script ${script})
  endif()
  execute_process(COMMAND ${GAME} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "${EXPECT_CODE}")
    message(FATAL_ERROR "launch ${n} (${script}) exited with ${rc}, expected ${EXPECT_CODE}\n${out}\n${err}")
  endif()
  message(STATUS "launch ${n} (${script}): exit ${rc}\n${err}")
endforeach()
