#pragma once

#include <cstddef>
#include <string>

// The room of a large request body, kept for the next one. A save of 50 MB received into fresh
// memory costs the system a page fault and a cleared page for every page that the bytes fill,
// which took longer than receiving them; received into the room of the save before, it costs
// neither. One room is kept, the largest given back, of bodies from keptRoomFromBytes up (at most
// the body limit): it stays the process's memory once a large save was made.
namespace zolm::service {

inline constexpr std::size_t keptRoomFromBytes = std::size_t{1} << 20;

// An empty string that can hold `length` bytes: the kept room when it can, taken from the keep;
// otherwise a new empty string.
std::string takeBodyRoom(std::size_t length);

// Keeps the room of a body that is done with (its bytes are dropped), unless a larger one is kept
// already or it is a small one.
void keepBodyRoom(std::string room);

}  // namespace zolm::service
