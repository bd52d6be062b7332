# What `cmake --install` puts where (the layout is decided in
# InstallLayout.cmake): the messenger and the simulator, the host library, the
# plug-in in the folder the messenger looks in, and the host API with a
# pkg-config file for other plug-in builders. Included after the targets exist.

# One version for the host library, from project(VERSION ...).
set_target_properties(veltrana PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

# Relative RPATHs: the installed tree finds its own libveltrana at any prefix.
set_target_properties(veltrana_app PROPERTIES INSTALL_RPATH "$ORIGIN/${VELTRANA_LIBDIR_FROM_BINDIR}")
set_target_properties(quorvel PROPERTIES INSTALL_RPATH "$ORIGIN/${VELTRANA_LIBDIR_FROM_PLUGINDIR}")
# The messenger looks for the plug-in beside itself (the build tree), then here.
target_compile_definitions(app_program PRIVATE
    VELTRANA_PLUGINDIR_FROM_BINDIR="${VELTRANA_PLUGINDIR_FROM_BINDIR}")

# Likewise the browser face's page: beside the program, then here.
target_compile_definitions(app_web PRIVATE
    VELTRANA_WEBDIR_FROM_BINDIR="${VELTRANA_WEBDIR_FROM_BINDIR}")

install(TARGETS veltrana_app quorvel-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS veltrana LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The messenger loads libquorvel.so by that name: the link to the versioned file goes along.
install(TARGETS quorvel LIBRARY DESTINATION ${VELTRANA_INSTALL_PLUGINDIR})

install(DIRECTORY ${CMAKE_SOURCE_DIR}/app/web/page/ DESTINATION ${VELTRANA_INSTALL_WEBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/host/ DESTINATION ${VELTRANA_INSTALL_HOST_INCLUDEDIR}/host
        FILES_MATCHING PATTERN "*.h")
configure_file(${CMAKE_CURRENT_LIST_DIR}/veltrana-host.pc.in ${CMAKE_BINARY_DIR}/veltrana-host.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/veltrana-host.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# An install (and cpack) copies what is built and builds nothing itself: build
# the messenger (the "messenger" target) first, rather than every test and
# benchmark as the default "all" would.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
