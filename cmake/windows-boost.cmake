# Boost for the Windows build. The compiler sees the Boost 1.81 headers alone: a folder that
# holds nothing but a link to the host's boost/ folder, never the host's whole include folder.
# Asio and Beast are header-only; Boost.JSON is compiled in from its single-source header.
set(ZOLM_BOOST_INCLUDE /usr/include CACHE PATH "The folder that holds the boost/ headers")
set(boostHeaders ${CMAKE_BINARY_DIR}/boost-headers)
file(MAKE_DIRECTORY ${boostHeaders})
if(NOT EXISTS ${boostHeaders}/boost/version.hpp)
    file(CREATE_LINK ${ZOLM_BOOST_INCLUDE}/boost ${boostHeaders}/boost SYMBOLIC)
endif()
file(STRINGS ${boostHeaders}/boost/version.hpp boostVersion REGEX "define BOOST_LIB_VERSION")
if(NOT boostVersion MATCHES "\"1_81\"")
    message(FATAL_ERROR "Boost 1.81 headers expected in ${ZOLM_BOOST_INCLUDE}/boost")
endif()

add_library(zolm_boost_headers INTERFACE)
target_include_directories(zolm_boost_headers SYSTEM INTERFACE ${boostHeaders})
target_compile_definitions(zolm_boost_headers INTERFACE BOOST_ALL_NO_LIB BOOST_SYSTEM_USE_UTF8)
target_link_libraries(zolm_boost_headers INTERFACE ws2_32 mswsock)
add_library(Boost::headers ALIAS zolm_boost_headers)

add_library(zolm_boost_json STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_json.cpp)
target_link_libraries(zolm_boost_json PUBLIC zolm_boost_headers)
add_library(Boost::json ALIAS zolm_boost_json)
