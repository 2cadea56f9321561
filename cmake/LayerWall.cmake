# The order of the layers (PAIRSIFT_LAYERS, set in src/CMakeLists.txt from the
# bottom up): the library of src/<layer> and the tests of tests/<layer> may
# link only the libraries of their own layer and of those listed before it,
# and include only their headers ("<layer>/file.h"). The link check runs when
# the build is configured; the include check runs with every build, so an
# upward #include fails the build that brings it in.

# Every target defined in a folder and the folders below it.
function(_pairsift_targets_below dir out)
    get_property(result DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        _pairsift_targets_below(${subdir} more)
        list(APPEND result ${more})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# The layer of a target: that of the folder src/<layer> or tests/<layer> it is
# defined in; the test support is split like the program.
function(_pairsift_layer_of target out)
    set(layer)
    if(target STREQUAL "pairsift_testsupport")
        set(layer core)
    elseif(target STREQUAL "pairsift_testsupport_desktop")
        set(layer platform)
    else()
        get_target_property(dir ${target} SOURCE_DIR)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${dir})
        if(relative MATCHES "^(src|tests)/([a-z]+)$")
            set(layer ${CMAKE_MATCH_2})
        endif()
    endif()
    set(${out} ${layer} PARENT_SCOPE)
endfunction()

function(pairsift_check_layer_wall)
    set(layers ${PAIRSIFT_LAYERS})
    if(NOT layers)
        message(FATAL_ERROR "Layer wall: PAIRSIFT_LAYERS is not set")
    endif()
    _pairsift_targets_below(${PROJECT_SOURCE_DIR} targets)
    set(checked)
    foreach(target ${targets})
        _pairsift_layer_of(${target} layer)
        list(FIND layers "${layer}" level)
        if(level LESS 0)
            continue()
        endif()
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY")
            continue()
        endif()
        # Links: no library of a later layer, directly or through another.
        _pairsift_link_closure(${target} closure)
        foreach(library ${closure})
            if(library MATCHES "^pairsift_(.+)$")
                list(FIND layers ${CMAKE_MATCH_1} libraryLevel)
                if(libraryLevel GREATER level)
                    message(FATAL_ERROR
                        "${target} (layer ${layer}) links ${library}, a later layer; "
                        "a library uses only those listed before it in src/CMakeLists.txt")
                endif()
            endif()
        endforeach()
        # Includes: checked at build time from this list.
        get_target_property(sourceDir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        foreach(source ${sources})
            if(NOT source MATCHES "\\.(h|cpp)$")
                continue()
            endif()
            if(NOT IS_ABSOLUTE ${source})
                set(source ${sourceDir}/${source})
            endif()
            list(APPEND checked "${source}=${level}")
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES checked)

    set(listFile ${CMAKE_BINARY_DIR}/layerwall/inputs.cmake)
    file(WRITE ${listFile}
        "set(PAIRSIFT_LAYERS \"${layers}\")\n"
        "set(PAIRSIFT_LAYERED_SOURCES \"${checked}\")\n")
    set(sourceFiles)
    foreach(entry ${checked})
        string(REGEX REPLACE "=[0-9]+$" "" source ${entry})
        list(APPEND sourceFiles ${source})
    endforeach()
    set(stamp ${CMAKE_BINARY_DIR}/layerwall/checked.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DINPUTS=${listFile} -DSTAMP=${stamp}
                -P ${PROJECT_SOURCE_DIR}/cmake/LayerWallCheck.cmake
        DEPENDS ${sourceFiles} ${listFile} ${PROJECT_SOURCE_DIR}/cmake/LayerWallCheck.cmake
        COMMENT "Checking that no library includes the headers of a later layer"
        VERBATIM)
    add_custom_target(pairsift_layer_wall ALL DEPENDS ${stamp})
endfunction()
