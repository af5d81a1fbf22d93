# The pictures of a program without Qt Svg (the Windows build): each drawing of resources/ is
# rendered when building, by packaging/renderpicture built for the building machine, at each
# size the program draws it and at the scale factors Windows offers (100 % to 500 %), so
# that every picture on such a screen is drawn from its drawing, never enlarged. The program
# finds a rendering by its size in pixels (:/<drawing>/<width>x<height>.png). The
# program's icon above 32 pixels is rendered from its finer drawing, as on Linux (windowkit.cpp).
set(STOWBAY_RENDERPICTURE "" CACHE FILEPATH
  "renderpicture (packaging/renderpicture) built for the building machine")
set(picture_scales 100 125 150 175 200 225 250 300 350 400 450 500)

# stowbay_rendered_pictures(OUTPUT_CPP) renders the pictures and compiles them into a
# resource source named "resources", as resources.qrc is on Linux.
function(stowbay_rendered_pictures output)
  if(NOT EXISTS "${STOWBAY_RENDERPICTURE}")
    message(FATAL_ERROR "Set STOWBAY_RENDERPICTURE to renderpicture built for this machine "
      "(scripts/windows does)")
  endif()
  # drawing, then each size it is drawn at in the program's own units.
  set(pictures
    "stowbay.svg 16x16 24x24 32x32 48x48 64x64 128x128 256x256"
    "inventory.svg 32x32" "inventory16.svg 16x16"
    "stowbayed.svg 380x253" "ramp.svg 380x238")
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/pictures)
  set(entries "")
  set(pngs "")
  foreach(picture IN LISTS pictures)
    separate_arguments(picture)
    list(POP_FRONT picture drawing)
    set(pixel_sizes "")
    foreach(size IN LISTS picture)
      string(REPLACE "x" ";" size "${size}")
      list(GET size 0 width)
      list(GET size 1 height)
      foreach(scale IN LISTS picture_scales)
        # As QSize * qreal rounds.
        math(EXPR w "(${width} * ${scale} + 50) / 100")
        math(EXPR h "(${height} * ${scale} + 50) / 100")
        list(APPEND pixel_sizes "${w}x${h}")
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES pixel_sizes)
    foreach(pixels IN LISTS pixel_sizes)
      string(REPLACE "x" ";" wh "${pixels}")
      set(png ${folder}/${drawing}/${pixels}.png)
      set(source ${drawing})
      list(GET wh 0 w)
      list(GET wh 1 h)
      if(drawing STREQUAL "stowbay.svg" AND (w GREATER 32 OR h GREATER 32))
        set(source stowbaylarge.svg)
      endif()
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/${drawing}
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                ${STOWBAY_RENDERPICTURE} ${PROJECT_SOURCE_DIR}/resources/${source} ${png} ${wh}
        DEPENDS ${PROJECT_SOURCE_DIR}/resources/${source}
        VERBATIM)
      list(APPEND pngs ${png})
      string(APPEND entries "    <file>${drawing}/${pixels}.png</file>\n")
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT ${folder}/pictures.qrc CONTENT
    "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/\">\n${entries}  </qresource>\n</RCC>\n")
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/qrc_pictures.cpp)
  add_custom_command(OUTPUT ${cpp}
    COMMAND $<TARGET_FILE:Qt6::rcc> --name resources --no-compress -o ${cpp} ${folder}/pictures.qrc
    DEPENDS ${pngs} ${folder}/pictures.qrc
    VERBATIM)
  # The Windows icon of the exe (packaging/windows), from the same renderings.
  set(icon_pngs "")
  foreach(side 16 24 32 48 64 256)
    list(APPEND icon_pngs ${folder}/stowbay.svg/${side}x${side}.png)
  endforeach()
  set(icon ${folder}/stowbay.ico)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${STOWBAY_RENDERPICTURE} --icon ${icon} ${icon_pngs}
    DEPENDS ${icon_pngs}
    VERBATIM)
  add_custom_target(stowbay_icon DEPENDS ${icon})
  set(STOWBAY_ICON ${icon} CACHE INTERNAL "The program's Windows icon")
  set(${output} ${cpp} PARENT_SCOPE)
endfunction()
