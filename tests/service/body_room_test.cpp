// The room of a large request body kept for the next one: which room a body gets, which rooms are
// kept.
#include <gtest/gtest.h>

#include <string>

#include "service/body_room.hpp"

namespace zolm::service {
namespace {

constexpr std::size_t mebibyte = std::size_t{1} << 20;

std::string roomOf(std::size_t capacity) {
    std::string room;
    room.reserve(capacity);
    room.assign(capacity / 2, 'x');  // bytes of the body that used it
    return room;
}

// Empties the keep, whatever an earlier test left in it (a room kept is never below the bound).
void emptyTheKeep() {
    (void)takeBodyRoom(keptRoomFromBytes);
}

TEST(BodyRoom, ALargeBodyGetsTheKeptRoomOnceEmptiedOfTheBytesBefore) {
    emptyTheKeep();
    keepBodyRoom(roomOf(4 * mebibyte));
    const std::string room = takeBodyRoom(3 * mebibyte);
    EXPECT_GE(room.capacity(), 4 * mebibyte);
    EXPECT_TRUE(room.empty());
    EXPECT_LT(takeBodyRoom(2 * mebibyte).capacity(), 2 * mebibyte) << "the room was taken";
}

TEST(BodyRoom, SmallBodiesAndBodiesLargerThanTheRoomGetANewOne) {
    emptyTheKeep();
    keepBodyRoom(roomOf(4 * mebibyte));
    EXPECT_LT(takeBodyRoom(100).capacity(), keptRoomFromBytes) << "a small body";
    EXPECT_LT(takeBodyRoom(5 * mebibyte).capacity(), 5 * mebibyte) << "a body larger than the room";
    EXPECT_GE(takeBodyRoom(4 * mebibyte).capacity(), 4 * mebibyte)
        << "still kept for one that fits";
}

TEST(BodyRoom, TheLargestRoomGivenBackIsKeptAndSmallOnesAreNot) {
    emptyTheKeep();
    keepBodyRoom(roomOf(keptRoomFromBytes / 2));
    EXPECT_LT(takeBodyRoom(keptRoomFromBytes).capacity(), keptRoomFromBytes);
    keepBodyRoom(roomOf(2 * mebibyte));
    keepBodyRoom(roomOf(6 * mebibyte));
    keepBodyRoom(roomOf(3 * mebibyte));
    EXPECT_GE(takeBodyRoom(2 * mebibyte).capacity(), 6 * mebibyte);
}

}  // namespace
}  // namespace zolm::service
