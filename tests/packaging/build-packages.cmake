# Runs as a CTest script: the build for /usr in WORK/build, and its packages in WORK/packages.
cmake_minimum_required(VERSION 3.22)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
build_packages(${SOURCE} ${pkg_build} ${pkg_packages})
file(GLOB debs ${pkg_packages}/*.deb)
expect(debs MESSAGE "cpack made no package")
