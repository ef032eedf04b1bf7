# tessera-render's default clock. Renders the built-in clip without FX_DEMO_CLOCK in the
# environment, twice, and once more with FX_DEMO_CLOCK=1 set by hand, and requires the same
# files from all three: by default the tool puts the plugin on the clip's own time, so a file
# does not depend on how fast the machine rendered it. The clip is long in its own time (4 s at
# 2 frames a second) and short in the machine's (well under a second), and Mix Rate 8 re-deals
# the layout 32 times in those 4 s, so a plugin left on the wall clock draws the written frames
# in other layouts. A run with --wall-clock must differ, or the render could not tell the two
# clocks apart (two wall-clock renders both finished inside one re-deal look alike too).
#   cmake -DRENDER=<tessera-render> [-DEMULATOR=<wine runner>] -DWORK=<folder> -P render_twice.cmake
file(REMOVE_RECURSE ${WORK})
set(clip --size 160x90 --fps 2 --frames 9 --every 4 --set Mix_Rate=8 --quiet)
foreach(run a b demo wall)
  set(environment "")
  set(extra "")
  if(run STREQUAL "demo")
    set(environment ${CMAKE_COMMAND} -E env FX_DEMO_CLOCK=1)
  elseif(run STREQUAL "wall")
    set(extra --wall-clock)
  endif()
  execute_process(COMMAND ${environment} ${EMULATOR} ${RENDER} ${clip} ${extra} --out ${WORK}/${run}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tessera-render (run ${run}) failed: ${status}")
  endif()
endforeach()
file(GLOB frames RELATIVE ${WORK}/demo ${WORK}/demo/*.png)
list(LENGTH frames count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected frames 4 and 8, found: ${frames}")
endif()
function(same_file first second result_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${first} ${second}
                  RESULT_VARIABLE differ)
  if(differ EQUAL 0)
    set(${result_var} TRUE PARENT_SCOPE)
  else()
    set(${result_var} FALSE PARENT_SCOPE)
  endif()
endfunction()
set(wall_differs FALSE)
foreach(frame ${frames})
  same_file(${WORK}/a/${frame} ${WORK}/b/${frame} same)
  if(NOT same)
    message(FATAL_ERROR "${frame} differs between two renders of the same clip")
  endif()
  same_file(${WORK}/a/${frame} ${WORK}/demo/${frame} same)
  if(NOT same)
    message(FATAL_ERROR "${frame} of the default render differs from the render with "
                        "FX_DEMO_CLOCK=1: the tool does not put the plugin on the clip's time")
  endif()
  same_file(${WORK}/wall/${frame} ${WORK}/demo/${frame} same)
  if(NOT same)
    set(wall_differs TRUE)
  endif()
endforeach()
if(NOT wall_differs)
  message(FATAL_ERROR "the --wall-clock render gives the demo clock's frames: this clip cannot "
                      "tell the two clocks apart")
endif()
message(STATUS "${count} frames the same in both default renders and with FX_DEMO_CLOCK=1; "
               "the wall clock's differ")
