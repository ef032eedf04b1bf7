# Every C++ file git knows (`git ls-files '*.cpp' '*.h'`, as `make format` formats them) must be
# as clang-format and the repository's .clang-format leave it; the failure names the files.
#   cmake -DSOURCE=<repository> -DCLANG_FORMAT=<clang-format> -DGIT=<git> -P format_check.cmake
foreach(tool CLANG_FORMAT GIT)
  if(NOT ${tool} OR NOT EXISTS "${${tool}}")
    message(FATAL_ERROR "${tool} is missing ('${${tool}}'): run scripts/setup-deps.sh")
  endif()
endforeach()
execute_process(COMMAND ${GIT} ls-files -- "*.cpp" "*.h" WORKING_DIRECTORY ${SOURCE}
                RESULT_VARIABLE status OUTPUT_VARIABLE listed ERROR_VARIABLE git_error
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "git ls-files failed in ${SOURCE} (the check needs a git checkout):\n"
                      "${git_error}")
endif()
# One name a line; a semicolon in a name stays part of it.
string(REPLACE ";" "\\;" listed "${listed}")
string(REPLACE "\n" ";" files "${listed}")
list(FILTER files EXCLUDE REGEX "^$")
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "git ls-files lists no C++ file in ${SOURCE}")
endif()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files} WORKING_DIRECTORY ${SOURCE}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  message(STATUS "${count} files formatted as clang-format leaves them")
  return()
endif()
# clang-format reports "<file>:<line>:<column>: error: ..." per place.
string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error:" places "${out}")
set(unformatted "")
foreach(place IN LISTS places)
  string(REGEX REPLACE ":[0-9]+:[0-9]+: error:$" "" name "${place}")
  list(APPEND unformatted "${name}")
endforeach()
list(REMOVE_DUPLICATES unformatted)
if(unformatted)
  list(JOIN unformatted "\n  " names)
  message(FATAL_ERROR "Not formatted as .clang-format asks (run make format):\n  ${names}")
endif()
message(FATAL_ERROR "clang-format failed (${status}):\n${out}")
