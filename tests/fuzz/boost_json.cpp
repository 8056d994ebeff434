// Boost.JSON compiled into the fuzz build from its headers, so that the sanitizers and the
// coverage feedback see the JSON parser too.
#include <boost/json/src.hpp>
