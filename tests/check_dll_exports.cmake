# Checks the Windows plugin DLL's tables with mingw objdump: it must export exactly plugMain and
# SetLogCallback and import nothing but Windows' own DLLs (a host machine has no libstdc++,
# libgcc or winpthread DLL to offer).
#   cmake -DDLL=<Zel_TesseraMosaic.dll> -DOBJDUMP=<x86_64-w64-mingw32-objdump>
#         [-DSKIP_IF_MISSING=ON] -P check_dll_exports.cmake
# With SKIP_IF_MISSING a missing DLL or objdump prints "SKIPPED: ..." and succeeds, which the
# test registration turns into a skipped test.
cmake_minimum_required(VERSION 3.25)

if(SKIP_IF_MISSING)
  if(NOT OBJDUMP OR NOT EXISTS "${OBJDUMP}")
    message("SKIPPED: no x86_64-w64-mingw32-objdump on this machine")
    return()
  endif()
  if(NOT EXISTS "${DLL}")
    message("SKIPPED: ${DLL} is not built (build the Windows tree first)")
    return()
  endif()
endif()
if(NOT EXISTS "${DLL}")
  message(FATAL_ERROR "no DLL at ${DLL}")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump ERROR_VARIABLE dumpError
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed (${status}): ${dumpError}")
endif()
string(REPLACE "\r" "" dump "${dump}")

# Exports: the entries of the "[Ordinal/Name Pointer] Table" section, up to the next blank
# line (objdump prints that section's heading and entries twice, so the names are
# de-duplicated). The first "Export Address Table" line gives the number of exported
# addresses, which catches exports that have an ordinal but no name.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" namesStart)
if(namesStart EQUAL -1)
  message(FATAL_ERROR "${DLL} has no export name table")
endif()
string(SUBSTRING "${dump}" ${namesStart} -1 names)
string(FIND "${names}" "\n\n" namesEnd)
string(SUBSTRING "${names}" 0 ${namesEnd} names)
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${names}")
set(exports "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
  string(STRIP "${name}" name)
  list(APPEND exports "${name}")
endforeach()
list(REMOVE_DUPLICATES exports)
list(SORT exports)
if(NOT exports STREQUAL "SetLogCallback;plugMain")
  message(FATAL_ERROR "exports are [${exports}], expected exactly plugMain and SetLogCallback")
endif()
string(REGEX MATCH "Export Address Table[ \t]+([0-9a-fA-F]+)\n" addressLine "${dump}")
if(NOT CMAKE_MATCH_1 MATCHES "^0*2$")
  message(FATAL_ERROR "the export address table has '${CMAKE_MATCH_1}' entries, expected 2")
endif()

# Imports: every "DLL Name:" line must be a Windows system DLL.
string(REGEX MATCHALL "DLL Name: [^\n]+" importLines "${dump}")
set(imports "")
foreach(line IN LISTS importLines)
  string(REGEX REPLACE "^DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  list(APPEND imports "${name}")
endforeach()
set(systemDlls kernel32.dll msvcrt.dll opengl32.dll gdi32.dll user32.dll advapi32.dll
               shell32.dll ole32.dll shlwapi.dll ws2_32.dll winmm.dll ucrtbase.dll)
set(foreign "")
foreach(name IN LISTS imports)
  string(TOLOWER "${name}" lower)
  if(NOT lower IN_LIST systemDlls AND NOT lower MATCHES "^api-ms-win-")
    list(APPEND foreign "${name}")
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "imports DLLs a Windows machine does not have: [${foreign}] "
                      "(all imports: [${imports}])")
endif()
string(TOLOWER "${imports}" lowerImports)
if(NOT "kernel32.dll" IN_LIST lowerImports OR NOT "opengl32.dll" IN_LIST lowerImports)
  message(FATAL_ERROR "import table not understood (found [${imports}])")
endif()
message(STATUS "${DLL}: exports [${exports}], imports [${imports}]")
