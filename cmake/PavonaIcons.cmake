# The program's icon: one SVG, rendered at build time into the PNG sizes of the hicolor theme,
# so the window and the tray draw a ready bitmap instead of loading an SVG engine at start.
set(PAVONA_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/icons/pavona.svg)
set(PAVONA_ICON_SIZES 16 22 24 32 48 64 128 256)
set(PAVONA_ICON_DIR ${CMAKE_BINARY_DIR}/icons)

find_program(PAVONA_RSVG_CONVERT rsvg-convert)
if(NOT PAVONA_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert renders the icons; install librsvg2-bin (scripts/install-deps.sh)")
endif()

# The PNG of one size, as the hicolor theme names it.
function(pavona_icon_png size out_var)
  set(${out_var} ${PAVONA_ICON_DIR}/hicolor/${size}x${size}/apps/org.pavona.Pavona.png PARENT_SCOPE)
endfunction()

# Adds the rendering commands to the calling folder; out_var gets the PNG files.
function(pavona_render_icons out_var)
  set(pngs "")
  foreach(size ${PAVONA_ICON_SIZES})
    pavona_icon_png(${size} png)
    get_filename_component(dir ${png} DIRECTORY)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${PAVONA_RSVG_CONVERT} --width=${size} --height=${size} --keep-aspect-ratio --format=png
              --output=${png} ${PAVONA_ICON_SVG}
      DEPENDS ${PAVONA_ICON_SVG}
      COMMENT "Rendering the ${size} px icon"
      VERBATIM)
    list(APPEND pngs ${png})
  endforeach()
  set(${out_var} ${pngs} PARENT_SCOPE)
endfunction()
