# The service's fixed values. The defaults match quorvel-sim; a build for the
# real service passes its own with -D. The plug-in carries key, secret and
# User-Agent only scrambled (see api/fixed_values.*).
set(QUORVEL_API_BASE_URL "https://api.quorvel.example/" CACHE STRING "Fixed API base URL (ends with a slash)")
set(QUORVEL_APPLICATION_KEY "QVDEMOAPPKEY12345" CACHE STRING "Application key (17 characters)")
set(QUORVEL_APPLICATION_SECRET "QVDEMOSECRET0123456789AB" CACHE STRING "Application secret (24 characters)")
set(QUORVEL_USER_AGENT "Mozilla/5.0 (X11; Linux x86_64) Veltrana/0.1 QuorvelPlugin/0.1.0.1 (messenger)" CACHE STRING "User-Agent text (78 characters)")
