# A part of the program that the first frame does not need: a shared object named OUTPUT in the
# program folder, opened on first use (core/ProgramModule.h). It exports only its entry and
# links LIBS, so a start that never uses it never maps them.
#   pavona_add_program_module(TARGET OUTPUT SOURCES files... LIBS libraries...)
function(pavona_add_program_module target output)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  pavona_target_defaults(${target})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${output} AUTOMOC OFF CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  # The module calls nothing of libc itself, so an as-needed link would leave libc out, and a
  # shared object that does not name libc is a packaging error.
  target_link_options(${target} PRIVATE "LINKER:--no-as-needed")
  if(NOT (PAVONA_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${target} PRIVATE LINKER:-z,defs)
  endif()
  install(TARGETS ${target} LIBRARY DESTINATION ${PAVONA_MODULE_INSTALL_DIR})
endfunction()
