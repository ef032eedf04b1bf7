# The GPU tests that matter most, run a second time on another OpenGL implementation: Mesa's
# zink (OpenGL over Vulkan) on lavapipe, the software Vulkan driver (package
# mesa-vulkan-drivers). Hosts run the plugin on many drivers; a shader that only works, or only
# gives its pictures, because of how llvmpipe treats it (an unset variable, an undefined
# operation, the way it rounds a multiply-add) shows up here as a difference between the runs.
#
# Each <test>_zink runs the same program as <test>, whole, with that test's environment and
# working folder, plus the switch to zink and TESSERA_EXPECT_RENDERER=zink, with which the GPU
# fixture fails the program unless the context really is zink's. Together they cover the frame
# driver and output paths (pipeline_test), the effect's look (look_test) and the look pixel by
# pixel against its CPU formulas (look_reference_test), the debris render (debris_render_test),
# the framework's building blocks (framework_units_test), the shader library against its CPU
# formulas (shader_library_test, where the hashes must give the same bits on both drivers), the
# segmentation network against its CPU reference (segmentation_gpu_test), the planner's small
# networks against it (net_executor_gpu_test), the fields' 8-bit storage encodings
# (field_codec_test) and tessera-check on the plugin (check_plugin).
#
# Only in the plain Linux build: not with the sanitizers, and not in the Windows build, whose tests
# run under Wine.
if(CMAKE_CROSSCOMPILING OR TESSERA_SANITIZE)
  return()
endif()

# Mesa's Vulkan window-system code wants a private runtime folder (mode 0700) and prints an
# error on every context without one; the tests get their own in the build folder.
set(TESSERA_ZINK_RUNTIME_DIR ${CMAKE_BINARY_DIR}/zink-runtime)
file(MAKE_DIRECTORY ${TESSERA_ZINK_RUNTIME_DIR})
file(CHMOD ${TESSERA_ZINK_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(TESSERA_ZINK_ENV GALLIUM_DRIVER=zink LIBGL_ALWAYS_SOFTWARE=1
                     XDG_RUNTIME_DIR=${TESSERA_ZINK_RUNTIME_DIR})

foreach(test pipeline_test look_test look_reference_test debris_render_test framework_units_test
             shader_library_test segmentation_gpu_test net_executor_gpu_test field_codec_test)
  add_test(NAME ${test}_zink COMMAND ${test})
  get_test_property(${test} ENVIRONMENT env)
  if(NOT env)
    set(env "")
  endif()
  list(APPEND env ${TESSERA_ZINK_ENV} TESSERA_EXPECT_RENDERER=zink)
  set_tests_properties(${test}_zink PROPERTIES ENVIRONMENT "${env}")
  foreach(property ENVIRONMENT_MODIFICATION WORKING_DIRECTORY)
    get_test_property(${test} ${property} value)
    if(value)
      set_tests_properties(${test}_zink PROPERTIES ${property} "${value}")
    endif()
  endforeach()
endforeach()

# tessera-check on zink, with check_plugin's options (TESSERA_CHECK_OPTIONS) and a report of
# its own. The checker prints
# the context's version and renderer ("OpenGL: ...") before its checks: the run passes only when
# every check passed and that line names zink.
add_test(NAME check_plugin_zink
         COMMAND sh -c [=[
"$@" > check_plugin_zink.txt
status=$?
cat check_plugin_zink.txt
grep -q '^OpenGL: .*zink' check_plugin_zink.txt || { echo "the checker did not run on zink"; exit 1; }
exit $status
]=] check_plugin_zink $<TARGET_FILE:tessera-check> $<TARGET_FILE:Zel_TesseraMosaic>
             ${TESSERA_CHECK_OPTIONS} --json check_plugin_zink.json)
set_tests_properties(check_plugin_zink PROPERTIES WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                                                  ENVIRONMENT "${TESSERA_ZINK_ENV}")

# The guard itself: asked for a renderer no context has, a program fails before its first test
# even when the tests it runs draw nothing (here: only the CPU-side sampler table test).
add_test(NAME expected_renderer_guard
         COMMAND framework_units_test --gtest_filter=MainSamplersTest.*)
set_tests_properties(expected_renderer_guard PROPERTIES
                     ENVIRONMENT "TESSERA_EXPECT_RENDERER=no such renderer"
                     PASS_REGULAR_EXPRESSION "not one with \"no such renderer\" in its name")
