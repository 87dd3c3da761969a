# Desktop integration under <prefix>/share: the menu entries of the exporter's
# window and of the browser, their icons in the hicolor theme (the SVG, and PNGs
# rendered from it at the usual sizes), and the AppStream metainfo.

set(ZP_DESKTOP_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ZP_DESKTOP_OUT ${CMAKE_BINARY_DIR}/desktop)
set(ZP_ICON_SIZES 16 22 24 32 48 64 128 256)

find_program(ZP_RSVG_CONVERT rsvg-convert)

# Each program with its entry, when the program is built.
set(ZP_DESKTOP_APPS)
if(TARGET qzb-exporter)
    list(APPEND ZP_DESKTOP_APPS com.tolm.ZumapodExporter)
    set(ZP_WINDOW_LINK qzb-exporter)
endif()
if(TARGET qzb-browser)
    list(APPEND ZP_DESKTOP_APPS com.tolm.QzbBrowser)
    set(ZP_BROWSER_LINK qzb-browser)
endif()

set(zp_icon_outputs)
foreach(app IN LISTS ZP_DESKTOP_APPS)
    configure_file(${ZP_DESKTOP_DIR}/${app}.desktop.in ${ZP_DESKTOP_OUT}/${app}.desktop @ONLY)
    install(FILES ${ZP_DESKTOP_OUT}/${app}.desktop DESTINATION share/applications)
    install(FILES ${ZP_DESKTOP_DIR}/${app}.svg DESTINATION share/icons/hicolor/scalable/apps)
    if(ZP_RSVG_CONVERT)
        foreach(size IN LISTS ZP_ICON_SIZES)
            set(png ${ZP_DESKTOP_OUT}/icons/${size}x${size}/${app}.png)
            add_custom_command(
                OUTPUT ${png}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${ZP_DESKTOP_OUT}/icons/${size}x${size}
                COMMAND ${ZP_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${ZP_DESKTOP_DIR}/${app}.svg
                DEPENDS ${ZP_DESKTOP_DIR}/${app}.svg
                COMMENT "Rendering the ${size} px icon of ${app}")
            list(APPEND zp_icon_outputs ${png})
            install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
        endforeach()
    endif()
endforeach()
if(zp_icon_outputs)
    add_custom_target(zp_icons ALL DEPENDS ${zp_icon_outputs})
endif()
if(TARGET qzb-exporter)
    configure_file(${ZP_DESKTOP_DIR}/com.tolm.ZumapodExporter.metainfo.xml
                   ${ZP_DESKTOP_OUT}/com.tolm.ZumapodExporter.metainfo.xml @ONLY)
    install(FILES ${ZP_DESKTOP_OUT}/com.tolm.ZumapodExporter.metainfo.xml DESTINATION share/metainfo)
endif()
