# Renders the built-in clip twice with tessera-render, without FX_DEMO_CLOCK in the environment,
# and requires the same files: the tool puts the plugin on the clip's own time, so a file does
# not depend on how fast the machine rendered it. At 5 frames a second with a fast Mix Rate,
# a wall-clock layout would re-deal between almost every pair of frames.
#   cmake -DRENDER=<tessera-render> [-DEMULATOR=<wine runner>] -DWORK=<folder> -P render_twice.cmake
file(REMOVE_RECURSE ${WORK})
foreach(run a b)
  execute_process(COMMAND ${EMULATOR} ${RENDER} --size 160x90 --fps 5 --frames 8 --every 4
                          --set Mix_Rate=6 --quiet --out ${WORK}/${run}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tessera-render (run ${run}) failed: ${status}")
  endif()
endforeach()
file(GLOB frames RELATIVE ${WORK}/a ${WORK}/a/*.png)
list(LENGTH frames count)
if(count EQUAL 0)
  message(FATAL_ERROR "no frames written")
endif()
foreach(frame ${frames})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/a/${frame} ${WORK}/b/${frame}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${frame} differs between two renders of the same clip")
  endif()
endforeach()
message(STATUS "${count} frames the same in both renders")
