# The generated files of tessera_embed_text and tessera_embed_binary all land in one folder,
# named from the embedded file's name alone (framework/analysis/glsl/blur.frag becomes
# embedded/blur_frag.cpp). Two files of the same name in different folders would write the
# same generated file, the later one silently replacing the earlier; each generated name is
# therefore claimed once per configure, and a second claim stops the configure with both paths.
#   tessera_claim_embedded_name(<generated name> <source path>)
# A generated header is claimed with the folder that asked for it.
# The claims live in global properties, which start empty at every configure.
include_guard(GLOBAL)

function(tessera_claim_embedded_name generated source)
  string(MD5 key "${generated}")
  get_property(claimed GLOBAL PROPERTY TESSERA_EMBEDDED_NAME_${key} SET)
  if(claimed)
    get_property(first GLOBAL PROPERTY TESSERA_EMBEDDED_NAME_${key})
    message(FATAL_ERROR
            "Two embedded files would generate the same ${generated}:\n"
            "  ${first}\n  ${source}\n"
            "Rename one of them: generated names come from the file name only.")
  endif()
  set_property(GLOBAL PROPERTY TESSERA_EMBEDDED_NAME_${key} "${source}")
endfunction()
