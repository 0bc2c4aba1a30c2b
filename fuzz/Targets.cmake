# libFuzzer targets (clang only). The whole build is compiled with
# -fsanitize=fuzzer-no-link,address,undefined (scripts/fuzz sets it); each target links
# libFuzzer's main.
set(FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(FUZZ_FLAGS -fsanitize=fuzzer,address,undefined)

add_executable(fuzz_event_request ${FUZZ_DIR}/event_request.cpp $<TARGET_OBJECTS:platform> $<TARGET_OBJECTS:embedded_data>)
add_executable(fuzz_script_string ${FUZZ_DIR}/script_string.cpp $<TARGET_OBJECTS:platform> $<TARGET_OBJECTS:embedded_data>)
add_executable(fuzz_static_path ${FUZZ_DIR}/static_path.cpp $<TARGET_OBJECTS:platform> $<TARGET_OBJECTS:embedded_data>)
add_executable(fuzz_whole_request ${FUZZ_DIR}/whole_request.cpp $<TARGET_OBJECTS:app> $<TARGET_OBJECTS:platform>
               $<TARGET_OBJECTS:embedded_data>)
foreach(t fuzz_event_request fuzz_script_string fuzz_static_path fuzz_whole_request)
  target_link_libraries(${t} PRIVATE platform)
  target_link_options(${t} PRIVATE ${FUZZ_FLAGS})
  set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
