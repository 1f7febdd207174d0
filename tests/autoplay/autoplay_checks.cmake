# Checks shared by the autoplay tests.

# The "prefs" object of a state dump of the store in DATA (a launch of a few frames that changes no
# progress), in `out`.
function(av_stored_progress out)
  execute_process(COMMAND ${GAME} --headless --content ${CONTENT} --data-dir ${DATA} --seed 1 --seconds 0.05
                          --dump-state ${DATA}/stored.json
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "the store in ${DATA} could not be read (${rc}): ${err}")
  endif()
  file(READ ${DATA}/stored.json dump)
  string(JSON prefs GET "${dump}" prefs)
  set(${out} "${prefs}" PARENT_SCOPE)
endfunction()

# A stored value (empty when absent).
function(av_pref prefs key out)
  string(JSON v ERROR_VARIABLE e GET "${prefs}" ${key})
  if(e)
    set(v "")
  endif()
  set(${out} "${v}" PARENT_SCOPE)
endfunction()

# The uids of a stored list: "361,362" (format C) or "0-0-1002,2-6-2001" (format D, uid last).
function(av_uids text out)
  set(uids "")
  string(REPLACE "," ";" entries "${text}")
  foreach(e IN LISTS entries)
    string(REGEX REPLACE "^.*-" "" uid "${e}")
    list(APPEND uids ${uid})
  endforeach()
  set(${out} "${uids}" PARENT_SCOPE)
endfunction()

# Fails unless every uid of the list `key` in `before` is still in `after`.
function(av_expect_kept before after key where)
  av_pref("${before}" ${key} a)
  av_pref("${after}" ${key} b)
  av_uids("${a}" was)
  av_uids("${b}" now)
  foreach(uid IN LISTS was)
    if(NOT uid IN_LIST now)
      message(FATAL_ERROR "${where}: \"${key}\" lost ${uid} (was \"${a}\", now \"${b}\")")
    endif()
  endforeach()
endfunction()
