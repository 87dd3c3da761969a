# The suite's install layout, and the staged install the build makes of it in
# ${CMAKE_BINARY_DIR}/stage for running and testing:
#
#   <prefix>/lib/tolmview/               Version.txt
#   <prefix>/lib/tolmview/Shared4/       WMVConv.so
#   <prefix>/lib/tolmview/browser/       qzb-browser
#   <prefix>/lib/tolmview/zpexporter/    qzb-exporter, zpexport, zpvideoprobe.so, qzb-movie-extractor,
#                                        the string file, Guide/
#   <prefix>/bin/zpexport, qzb-exporter  relative links into zpexporter/
#   <prefix>/etc/tolm/registry.ini       the machine hive pointing at all of it
#
# Nothing is written outside the prefix and DESTDIR; the hive names the final
# prefix while it is written under DESTDIR.

set(ZP_SUITE_VERSION "3.0.00.00001" CACHE STRING "The suite version written to Version.txt (d.d.dd.ddddd)")
if(NOT ZP_SUITE_VERSION MATCHES "^[0-9]\\.[0-9]\\.[0-9][0-9]\\.[0-9][0-9][0-9][0-9][0-9]$")
    message(FATAL_ERROR "ZP_SUITE_VERSION must look like 3.0.00.00001, not '${ZP_SUITE_VERSION}'")
endif()

set(ZP_SUITE_DIR lib/tolmview)
set(ZP_EXPORTER_DIR ${ZP_SUITE_DIR}/zpexporter)
set(ZP_BROWSER_DIR ${ZP_SUITE_DIR}/browser)

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/suite/Version.txt CONTENT "${ZP_SUITE_VERSION}\n")
install(FILES ${CMAKE_BINARY_DIR}/suite/Version.txt DESTINATION ${ZP_SUITE_DIR})

if(TARGET zp_wmvconv)
    install(TARGETS zp_wmvconv LIBRARY DESTINATION ${ZP_SUITE_DIR}/Shared4)
endif()
if(TARGET zpexport)
    install(TARGETS zpexport RUNTIME DESTINATION ${ZP_EXPORTER_DIR})
endif()
if(TARGET qzb-exporter)
    install(TARGETS qzb-exporter RUNTIME DESTINATION ${ZP_EXPORTER_DIR})
endif()
if(TARGET qzb-movie-extractor)
    install(TARGETS qzb-movie-extractor RUNTIME DESTINATION ${ZP_EXPORTER_DIR})
endif()
if(TARGET zp_video_probe)
    install(TARGETS zp_video_probe LIBRARY DESTINATION ${ZP_EXPORTER_DIR})
endif()
if(TARGET qzb-browser)
    install(TARGETS qzb-browser RUNTIME DESTINATION ${ZP_BROWSER_DIR})
endif()
foreach(guide ${CMAKE_SOURCE_DIR}/resources/Guide ${CMAKE_SOURCE_DIR}/app/Guide)
    if(EXISTS ${guide}/index.html)
        install(DIRECTORY ${guide} DESTINATION ${ZP_EXPORTER_DIR})
        break()
    endif()
endforeach()

# The link in bin/ and the machine hive depend on the prefix chosen at install
# time (cmake --install --prefix), so they are made then.
if(TARGET qzb-browser)
    set(ZP_HIVE_HAS_BROWSER 1) # 1 and 0: the install script runs without policies
else()
    set(ZP_HIVE_HAS_BROWSER 0)
endif()
install(CODE "
    get_filename_component(zp_prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
    set(zp_root \"\$ENV{DESTDIR}\${zp_prefix}\")

    # Links in bin/ to the programs a user starts.
    foreach(zp_program ${ZP_EXPORTER_DIR}/zpexport ${ZP_EXPORTER_DIR}/qzb-exporter ${ZP_BROWSER_DIR}/qzb-browser)
        get_filename_component(zp_name \"\${zp_program}\" NAME)
        if(EXISTS \"\${zp_root}/\${zp_program}\")
            file(MAKE_DIRECTORY \"\${zp_root}/bin\")
            message(STATUS \"Installing: \${zp_root}/bin/\${zp_name}\")
            file(CREATE_LINK ../\${zp_program} \"\${zp_root}/bin/\${zp_name}\" SYMBOLIC)
        endif()
    endforeach()

    # Text values of the hive are quoted with backslash escapes.
    function(zp_hive_text out value)
        string(REPLACE \"\\\\\" \"\\\\\\\\\" value \"\${value}\")
        string(REPLACE \"\\\"\" \"\\\\\\\"\" value \"\${value}\")
        string(REPLACE \"\\n\" \"\\\\n\" value \"\${value}\")
        set(\${out} \"\\\"\${value}\\\"\" PARENT_SCOPE)
    endfunction()
    # Reinstalling keeps what an administrator set (LogFlag, other keys);
    # only the values the install owns are written anew.
    include(\"${CMAKE_CURRENT_LIST_DIR}/hive_merge.cmake\")
    # An install into /usr keeps its machine hive in /etc, where the lookup
    # finds it last.
    if(zp_prefix STREQUAL \"/usr\")
        set(zp_hive_file \"\$ENV{DESTDIR}/etc/tolm/registry.ini\")
    else()
        set(zp_hive_file \"\${zp_root}/etc/tolm/registry.ini\")
    endif()
    set(zp_hive \"\")
    if(EXISTS \"\${zp_hive_file}\")
        file(READ \"\${zp_hive_file}\" zp_hive)
        # A hive the exporter cannot read would keep it from finding the
        # suite: it is kept aside and a fresh one written.
        zp_hive_well_formed(zp_hive_ok \"\${zp_hive}\")
        if(NOT zp_hive_ok)
            message(WARNING \"\${zp_hive_file} is malformed; kept as registry.ini.old\")
            file(RENAME \"\${zp_hive_file}\" \"\${zp_hive_file}.old\")
            set(zp_hive \"\")
        endif()
    endif()
    zp_hive_text(zp_suite \"\${zp_prefix}/${ZP_SUITE_DIR}/\")
    zp_hive_set(zp_hive \"Software\\\\Tolm Corporation\\\\Tolmview\" InstalledLocation \"\${zp_suite}\")
    if(${ZP_HIVE_HAS_BROWSER})
        set(zp_browser_key \"SOFTWARE\\\\Tolm Corporation\\\\Tolmview\\\\Browser\\\\1.0\")
        zp_hive_text(zp_browser \"\${zp_prefix}/${ZP_BROWSER_DIR}/\")
        zp_hive_set(zp_hive \"\${zp_browser_key}\" InstalledLocation \"\${zp_browser}\")
        zp_hive_set(zp_hive \"\${zp_browser_key}\" ExeName \"\\\"qzb-browser\\\"\")
    endif()
    message(STATUS \"Installing: \${zp_hive_file}\")
    file(WRITE \"\${zp_hive_file}.new\" \"\${zp_hive}\")
    file(RENAME \"\${zp_hive_file}.new\" \"\${zp_hive_file}\")
")

# The staged install: everything the build installs, under stage/, after every
# build. Install only copies what changed.
function(zp_collect_install_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    set(found)
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(type MATCHES "EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY" OR t STREQUAL "zp_string_file")
            list(APPEND found ${t})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        if(NOT sub MATCHES "/(tests|bench)(/|$)")
            zp_collect_install_targets(${sub} more)
            list(APPEND found ${more})
        endif()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()
zp_collect_install_targets(${CMAKE_SOURCE_DIR} ZP_STAGED_TARGETS)

add_custom_target(stage ALL
    COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR
            ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${CMAKE_BINARY_DIR}/stage
            --config $<CONFIG>
    COMMENT "Staging the install in ${CMAKE_BINARY_DIR}/stage"
    VERBATIM)
if(ZP_STAGED_TARGETS)
    add_dependencies(stage ${ZP_STAGED_TARGETS})
endif()
# Rendered icons are installed too, so they are made before staging.
if(TARGET zp_icons)
    add_dependencies(stage zp_icons)
endif()
