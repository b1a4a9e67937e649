# Warnings the project holds itself to; CI turns them into errors.
add_library(pavona_warnings INTERFACE)
target_compile_options(pavona_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(PAVONA_WARNINGS_AS_ERRORS)
  target_compile_options(pavona_warnings INTERFACE -Werror)
endif()

# Sources of the project link this; third-party code (gtest, moc output) does not get -Werror through it.
function(pavona_target_defaults target)
  target_link_libraries(${target} PRIVATE pavona_warnings)
endfunction()
# -Wnull-dereference is left out: at -O2 GCC 12 reports it inside libstdc++'s own stream headers.
