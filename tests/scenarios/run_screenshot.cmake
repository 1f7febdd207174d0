# Runs the game in a real window under a virtual display and checks the screenshot it writes: a PNG
# of the window's size with real content in it (not a blank frame).
#   -DGAME=path -DCONTENT=dir -DDATA=dir -DSCENE=asset -DOUT=file.png
find_program(XVFB_RUN xvfb-run REQUIRED)
file(REMOVE_RECURSE ${DATA})
file(REMOVE ${OUT})
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND ${XVFB_RUN} -a ${GAME} --content ${CONTENT} --data-dir ${DATA} --seed 1
                        --scene ${SCENE} --seconds 1.5 --screenshot ${OUT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the windowed run exited with ${rc}\n${out}\n${err}")
endif()
if(NOT EXISTS ${OUT})
  message(FATAL_ERROR "no screenshot at ${OUT}\n${err}")
endif()
file(READ ${OUT} head LIMIT 24 HEX)
string(SUBSTRING "${head}" 0 16 signature)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "${OUT} is not a PNG")
endif()
string(SUBSTRING "${head}" 32 8 width_hex)
string(SUBSTRING "${head}" 40 8 height_hex)
math(EXPR width "0x${width_hex}")
math(EXPR height "0x${height_hex}")
if(NOT width EQUAL 405 OR NOT height EQUAL 720)
  message(FATAL_ERROR "the screenshot is ${width}x${height}, expected the 405x720 portrait window")
endif()
file(SIZE ${OUT} size)
# A blank or single-colour frame compresses to a few kilobytes; the showcase is far larger.
if(size LESS 40000)
  message(FATAL_ERROR "the screenshot is only ${size} bytes: the frame looks empty")
endif()
message(STATUS "screenshot ${width}x${height}, ${size} bytes")
