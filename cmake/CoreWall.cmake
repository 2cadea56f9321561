# The wall between the Qt Core layers (engine, CSV, command line, languages,
# online services, their tests) and the desktop: a library registered with
# pairsift_core_library() may neither link Qt Gui or Qt Widgets, directly or
# through another library, nor include one of their headers. The link check runs
# when the build is configured; the include check runs with every build, so a
# stray #include <QWidget> fails the build that brings it in.

function(pairsift_core_library target)
    set_property(GLOBAL APPEND PROPERTY PAIRSIFT_CORE_TARGETS ${target})
endfunction()

# Every library a target reaches through its link interface, as written in the
# targets (generator expressions reduced to the names they hold).
function(_pairsift_link_closure target out)
    set(seen)
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        if(NOT TARGET ${current})
            continue()
        endif()
        get_target_property(type ${current} TYPE)
        set(libraries)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND libraries ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND libraries ${interface})
        endif()
        foreach(library ${libraries})
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
            if(library MATCHES "^\\$<")
                continue()
            endif()
            list(APPEND queue ${library})
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(pairsift_check_core_wall)
    get_property(targets GLOBAL PROPERTY PAIRSIFT_CORE_TARGETS)
    set(forbidden_targets Qt6::Gui Qt6::Widgets Qt::Gui Qt::Widgets Qt6::GuiPrivate
                          Qt6::WidgetsPrivate)

    # The header names of Qt Gui and Qt Widgets, from their own include folders.
    set(forbidden_headers)
    foreach(module Gui Widgets)
        get_target_property(dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
        foreach(dir ${dirs})
            if(dir MATCHES "/Qt${module}$")
                file(GLOB headers RELATIVE ${dir} ${dir}/*)
                list(APPEND forbidden_headers ${headers})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES forbidden_headers)
    if(NOT forbidden_headers)
        message(FATAL_ERROR "Core wall: the Qt Gui and Qt Widgets headers were not found")
    endif()

    set(sources)
    foreach(target ${targets})
        _pairsift_link_closure(${target} closure)
        foreach(library ${closure})
            if(library IN_LIST forbidden_targets)
                message(FATAL_ERROR
                    "${target} is a Qt Core library but links ${library}; "
                    "move what needs the desktop into a library above the platform layer")
            endif()
        endforeach()
        get_target_property(source_dir ${target} SOURCE_DIR)
        get_target_property(target_sources ${target} SOURCES)
        foreach(source ${target_sources})
            if(NOT source MATCHES "\\.(h|cpp)$")
                continue()
            endif()
            if(NOT IS_ABSOLUTE ${source})
                set(source ${source_dir}/${source})
            endif()
            list(APPEND sources ${source})
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES sources)

    set(list_file ${CMAKE_BINARY_DIR}/corewall/inputs.cmake)
    file(WRITE ${list_file}
        "set(PAIRSIFT_CORE_SOURCES \"${sources}\")\n"
        "set(PAIRSIFT_FORBIDDEN_HEADERS \"${forbidden_headers}\")\n")
    set(stamp ${CMAKE_BINARY_DIR}/corewall/checked.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DINPUTS=${list_file} -DSTAMP=${stamp}
                -P ${PROJECT_SOURCE_DIR}/cmake/CoreWallCheck.cmake
        DEPENDS ${sources} ${list_file} ${PROJECT_SOURCE_DIR}/cmake/CoreWallCheck.cmake
        COMMENT "Checking that the Qt Core libraries include no Gui or Widgets header"
        VERBATIM)
    add_custom_target(pairsift_core_wall ALL DEPENDS ${stamp})
endfunction()
