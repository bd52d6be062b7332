// The count of consecutive poll rounds without an answer from the service.
//
// One count for the whole plug-in, shared by the workers of all accounts: a
// server that stopped answering takes every account offline together. Each
// operation is a single atomic operation on the count.
#pragma once

#include <cstdint>

namespace receive {

// Counts one more round without an answer; returns the new count.
int32_t CountRoundWithoutAnswer();
// A round got an answer: the count starts again from 0.
void ResetNoAnswerCount();
int32_t NoAnswerCount();

// Rounds of this many unanswered requests in a row take the account offline.
inline constexpr int32_t kNoAnswerLimit = 4;

}  // namespace receive
