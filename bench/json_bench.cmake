# Times the worker's own reply reader, which lives in the program's library.
if(TARGET melodrin::app_core)
  add_executable(json_bench json_bench.cpp)
  target_link_libraries(json_bench PRIVATE melodrin::app_core melodrin::json melodrin_bench_report)
endif()
