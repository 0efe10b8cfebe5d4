# melodrin_add_library(<name> SOURCES <file>... [PUBLIC <dep>...] [PRIVATE <dep>...])
#
# A static library melodrin_<name>, reached as melodrin::<name>. Its headers
# are included as <folder>/<file>.h from the source root, which it hands on
# to whoever links it.
function(melodrin_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC;PRIVATE")
  set(target melodrin_${name})
  add_library(${target} STATIC ${arg_SOURCES})
  add_library(melodrin::${name} ALIAS ${target})
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
endfunction()
