# Where an installed tree keeps each part (GNUInstallDirs), decided before the
# subdirectories so that the messenger and the tests can use it. The rules
# themselves are in Install.cmake.
#
# On Debian the libraries go to the multiarch folder (lib/x86_64-linux-gnu)
# whatever the prefix, as Debian's own packages have them; /usr/local has that
# folder in the loader's path too. -DCMAKE_INSTALL_LIBDIR=... overrides it.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
    set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
foreach(dir BINDIR LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        message(FATAL_ERROR "CMAKE_INSTALL_${dir} must be relative to the prefix, so that the "
                            "installed tree finds its parts wherever it is: ${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()

# The protocol plug-ins, in a folder of the host's own.
set(VELTRANA_INSTALL_PLUGINDIR "${CMAKE_INSTALL_LIBDIR}/veltrana/plugins")
# The browser face's page (HTML, CSS, JavaScript modules).
set(VELTRANA_INSTALL_WEBDIR "${CMAKE_INSTALL_DATADIR}/veltrana/web")
# The host API's headers: #include "host/plugin.h" with -I<prefix>/include/veltrana.
set(VELTRANA_INSTALL_HOST_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/veltrana")

# Paths from one installed folder to another, so that the installed tree works
# at any prefix (cmake --install --prefix, a package, a moved folder).
function(veltrana_install_relative out_var from to)
    file(RELATIVE_PATH relative "${CMAKE_INSTALL_PREFIX}/${from}" "${CMAKE_INSTALL_PREFIX}/${to}")
    string(REGEX REPLACE "/+$" "" relative "${relative}")
    if(relative STREQUAL "")
        set(relative ".")
    endif()
    set(${out_var} "${relative}" PARENT_SCOPE)
endfunction()
veltrana_install_relative(VELTRANA_PLUGINDIR_FROM_BINDIR "${CMAKE_INSTALL_BINDIR}" "${VELTRANA_INSTALL_PLUGINDIR}")
veltrana_install_relative(VELTRANA_WEBDIR_FROM_BINDIR "${CMAKE_INSTALL_BINDIR}" "${VELTRANA_INSTALL_WEBDIR}")
veltrana_install_relative(VELTRANA_LIBDIR_FROM_BINDIR "${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_LIBDIR}")
veltrana_install_relative(VELTRANA_LIBDIR_FROM_PLUGINDIR "${VELTRANA_INSTALL_PLUGINDIR}" "${CMAKE_INSTALL_LIBDIR}")
veltrana_install_relative(VELTRANA_PREFIX_FROM_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig" ".")
