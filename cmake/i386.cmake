# A 32-bit build for Linux on an x86-64 machine (Debian's g++-multilib, or
# clang with the i386 runtimes): the size type is 32 bits wide, as in the
# browser's module. GoogleTest is built along from its sources, as for any
# build whose system differs from the machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
