# Starts the real program, the reference programs and melodrin_loopback.
if(TARGET melodrin AND TARGET melodrin_loopback AND TARGET melodrin::fake_service)
  find_package(Qt6 REQUIRED COMPONENTS Widgets WebEngineWidgets Test)
  add_executable(bare_widgets_window bare_widgets_window.cpp)
  target_link_libraries(bare_widgets_window PRIVATE Qt6::Widgets Qt6::Test)
  add_executable(bare_web_view bare_web_view.cpp)
  target_link_libraries(bare_web_view PRIVATE Qt6::WebEngineWidgets Qt6::Test)

  add_executable(memory_bench memory_bench.cpp)
  target_link_libraries(memory_bench PRIVATE
    melodrin_bench_children melodrin_bench_report melodrin::fake_service melodrin::test_server)
  target_compile_definitions(memory_bench PRIVATE
    MELODRIN_PROGRAM="$<TARGET_FILE:melodrin>"
    LOOPBACK_PROGRAM="$<TARGET_FILE:melodrin_loopback>"
    BARE_WIDGETS_PROGRAM="$<TARGET_FILE:bare_widgets_window>"
    BARE_WEB_VIEW_PROGRAM="$<TARGET_FILE:bare_web_view>")
  add_dependencies(memory_bench melodrin bare_widgets_window bare_web_view melodrin_loopback)
endif()
