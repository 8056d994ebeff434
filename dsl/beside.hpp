#pragma once

#include <future>
#include <system_error>
#include <type_traits>
#include <utility>

// Work cut in two for the machine's second processor: a large save's body is checked and decoded,
// and its list checked by the save guard, as two halves at once.
namespace zolm::dsl {

// Runs `work` on a thread of its own while the calling thread runs `here`, and gives both results
// as a pair (here's first); on a system that cannot start a thread now, runs `work` after `here`
// instead. Whatever either throws reaches the caller (a thread's through its future), so nothing
// is thrown out of the thread.
template <class Work, class Here>
auto besideThis(const Work& work, const Here& here) {
    std::future<std::invoke_result_t<const Work&>> beside;
    try {
        beside = std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        auto mine = here();
        return std::pair(std::move(mine), work());
    }
    auto mine = here();
    return std::pair(std::move(mine), beside.get());
}

}  // namespace zolm::dsl
