# The Debian package, built by scripts/package.sh: `cpack -G DEB` in a Release
# build configured for /usr makes pairsift_<version>-<revision>_<arch>.deb,
# its dependencies computed from the programs by dpkg-shlibdeps.

set(PAIRSIFT_PACKAGE_MAINTAINER "QUORBEL <support@quorbel.com>" CACHE STRING
    "The Maintainer of the Debian package, as Name <address>")
# Counts the packages made of one version, starting again at 1 for each new
# one; it is the version of the newest entry in data/debian/changelog.
set(PAIRSIFT_PACKAGE_REVISION 1)

# The changelog's newest entry is the package being built: a new version
# without its entry would ship a changelog that says nothing of it.
file(STRINGS ${PROJECT_SOURCE_DIR}/data/debian/changelog changelog_head LIMIT_COUNT 1)
set(package_version ${PROJECT_VERSION}-${PAIRSIFT_PACKAGE_REVISION})
if(NOT changelog_head MATCHES "^pairsift \\(${package_version}\\) ")
    message(FATAL_ERROR "data/debian/changelog begins with \"${changelog_head}\", "
        "but the package is version ${package_version}: add an entry for it at the top")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pairsift)
set(CPACK_PACKAGE_VENDOR ${PAIRSIFT_COMPANY})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PAIRSIFT_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "duplicate file finder for the desktop and the command line")
# Lines of at most 80 columns; cpack indents them as the control file wants.
set(CPACK_PACKAGE_DESCRIPTION [[
Pairsift finds duplicate files. List one or more folders, each with a file
mask, choose what makes two files the same (the same name, the same size, or
the same content by SHA-1) and start the search. The window lists every file
found and the duplicates in numbered groups; from there files can be opened,
shown in the file manager, moved to the trash, replaced with hard links or
clones, or exported as CSV files.

The command pairsift-cli runs the same search for scripts, with the window's
CSV files, a plain listing or JSON as its output, and can clean up what it
finds by the same rules.]])

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PAIRSIFT_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PAIRSIFT_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.quorbel.com/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's dialogs in the person's language come from Qt's own
# translations, which the program loads when they are installed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)

# What dh_strip takes out of Debian's own packages besides the symbols: the
# compiler's name and version (.comment) and the empty .note section.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStrip.cmake)

include(CPack)
