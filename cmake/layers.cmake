# Headers are included by their path from the project root ("platform/xp_string.h"),
# but no target sees the root itself: each folder gets an include folder of its own
# in the build tree, holding one link named after it. A target sees its own folder
# and, through their usage requirements, the folders of the libraries it links, so a
# header of a layer it does not link is not found.
#
#   zp_include_folders(TARGET PUBLIC|PRIVATE|INTERFACE FOLDER...)
#
# FOLDER is a path from the project root; "components/wmvconv" shows that one
# component and not its siblings.
function(zp_include_folders target scope)
    foreach(folder IN LISTS ARGN)
        string(REPLACE "/" "_" key "${folder}")
        set(root ${CMAKE_BINARY_DIR}/include/${key})
        get_filename_component(parent ${root}/${folder} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
        target_include_directories(${target} ${scope} ${root})
    endforeach()
endfunction()
