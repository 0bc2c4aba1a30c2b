# embed_files(target file...): an object library holding each file's bytes, reachable at run time
# through embedded::find("relative/path") (platform/Embedded.h).
function(embed_files target)
  set(generated ${CMAKE_BINARY_DIR}/embedded/${target}.cpp)
  set(inputs)
  foreach(f IN LISTS ARGN)
    list(APPEND inputs ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  string(REPLACE ";" "|" joined "${ARGN}")
  add_custom_command(OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DOUT=${generated} -DROOT=${CMAKE_SOURCE_DIR} "-DFILES=${joined}"
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedWrite.cmake
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/EmbedWrite.cmake
    COMMENT "Embedding ${joined}" VERBATIM)
  add_library(${target} OBJECT ${generated})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()
