# The hardening flags Debian builds its packages with, for the packaged build
# (packaging/build-deb.sh turns them on; test and benchmark builds go without).
option(DACBENCH_HARDEN "Build with the hardening flags of Debian's packages" OFF)
if(DACBENCH_HARDEN)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
