# cmake -DSOURCE=<header> -DOUTPUT=<file> -P public_header.cmake
# Copies one of the library's headers for installation. Inside the tree the headers include
# each other by their folder ("core/file_services.h"); installed they live under kelp/, so
# those includes become "kelp/core/file_services.h", found through the include folder.
file(READ "${SOURCE}" text)
string(REGEX REPLACE "#include \"(core|transforms|library)/" "#include \"kelp/\\1/" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
