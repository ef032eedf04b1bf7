# Writes one text file as a C++ raw string constant. Called by tessera_embed_text.
file(READ ${IN} text)
set(delim "tessera_glsl")
file(WRITE ${OUT}.tmp
     "// Generated from ${IN}\nnamespace ${NS} {\nextern const char* const ${IDENT};\nconst char* const ${IDENT} = R\"${delim}(${text})${delim}\";\n}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
