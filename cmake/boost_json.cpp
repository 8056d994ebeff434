// Boost.JSON compiled into the Windows build from its single-source header: Debian ships the
// library for the host only.
#include <boost/json/src.hpp>
