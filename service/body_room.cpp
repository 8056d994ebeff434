/*
 * Passes the capacity of finished bodies to later ones through a single mutex-guarded slot, which
 * a successful take leaves empty.
 */
#include "service/body_room.hpp"

#include <mutex>
#include <utility>

namespace zolm::service {
namespace {

struct Keep {
    std::mutex Lock;
    std::string Room;
};

Keep& keep() {
    static Keep kept;
    return kept;
}

}  // namespace

std::string takeBodyRoom(std::size_t length) {
    Keep& kept = keep();
    std::lock_guard guard(kept.Lock);
    if (length < keptRoomFromBytes || kept.Room.capacity() < length) {
        return {};
    }
    std::string room = std::move(kept.Room);
    // A moved-from string has an unspecified value, so the reset keeps stale capacity from skewing
    // the next size comparison.
    kept.Room = std::string();
    return room;
}

void keepBodyRoom(std::string room) {
    if (room.capacity() < keptRoomFromBytes) {
        return;
    }
    room.clear();
    Keep& kept = keep();
    std::lock_guard guard(kept.Lock);
    if (room.capacity() > kept.Room.capacity()) {
        kept.Room = std::move(room);
    }
}

}  // namespace zolm::service
