# Interoperability of the table files with readers and writers written elsewhere (Debian's
# python3-dbf and python3-dbfread), and the fuzz target's replay run over its seeds.
add_executable(dbf_interop_tool ${CMAKE_CURRENT_LIST_DIR}/interop/dbf_interop_tool.cpp)
target_link_libraries(dbf_interop_tool PRIVATE ravel_core)

foreach(check read_ours read_theirs)
  add_test(NAME interop_dbf_${check}
    COMMAND ${RAVEL_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/interop/dbf_${check}.py
            $<TARGET_FILE:dbf_interop_tool>)
  set_tests_properties(interop_dbf_${check} PROPERTIES LABELS "platform;interop" TIMEOUT 120)
endforeach()

# The table-file fuzz target replayed without libFuzzer: the generated seeds plus a few
# thousand deterministic mutations on every ordinary test run.
add_executable(dbf_fuzz_replay
  ${PROJECT_SOURCE_DIR}/fuzz/dbf_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/dbf_fuzz_seeds.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
target_link_libraries(dbf_fuzz_replay PRIVATE ravel_core)
add_test(NAME dbf_fuzz_replay COMMAND dbf_fuzz_replay --seeds --mutations 5000)
set_tests_properties(dbf_fuzz_replay PROPERTIES LABELS "platform;fuzz" TIMEOUT 300)
