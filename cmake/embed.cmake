# drova_embed_file(TARGET SYMBOL FILE): links FILE into TARGET as a read-only byte array,
#   extern "C" const unsigned char SYMBOL[];  extern "C" const unsigned long long SYMBOL_size;
# followed by one NUL byte. The data is baked in at build time; nothing is read from disk at run time.
enable_language(ASM)
function(drova_embed_file target symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed/${symbol}.S)
  file(WRITE ${out}.in
"    .section .rodata
    .global ${symbol}
    .hidden ${symbol}
    .balign 16
${symbol}:
    .incbin \"${file}\"
    .byte 0
${symbol}_end:
    .global ${symbol}_size
    .hidden ${symbol}_size
    .balign 8
${symbol}_size:
    .quad ${symbol}_end - ${symbol} - 1
    .section .note.GNU-stack,\"\",@progbits
")
  configure_file(${out}.in ${out} COPYONLY)
  target_sources(${target} PRIVATE ${out})
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${file})
endfunction()
