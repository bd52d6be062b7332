# The service's fixed values. The defaults match quorvel-sim; a build for the
# real service passes its own with -D. The plug-in carries key, secret and
# User-Agent only scrambled (see api/fixed_values.*).
set(QUORVEL_API_BASE_URL "https://api.quorvel.example/" CACHE STRING "Fixed API base URL (ends with a slash)")
set(QUORVEL_APPLICATION_KEY "QVDEMOAPPKEY12345" CACHE STRING "Application key (17 characters)")
set(QUORVEL_APPLICATION_SECRET "QVDEMOSECRET0123456789AB" CACHE STRING "Application secret (24 characters)")

# The User-Agent names the host's version (major.minor) and the plug-in's, both
# from project(VERSION ...). A value given with -D stays; one that was only the
# default follows the version when it changes.
set(quorvel_default_user_agent
    "Mozilla/5.0 (X11; Linux x86_64) Veltrana/${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR} QuorvelPlugin/${PROJECT_VERSION} (messenger)")
if(NOT DEFINED QUORVEL_USER_AGENT OR QUORVEL_USER_AGENT STREQUAL "${QUORVEL_USER_AGENT_DEFAULT}")
    set(QUORVEL_USER_AGENT "${quorvel_default_user_agent}" CACHE STRING "User-Agent text (78 characters)" FORCE)
endif()
set(QUORVEL_USER_AGENT_DEFAULT "${quorvel_default_user_agent}" CACHE INTERNAL "The default User-Agent last used")
