# Needs the program's library, the loopback server and fake service that the
# tests build, and melodrin_loopback for the whole parse.
if(TARGET melodrin::app_core AND TARGET melodrin::fake_service AND TARGET melodrin_loopback)
  add_executable(parse_bench parse_bench.cpp)
  target_link_libraries(parse_bench PRIVATE
    melodrin::app_core melodrin::winhttp melodrin::fake_service melodrin::test_server
    melodrin_bench_children melodrin_bench_report)
  target_compile_definitions(parse_bench PRIVATE LOOPBACK_PROGRAM="$<TARGET_FILE:melodrin_loopback>")
  add_dependencies(parse_bench melodrin_loopback)
endif()
